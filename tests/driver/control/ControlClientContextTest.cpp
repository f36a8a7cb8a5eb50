// The host a control client is made on: the device's, for a context the device allocated with its
// host beside it; none for a context made any other way (a test's hand-made context, a device
// object whose context is not the driver's), whose clients then find no device rather than a host
// read from past the context's end.
#include <KernelTestFixture.h>
#include <gtest/gtest.h>
#include <ks.h>

#include <cstring>
#include <memory>

#include "control/ControlClient.h"
#include "device/DeviceControlHost.h"
#include "device/DeviceNotifications.h"

namespace {

class ControlClientContextTest : public Platform::Kernel::Testing::KernelTest
{
};

TEST_F(ControlClientContextTest, AClientHasTheHostOfTheContextOnlyWhenTheDeviceMadeIt)
{
    KSFILTER filter{};
    {
        SCOPED_TRACE("made by the device");
        DeviceContext* context = AllocateDeviceContext();
        ASSERT_NE(context, nullptr);
        ControlClient* client = nullptr;
        ASSERT_EQ(CreateControlClient(&filter, context, &client), STATUS_SUCCESS);
        EXPECT_NE(client->Host(), nullptr);
        EXPECT_EQ(client->Host(), ControlHostOf(context));
        EXPECT_FALSE(client->Host()->IsDeviceStarted());
        ControlClient::Destroy(client);
        ReleaseDeviceContext(context);
    }
    {
        SCOPED_TRACE("made by hand");
        // Exactly its size on the heap: a host looked for past its end is read out of bounds.
        auto context = std::make_unique<DeviceContext>();
        std::memset(context.get(), 0, sizeof(DeviceContext));
        EXPECT_EQ(ControlHostOf(context.get()), nullptr);
        ControlClient* client = nullptr;
        ASSERT_EQ(CreateControlClient(&filter, context.get(), &client), STATUS_SUCCESS);
        EXPECT_EQ(client->Host(), nullptr);
        EXPECT_EQ(client->StartStreaming(), STATUS_UNSUCCESSFUL) << "no device to stream on";
        ControlClient::Destroy(client);
    }
}

}  // namespace
