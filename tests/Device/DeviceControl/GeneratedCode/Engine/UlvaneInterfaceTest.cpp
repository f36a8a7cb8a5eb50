// The binding of the client library: a missing library or export answers -1 (false), a present one
// is called with the caller's arguments, and destruction releases the library before unloading it.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "UlvaneInterface.h"

namespace {

using Orv::ParamDescriptor;
using Orv::UlvaneInterface;
using Orv::Variant;

// Each char becomes one char16_t of the same value, with no UTF-8 decoding, so an ASCII path such
// as a build folder reads the same in both forms.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The library in PARTIAL_ULVANE_DIR lacks the GetDeviceInfo and ReleaseAll exports, as the second
// test checks, while the rest of its exports answer normally.
const std::u16string kPartialLibrary = Wide(PARTIAL_ULVANE_DIR) + u"\\Ulvane.dll";

// Every wrapper but IsDeviceConnected, each with harmless arguments.
struct WrapperCall
{
    // Printed beside a failing expectation, so the failing wrapper can be told apart.
    const char* name;
    // Runs one wrapper on the binding it is handed and returns the wrapper's result unchanged.
    std::function<int32_t(UlvaneInterface&)> call;
};

// The arguments are static, so the lambdas need no captures and every pointer they pass stays
// valid after this function returns; all calls share the same objects.
std::vector<WrapperCall> EveryWrapper()
{
    static Variant id;
    static Variant out;
    static ParamDescriptor descriptor;
    static uint8_t record[256];
    static Orv::ParamDescriptors descriptors;
    return {
        {"FindDevices", [](UlvaneInterface& b) { return b.FindDevices(nullptr, 0, &out); }},
        {"FindRemoteDevices",
         [](UlvaneInterface& b) { return b.FindRemoteDevices(nullptr, 0, &out, 1); }},
        {"ConnectDevice",
         [](UlvaneInterface& b) {
             // An empty callback and a null context: only the result matters here.
             return b.ConnectDevice(
                 &id, [](void*, int32_t, const Variant*) {}, nullptr);
         }},
        {"RequestParamRanges", [](UlvaneInterface& b) { return b.RequestParamRanges(&id, &out); }},
        {"RequestParamValues (list)",
         [](UlvaneInterface& b) { return b.RequestParamValues(&id, &descriptors); }},
        {"RequestParamValues (one)",
         [](UlvaneInterface& b) { return b.RequestParamValues(&id, descriptor); }},
        {"GetParamRanges", [](UlvaneInterface& b) { return b.GetParamRanges(&id, &out, &out); }},
        {"GetParamValues", [](UlvaneInterface& b) { return b.GetParamValues(&id, &out, &out); }},
        {"GetParamValue",
         [](UlvaneInterface& b) { return b.GetParamValue(&id, &descriptor, &out); }},
        {"SetParamValue",
         [](UlvaneInterface& b) { return b.SetParamValue(&id, &descriptor, &out); }},
        {"SetParamValues", [](UlvaneInterface& b) { return b.SetParamValues(&id, &out); }},
        {"DisconnectDevice", [](UlvaneInterface& b) { return b.DisconnectDevice(&id); }},
        {"GetDeviceInfo", [](UlvaneInterface& b) { return b.GetDeviceInfo(&id, record); }},
    };
}

// A path that names no file leaves the binding unloaded, and each wrapper answers -1;
// IsDeviceConnected answers a bool rather than a result, so it is checked on its own after the
// loop.
TEST(UlvaneInterface, WithoutTheLibraryEveryWrapperAnswersMissing)
{
    UlvaneInterface binding(Orv::WideString(u"\\no\\such\\folder\\Ulvane.dll"));
    EXPECT_FALSE(binding.IsLoaded());
    for (const WrapperCall& wrapper : EveryWrapper()) {
        EXPECT_EQ(wrapper.call(binding), -1) << wrapper.name;
    }
    Variant id;
    EXPECT_FALSE(binding.IsDeviceConnected(&id));
}

TEST(UlvaneInterface, ALibraryWithoutAnExportLosesOnlyThatWrapper)
{
    UlvaneWorld world(kPartialLibrary);
    ASSERT_TRUE(world.IsReady());
    const Variant id = world.AddDevice("partial");
    {
        // Loads the same partial library the world was built on, so the device added above is
        // visible to the binding.
        UlvaneInterface binding(Orv::WideString(kPartialLibrary.c_str()));
        ASSERT_TRUE(binding.IsLoaded());
        uint8_t record[256] = {};
        // The missing export answers -1 without reaching the library, which the zero call count
        // confirms.
        EXPECT_EQ(binding.GetDeviceInfo(&id, record), -1);
        EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::GetDeviceInfo), 0u);

        Variant ids;
        // Exports the library does have keep working: the one added device is found and can be
        // connected.
        EXPECT_EQ(binding.FindDevices(nullptr, 0, &ids), 0);
        EXPECT_EQ(ids.GetListItemCount(), 1u);
        EXPECT_EQ(binding.ConnectDevice(
                      &id, [](void*, int32_t, const Variant*) {}, nullptr),
                  0);
        EXPECT_TRUE(binding.IsDeviceConnected(&id));
    }
    // The library has no QELT_ReleaseAll, so the binding could not release the connection.
    EXPECT_EQ(world->GetOpenConnectionCount(), 1);
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::ReleaseAll), 0u);
}

// What the library hands to the callback, kept for the test thread.
struct Inbox
{
    std::mutex lock;
    std::vector<Orv::ParamValues> batches;

    // Copies the batch into a ParamValues through its Variant base, so the test thread can read it
    // after the callback returns; the lock keeps that read from overlapping a push from the
    // library's thread.
    static void Receive(void* context, int32_t, const Variant* values)
    {
        auto* inbox = static_cast<Inbox*>(context);
        const std::lock_guard<std::mutex> guard(inbox->lock);
        Orv::ParamValues copy;
        static_cast<Variant&>(copy) = *values;
        inbox->batches.push_back(copy);
    }
};

TEST(UlvaneInterface, TheProgramFolderLibraryIsCalledWithTheCallersArguments)
{
    UlvaneWorld world;
    ASSERT_TRUE(world.IsReady());
    const Variant id = world.AddDevice("Studio");
    Inbox inbox;
    {
        // The default constructor loads the library from the program folder, the one this world
        // was set up in.
        UlvaneInterface binding;
        ASSERT_TRUE(binding.IsLoaded());
        Variant other;
        other.SetString("QRV:nobody");
        EXPECT_FALSE(binding.IsDeviceConnected(&id));  // the library answers 1
        ASSERT_EQ(binding.ConnectDevice(&id, &Inbox::Receive, &inbox), 0);
        EXPECT_TRUE(binding.IsDeviceConnected(&id));
        EXPECT_FALSE(binding.IsDeviceConnected(&other));

        // One descriptor goes out as a one-item list and comes back as one value.
        ParamDescriptor name;
        name.id = -8;
        // A single descriptor is passed; the check below expects one value back for it, the
        // device's name "Studio".
        ASSERT_EQ(binding.RequestParamValues(&id, name), 0);
        // Waits until the library has delivered its callbacks before taking the lock; otherwise
        // the count of two batches could be read early.
        world->WaitForCallbacks();
        {
            const std::lock_guard<std::mutex> guard(inbox.lock);
            // The library's word on the new connection (-2 true) comes first.
            ASSERT_EQ(inbox.batches.size(), 2u);
            int32_t receivedId = 0;
            EXPECT_TRUE(OnlyValue(inbox.batches[0], receivedId).GetBool());
            EXPECT_EQ(receivedId, -2);
            const Variant value = OnlyValue(inbox.batches[1], receivedId);
            EXPECT_EQ(receivedId, -8);
            EXPECT_STREQ(value.GetString(), "Studio");
        }

        Variant current;
        ParamDescriptor rate;
        rate.id = 4;
        ASSERT_EQ(binding.GetParamValue(&id, &rate, &current), 0);
        EXPECT_EQ(current.GetDouble(), 44100.0);
        uint8_t record[256] = {};
        ASSERT_EQ(binding.GetDeviceInfo(&id, record), 0);
        EXPECT_EQ(record[252], 1);
        // ReleaseAll is not called while the binding lives.
        EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::ReleaseAll), 0u);
    }
    // It is called exactly once, when the binding is destroyed at the closing brace; after that no
    // connection stays open and the callback thread has stopped.
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::ReleaseAll), 1u);
    EXPECT_EQ(world->GetOpenConnectionCount(), 0);
    EXPECT_FALSE(world->IsCallbackThreadRunning());
}

}  // namespace
