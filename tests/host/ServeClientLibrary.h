// The panel's client library as the panel loads it, for the serve tests: the machine root of the
// test program names the driver-interface endpoint in the driver key before the library loads, so
// the library serves the driver's device through the socket there. Callback batches are recorded.
#pragma once

#include <Registry/MachineRegistry.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Ulvane.h"
#include "UlvaneTest/UlvaneControl.h"
#include "UlvaneWire/ParamItems.h"

namespace ServeTest {

using Ulvane::Value;

// Each of these builders fills a fresh Value with one setter and returns it by value.
inline Value Int32(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

inline Value Double(double number)
{
    Value value;
    value.SetDouble(number);
    return value;
}

inline Value List(const std::vector<Value>& items)
{
    Value list;
    list.SetList(items);
    return list;
}

// Unpacks a list Value into a fresh vector by ReadList, whose result is not checked here.
inline std::vector<Value> Items(const Value& list)
{
    std::vector<Value> items;
    list.ReadList(items);
    return items;
}

// The values one connection's callback received, in order.
class Recorder
{
public:
    // Callback entry with the Recorder as context and the int32_t argument unused. The batch is a
    // list of items, and each is read by ReadValueItem into a descriptor and a value. Items it
    // refuses are skipped. The rest are appended as (id, value) in arrival order, and all waiters
    // are woken once per batch.
    static void Receive(void* context, int32_t, const Value* values)
    {
        auto* self = static_cast<Recorder*>(context);
        // Held across the whole batch, so WaitFor's predicate never scans a half-appended batch.
        const std::lock_guard<std::mutex> guard(self->lock);
        for (const Value& item : Items(*values)) {
            Ulvane::ParamDescriptor descriptor;
            Value value;
            if (Ulvane::ReadValueItem(item, descriptor, value)) {
                self->received.emplace_back(descriptor.id, value);
            }
        }
        self->changed.notify_all();
    }

    // Forgets everything received, so a later WaitFor or Last sees only values that arrive after
    // it.
    void Clear()
    {
        const std::lock_guard<std::mutex> guard(lock);
        received.clear();
    }

    // The last value of the id received, waiting up to `within` for one that `wanted` accepts.
    template <class Wanted>
    std::optional<Value> WaitFor(int32_t id, Wanted wanted,
                                 std::chrono::milliseconds within = std::chrono::seconds(3))
    {
        // Each wake rescans the whole record, so a later value of the id that wanted rejects hides
        // an earlier one it accepted. On timeout the latest value is still returned even if wanted
        // rejects it, and nullopt only when the id never came, so callers must test the result
        // themselves.
        std::unique_lock<std::mutex> guard(lock);
        std::optional<Value> last;
        changed.wait_for(guard, within, [&] {
            // Starts each scan empty, so a value seen before a Clear does not survive into a scan
            // of the cleared record.
            last.reset();
            for (const auto& [received_id, value] : received) {
                if (received_id == id) {
                    last = value;
                }
            }
            return last.has_value() && wanted(*last);
        });
        return last;
    }
    std::optional<Value> Last(int32_t id)
    {
        // wait_for with a predicate tests it once before waiting, so a zero wait returns the
        // latest value of the id at once, or nullopt.
        return WaitFor(
            id, [](const Value&) { return true; }, std::chrono::milliseconds(0));
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    // Pairs of parameter id and value in arrival order, guarded by lock; changed is signalled
    // after each batch.
    std::vector<std::pair<int32_t, Value>> received;
};

// The library's exports, resolved from the loaded library.
struct Exports
{
    // Each pointer takes its type from the export's declaration, so a changed signature in
    // Ulvane.h breaks the build here instead of at a call.
    decltype(&QELT_FindDevices) findDevices = nullptr;
    decltype(&QELT_ConnectDevice) connectDevice = nullptr;
    decltype(&QELT_GetParamRanges) getParamRanges = nullptr;
    decltype(&QELT_GetParamValue) getParamValue = nullptr;
    decltype(&QELT_SetParamValue) setParamValue = nullptr;
    decltype(&QELT_SetParamValues) setParamValues = nullptr;
    decltype(&QELT_DisconnectDevice) disconnectDevice = nullptr;
    decltype(&QELT_IsDeviceConnected) isDeviceConnected = nullptr;
    decltype(&QELT_GetDeviceInfo) getDeviceInfo = nullptr;
    decltype(&QELT_ReleaseAll) releaseAll = nullptr;
    // Not looked up by name: it is the interface returned by calling the library's control export
    // once in SetUp.
    UlvaneTest::IUlvaneControl* control = nullptr;
};

// The test program's machine root and its loaded library: one per program, as the library loads
// once per process.
class ServedRoot : public ::testing::Environment
{
public:
    // Valid only once SetUp has run, since instance is set there.
    static ServedRoot& Get() { return *instance; }
    const std::string& Endpoint() const { return endpoint; }
    const Exports& Library() const { return exports; }

    void SetUp() override
    {
        // Set first, so Get works even if a later assertion returns early from SetUp.
        instance = this;
        // mkdtemp creates the folder and overwrites the Xs in place, so pattern then holds its
        // path.
        char pattern[] = "/tmp/quorvel-serve-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "run");
        // Only the socket's path is made here; the folder it lives in is created just above.
        endpoint = (root / "run" / "quorvel-host.sock").string();
        namespace Registry = Platform::Registry;
        Registry::MachineRegistry registry;
        ASSERT_EQ(registry.Open(root), "");
        const std::u16string key =
            u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\"
            u"{6242F6B0-04E7-497F-AE8D-287E12D19420}";
        // REG_SZ data is UTF-16LE: each byte of the path gets a zero high byte, which is right
        // only for ASCII text such as this /tmp path. The appended '\0' becomes the two-byte
        // terminator.
        Registry::Value value{Registry::kRegSz, {}};
        for (const char c : endpoint + '\0') {
            value.data.push_back(static_cast<uint8_t>(c));
            value.data.push_back(0);
        }
        // The key is created before its value is written into it.
        ASSERT_EQ(registry.CreateKeyPath(Registry::Hive::LocalMachine, key), Registry::Result::Ok);
        ASSERT_EQ(
            registry.SetValue(Registry::Hive::LocalMachine, key, u"DeviceInterfaceEndpoint", value),
            Registry::Result::Ok);
        // Set before dlopen so the loading library opens this same root; the 1 replaces any
        // inherited value.
        setenv("QUORVEL_ROOT", root.c_str(), 1);
        // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here with
        // dlerror's text. RTLD_LOCAL keeps the library's symbols out of later global lookups.
        handle = dlopen(ULVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        Resolve(exports.findDevices, "QELT_FindDevices");
        Resolve(exports.connectDevice, "QELT_ConnectDevice");
        Resolve(exports.getParamRanges, "QELT_GetParamRanges");
        Resolve(exports.getParamValue, "QELT_GetParamValue");
        Resolve(exports.setParamValue, "QELT_SetParamValue");
        Resolve(exports.setParamValues, "QELT_SetParamValues");
        Resolve(exports.disconnectDevice, "QELT_DisconnectDevice");
        Resolve(exports.isDeviceConnected, "QELT_IsDeviceConnected");
        Resolve(exports.getDeviceInfo, "QELT_GetDeviceInfo");
        Resolve(exports.releaseAll, "QELT_ReleaseAll");
        UlvaneTest::ControlFn control = nullptr;
        Resolve(control, UlvaneTest::kControlExport);
        exports.control = control();
    }

    void TearDown() override
    {
        if (exports.releaseAll != nullptr) {
            // Guarded because SetUp may have returned before this export was resolved.
            exports.releaseAll();
        }
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing from TearDown.
        std::filesystem::remove_all(root, ignored);
    }

private:
    template <class Function>
    void Resolve(Function& function, const char* name)
    {
        // dlsym yields void*, so the pointer is cast to the target's own function type; an ASSERT
        // failing here returns only from Resolve.
        function = reinterpret_cast<Function>(dlsym(handle, name));
        ASSERT_NE(function, nullptr) << name;
    }

    // One static instance per program, matching the library's single load per process.
    static inline ServedRoot* instance = nullptr;
    std::filesystem::path root;
    std::string endpoint;
    void* handle = nullptr;
    Exports exports;
};

}  // namespace ServeTest
