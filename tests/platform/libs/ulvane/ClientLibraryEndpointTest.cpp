// The library as a panel loads it before the driver-interface process has named its endpoint (the
// process starting later, or writing its keys back after the panel set a broken registry file
// aside): it serves the simulation until the driver key names the endpoint, then the driver's
// devices for good, and it reads the registry file again only when the file changed. One library
// per process, so one test walks the whole sequence.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientLibrary.h"
#include "Registry/MachineRegistry.h"
#include "RegistryTestApi.h"
#include "Ulvane.h"
#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"

namespace {

using Ulvane::Value;
namespace Registry = Platform::Registry;
namespace Wire = Ulvane::Wire;

Value Int32(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

Value Text(const char* text)
{
    Value value;
    value.SetText(text);
    return value;
}

// A driver-interface process at the endpoint serving one device, "QRV:A", with parameter 2; one
// connection at a time.
class HostAtEndpoint
{
public:
    explicit HostAtEndpoint(const std::string& path)
    {
        std::string error;
        listening = Wire::ListenStream(path, &error);
        EXPECT_GE(listening, 0) << error;
        thread = std::thread([this] { Serve(); });
    }
    ~HostAtEndpoint()
    {
        stopping = true;
        thread.join();
        close(listening);
    }

private:
    void Serve()
    {
        int client = -1;
        auto reader = std::make_unique<Wire::MessageReader>(Wire::Side::Process);
        while (!stopping) {
            pollfd waiting = {client >= 0 ? client : listening, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) {
                continue;
            }
            if (client < 0) {
                client = accept(listening, nullptr, nullptr);
                reader = std::make_unique<Wire::MessageReader>(Wire::Side::Process);
                continue;
            }
            uint8_t buffer[4096];
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0 || !reader->Feed(buffer, static_cast<size_t>(n))) {
                close(client);
                client = -1;
                continue;
            }
            Wire::Message request;
            while (reader->Next(request)) {
                std::vector<Value> answer = {Int32(kUlvaneOk)};
                if (request.kind == Wire::Kind::Devices) {
                    answer.push_back(Text("QRV:A"));
                } else if (request.kind == Wire::Kind::Ids) {
                    answer.push_back(Int32(2));
                } else if (request.kind == Wire::Kind::Read) {
                    answer.push_back(Int32(256));
                }
                Wire::SendAll(client, Wire::Encode(Wire::Kind::Answer, request.serial, answer),
                              std::chrono::seconds(1));
            }
        }
        if (client >= 0) {
            close(client);
        }
    }

    int listening = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

constexpr char16_t kDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";

Registry::Value Sz(const std::string& text)
{
    Registry::Value value{Registry::kRegSz, {}};
    for (const char c : text + '\0') {
        value.data.push_back(static_cast<uint8_t>(c));
        value.data.push_back(0);
    }
    return value;
}

// Writes one value under the driver key as another process does, through a store of its own.
void WriteDriverValue(const std::filesystem::path& root, std::u16string_view name,
                      const std::string& text)
{
    Registry::MachineRegistry other;
    ASSERT_EQ(other.Open(root), "");
    ASSERT_EQ(other.CreateKeyPath(Registry::Hive::LocalMachine, kDriverKey), Registry::Result::Ok);
    ASSERT_EQ(other.SetValue(Registry::Hive::LocalMachine, kDriverKey, name, Sz(text)),
              Registry::Result::Ok);
}

// The devices of one kind, as a scan lists them.
std::vector<Value> Listed(Ulvane::ClientLibrary& library, bool remote = false)
{
    Value ids;
    EXPECT_EQ(library.FindDevices(nullptr, 0, &ids, remote, false), kUlvaneOk);
    std::vector<Value> items;
    ids.ReadList(items);
    return items;
}

TEST(ClientLibraryEndpoint, ALibraryLoadedBeforeTheEndpointServesTheDriversDevicesOnceItIsNamed)
{
    char pattern[] = "/tmp/ulvane-endpoint-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::string endpoint = (root / "quorvel-host.sock").string();
    WriteDriverValue(root, u"Version", "1");  // the driver key, but no endpoint in it
    setenv("QUORVEL_ROOT", root.c_str(), 1);

    Ulvane::ClientLibrary& library = Ulvane::ClientLibrary::Instance();
    library.Simulation().Plug("Simulated", false);
    library.Simulation().Plug("SimulatedRemote", true);
    ASSERT_EQ(Listed(library, true).size(), 1u);
    std::vector<Value> listed = Listed(library);
    ASSERT_EQ(listed.size(), 1u);
    const Value simulated = listed[0];
    EXPECT_NE(simulated, Text("QRV:A"));
    // A connection made to it before the switch stays as it is.
    ASSERT_EQ(library.ConnectDevice(
                  &simulated, [](void*, int32_t, const Value*) {}, nullptr),
              kUlvaneOk);

    // Scans while nothing changed cost no read of the file.
    const uint64_t readBefore = Registry::Testing::FilesRead();
    for (int scan = 0; scan < 3; ++scan) {
        EXPECT_EQ(Listed(library), std::vector<Value>{simulated});
    }
    EXPECT_EQ(Registry::Testing::FilesRead(), readBefore);

    // Another value written: one look, still no endpoint, still the simulation.
    WriteDriverValue(root, u"Version", "2");
    const uint64_t readBeforeLook = Registry::Testing::FilesRead();
    EXPECT_EQ(Listed(library), std::vector<Value>{simulated});
    EXPECT_EQ(Registry::Testing::FilesRead(), readBeforeLook + 1);

    // The process starts serving and names its endpoint: the next scan, the remote one the
    // engine repeats, takes the driver's side (which serves no remote devices), and the devices
    // listed from then on are the driver's.
    const HostAtEndpoint host(endpoint);
    WriteDriverValue(root, u"DeviceInterfaceEndpoint", endpoint);
    EXPECT_TRUE(Listed(library, true).empty());
    const Value driverId = Text("QRV:A");
    EXPECT_EQ(Listed(library), std::vector<Value>{driverId});
    uint8_t record[kUlvaneDeviceInfoSize] = {};
    EXPECT_EQ(library.GetDeviceInfo(&simulated, record), kUlvaneNoSuchDevice)
        << "the simulated devices are no longer served";
    EXPECT_EQ(library.IsDeviceConnected(&simulated), 0);

    // For good: a later change of the key neither reads the file nor leaves the driver's side.
    WriteDriverValue(root, u"DeviceInterfaceEndpoint", (root / "elsewhere.sock").string());
    const uint64_t readAfterSwitch = Registry::Testing::FilesRead();
    EXPECT_EQ(Listed(library), std::vector<Value>{driverId});
    EXPECT_EQ(Registry::Testing::FilesRead(), readAfterSwitch);

    library.ReleaseAll();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
