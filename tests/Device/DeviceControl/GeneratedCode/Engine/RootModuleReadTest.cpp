// The root module's reads that the client library answers (the ids below 0): the library may wait
// seconds for the device, and meanwhile the values the device sends and the panel's writes go on;
// the answer is the reader's alone, so a value received while it was out stays the newer one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "EngineTestSupport.h"
#include "ParamIds.h"
#include "RootModule.h"

namespace {

using Orv::ParamDescriptor;
using Orv::Variant;

// What the root hands to the engine, in order.
struct Publications
{
    static void Record(void* context, const Orv::Array<Orv::ParamValue>& values)
    {
        auto* self = static_cast<Publications*>(context);
        const std::lock_guard<std::mutex> guard(self->lock);
        for (uint32_t i = 0; i < values.GetCount(); ++i) {
            self->values.push_back(values.GetAt(i));
        }
    }
    // The values published for id, in order.
    std::vector<Variant> Of(int32_t id)
    {
        const std::lock_guard<std::mutex> guard(lock);
        std::vector<Variant> found;
        for (const Orv::ParamValue& value : values) {
            if (value.descriptor.id == id) {
                found.push_back(value.value);
            }
        }
        return found;
    }
    std::mutex lock;
    std::vector<Orv::ParamValue> values;
};

Variant Latencies(int32_t input, int32_t output)
{
    const int32_t pair[2] = {input, output};
    Variant value;
    value.SetBlob(pair, sizeof pair);
    return value;
}

class RootModuleReadTest : public testing::Test
{
protected:
    RootModuleReadTest() : registry(nullptr, nullptr) {}

    void SetUp() override
    {
        ASSERT_TRUE(world.IsReady());
        ASSERT_EQ(communication->Initialize(), 0);
        ASSERT_EQ(root->Initialize(&Publications::Record, &published, cache, communication, 0), 0);
    }
    void TearDown() override { world->SetReadsHeld(false); }

    EngineRegistry registry;
    UlvaneWorld world;
    Publications published;
    Orv::RCPtr<LParamCache> cache{new LParamCache(11)};
    Orv::RCPtr<LDeviceCommunicationInterface> communication =
        LDeviceCommunicationInterface::Create();
    Orv::RCPtr<LRootModule> root = LRootModule::Create(false);
};

TEST_F(RootModuleReadTest, AReceiveAndAWriteCompleteWhileAReadWaitsForTheDevice)
{
    ASSERT_EQ(root->Connect(world.AddDevice("Desk")), 0);
    const Variant older = Latencies(32, 48);  // what the device holds
    Variant onDevice;
    ASSERT_TRUE(world.GetDeviceValue("Desk", ParamIds::kLatencies, onDevice));
    ASSERT_TRUE(onDevice == older);

    world->SetReadsHeld(true);
    Variant answer;
    auto reading = std::async(std::launch::async, [&] {
        return root->ReadParamValue(ParamDescriptor{ParamIds::kLatencies, {}}, answer);
    });
    ASSERT_TRUE(world->WaitForHeldRead(20000)) << "the read never reached the library";

    // The device's newer value arrives, and the panel writes, while the read is out.
    const Variant newer = Latencies(64, 96);
    auto receiving = std::async(std::launch::async, [&] {
        Orv::ParamValues batch;
        const Orv::ParamValue item{{ParamIds::kLatencies, {}}, newer};
        batch.SetValues(&item, 1);
        root->OnParamValuesReceived(batch);
        return root->StoreParamValue(ParamDescriptor{2, {}}, Int32Value(1024));
    });
    // Bounded only for the fault: with it the receive waits for the read, which waits here.
    const bool doneWhileHeld =
        receiving.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    world->SetReadsHeld(false);
    EXPECT_TRUE(doneWhileHeld) << "the receive and the write waited for the read";
    EXPECT_GE(receiving.get(), 0);
    ASSERT_EQ(reading.get(), 0);

    EXPECT_TRUE(answer == older) << "the read answers what the device held when it was asked";
    ASSERT_TRUE(world.GetDeviceValue("Desk", 2, onDevice));
    EXPECT_EQ(onDevice.GetInt32(), 1024);
    // The older answer is not published after the newer value: the newer one stays last.
    const std::vector<Variant> latencies = published.Of(ParamIds::kLatencies);
    ASSERT_FALSE(latencies.empty());
    EXPECT_TRUE(latencies.back() == newer);
    for (const Variant& value : latencies) {
        EXPECT_FALSE(value == older);
    }
}

}  // namespace
