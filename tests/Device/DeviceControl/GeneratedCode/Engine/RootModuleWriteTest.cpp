// The root module's writes to the device: the client library may wait seconds for the device side
// to take a value, and meanwhile the values the device sends and the reads go on; the device gets
// the values of one parameter in the order the root stored them, also when the publication of one
// write leads to another.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "ParamIds.h"
#include "RootModule.h"

namespace {

using Orv::ParamDescriptor;
using Orv::Variant;

constexpr int32_t kBufferSize = 2;                 // a parameter the device lets the program write
constexpr auto kBound = std::chrono::seconds(10);  // bounds only the faults' waits

// What the root hands to the engine; a publication may lead to a write of the test's choosing.
struct Publications
{
    static void Record(void* context, const Orv::Array<Orv::ParamValue>& values)
    {
        auto* self = static_cast<Publications*>(context);
        std::vector<Orv::ParamValue> follow;
        {
            const std::lock_guard<std::mutex> guard(self->lock);
            for (uint32_t i = 0; i < values.GetCount(); ++i) {
                self->values.push_back(values.GetAt(i));
                if (self->leadsTo && values.GetAt(i).value == self->leadsTo->first) {
                    follow.push_back({values.GetAt(i).descriptor, self->leadsTo->second});
                    self->leadsTo.reset();
                }
            }
            self->changed.notify_all();
        }
        if (self->throwOn && values.GetAt(0).value == *self->throwOn) {
            throw std::runtime_error("publication failed");
        }
        for (const Orv::ParamValue& write : follow) {
            self->followResult = self->root->StoreParamValue(write.descriptor, write.value);
        }
    }
    // Whether value has been published for id, waiting up to kBound for it.
    bool WaitFor(int32_t id, const Variant& value)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kBound, [&] {
            for (const Orv::ParamValue& published : values) {
                if (published.descriptor.id == id && published.value == value) {
                    return true;
                }
            }
            return false;
        });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Orv::ParamValue> values;
    // Publishing the first value writes the second, once, on the publishing thread.
    std::optional<std::pair<Variant, Variant>> leadsTo;
    // Publishing this value throws.
    std::optional<Variant> throwOn;
    LRootModule* root = nullptr;
    Orv::ORVRESULT followResult = 1;
};

class RootModuleWriteTest : public testing::Test
{
protected:
    RootModuleWriteTest() : registry(nullptr, nullptr) {}

    void SetUp() override
    {
        ASSERT_TRUE(world.IsReady());
        ASSERT_EQ(communication->Initialize(), 0);
        published.root = root.Get();
        ASSERT_EQ(root->Initialize(&Publications::Record, &published, cache, communication, 0), 0);
        // Only what the test hands the receiver reaches it: the device's confirmations of the
        // writes would overwrite what a test receives.
        ASSERT_EQ(root->StopReceiving(), 0);
        ASSERT_EQ(root->Connect(world.AddDevice("Desk")), 0);
    }
    void TearDown() override { world->SetWritesHeld(false); }

    Variant BufferSize()
    {
        Variant value;
        EXPECT_EQ(root->ReadParamValue(ParamDescriptor{kBufferSize, {}}, value), 0);
        return value;
    }
    int32_t DeviceBufferSize()
    {
        Variant value;
        EXPECT_TRUE(world.GetDeviceValue("Desk", kBufferSize, value));
        return value.GetInt32();
    }
    std::future<Orv::ORVRESULT> Write(int32_t samples)
    {
        return std::async(std::launch::async, [this, samples] {
            return root->StoreParamValue(ParamDescriptor{kBufferSize, {}}, Int32Value(samples));
        });
    }

    EngineRegistry registry;
    UlvaneWorld world;
    Publications published;
    Orv::RCPtr<LParamCache> cache{new LParamCache(11)};
    Orv::RCPtr<LDeviceCommunicationInterface> communication =
        LDeviceCommunicationInterface::Create();
    Orv::RCPtr<LRootModule> root = LRootModule::Create(false);
};

TEST_F(RootModuleWriteTest, AReceiveAndAReadCompleteWhileAWriteWaitsForTheDevice)
{
    world->SetWritesHeld(true);
    auto writing = Write(1024);
    ASSERT_TRUE(world->WaitForHeldWrite(20000)) << "the write never reached the library";
    EXPECT_TRUE(published.WaitFor(kBufferSize, Int32Value(1024))) << "stored before it is sent";

    // A panel reads, and the device sends a value of its own, while the write is out.
    Variant readWhileHeld;
    auto receiving = std::async(std::launch::async, [&] {
        readWhileHeld = BufferSize();
        Orv::ParamValues batch;
        const Orv::ParamValue item{{kBufferSize, {}}, Int32Value(512)};
        batch.SetValues(&item, 1);
        root->OnParamValuesReceived(batch);
        return BufferSize();
    });
    // With the fault the receive waits for the write, which waits here.
    const bool doneWhileHeld = receiving.wait_for(kBound) == std::future_status::ready;
    EXPECT_EQ(DeviceBufferSize(), 256) << "the held write has not reached the device";
    world->SetWritesHeld(false);
    EXPECT_TRUE(doneWhileHeld) << "the receive and the read waited for the write";
    EXPECT_EQ(receiving.get().GetInt32(), 512);
    EXPECT_EQ(readWhileHeld.GetInt32(), 1024) << "stored before it is sent";
    EXPECT_EQ(writing.get(), 0);

    // The write's end changes nothing here: the received value stays the stored one until the
    // device's answer to the write comes in.
    EXPECT_EQ(BufferSize().GetInt32(), 512);
    EXPECT_EQ(DeviceBufferSize(), 1024);
}

TEST_F(RootModuleWriteTest, TwoWritesOfOneParameterReachTheDeviceInTheOrderTheyWereStored)
{
    world->SetWritesHeld(true);
    auto first = Write(1024);
    ASSERT_TRUE(world->WaitForHeldWrite(20000)) << "the first write never reached the library";
    auto second = Write(512);
    const bool storedWhileHeld = published.WaitFor(kBufferSize, Int32Value(512));
    world->SetWritesHeld(false);
    EXPECT_TRUE(storedWhileHeld) << "the second write waited for the first to be sent";
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);

    EXPECT_EQ(BufferSize().GetInt32(), 512);
    EXPECT_EQ(DeviceBufferSize(), 512) << "the device ends with the value stored last";
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 2u);
}

TEST_F(RootModuleWriteTest, AWriteThePublicationLeadsToIsSentAfterTheWriteThatPublished)
{
    published.leadsTo.emplace(Int32Value(1024), Int32Value(2048));
    EXPECT_EQ(root->StoreParamValue(ParamDescriptor{kBufferSize, {}}, Int32Value(1024)), 0);
    EXPECT_EQ(published.followResult, 0);

    EXPECT_EQ(BufferSize().GetInt32(), 2048);
    EXPECT_EQ(DeviceBufferSize(), 2048) << "the device ends with the value stored last";
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 2u);
}

// A write whose publication throws is not sent, as before, and leaves nothing behind in the way
// of the next write.
TEST_F(RootModuleWriteTest, AWriteWhosePublicationThrowsIsNotSentAndHoldsUpNoOther)
{
    published.throwOn = Int32Value(1024);
    EXPECT_THROW(root->StoreParamValue(ParamDescriptor{kBufferSize, {}}, Int32Value(1024)),
                 std::runtime_error);
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 0u);

    EXPECT_EQ(Write(512).get(), 0);
    EXPECT_EQ(DeviceBufferSize(), 512);
    EXPECT_EQ(world->GetCallCount(UlvaneTest::Export::SetParamValue), 1u);
}

// A write the device side refuses is kept and published as before, and its result is the
// library's; a write behind it is sent all the same.
TEST_F(RootModuleWriteTest, ARefusedWriteKeepsItsValueAndItsResultAndHoldsUpNoOther)
{
    world->SetWritesHeld(true);
    auto refused = Write(1000);  // not a step of 32
    ASSERT_TRUE(world->WaitForHeldWrite(20000)) << "the write never reached the library";
    auto accepted = Write(512);
    const bool storedWhileHeld = published.WaitFor(kBufferSize, Int32Value(512));
    world->SetWritesHeld(false);
    EXPECT_TRUE(storedWhileHeld);
    EXPECT_LT(refused.get(), 0);
    EXPECT_EQ(accepted.get(), 0);
    EXPECT_TRUE(published.WaitFor(kBufferSize, Int32Value(1000)));
    EXPECT_EQ(DeviceBufferSize(), 512);
    EXPECT_EQ(BufferSize().GetInt32(), 512);
}

}  // namespace
