// The simulated device's factory values, read as the panel reads them.
#include <gtest/gtest.h>

#include <vector>

#include "SimulatedDevice.h"
#include "UlvaneAbi.h"

namespace {

using Ulvane::Value;

// The rate list is [selected index, locked index, rates...], and the locked index is -1 while the
// device leaves the choice free; any other reading (0 included) locks the program's choice.
TEST(UlvaneSimulatedDevice, TheRateListIsNotLockedOnAFreshDevice)
{
    for (const bool remote : {false, true}) {
        Ulvane::SimulatedDevice device("Quorvel 1", remote);
        Value list;
        ASSERT_TRUE(device.Peek(5, list)) << remote;
        std::vector<Value> items;
        ASSERT_TRUE(list.ReadList(items)) << remote;
        ASSERT_GE(items.size(), 3u) << remote;
        EXPECT_EQ(items[0].GetType(), Ulvane::kValueInt32) << remote;
        EXPECT_EQ(items[0].GetInt32(), 0) << remote;
        EXPECT_EQ(items[1].GetType(), Ulvane::kValueInt32) << remote;
        EXPECT_EQ(items[1].GetInt32(), -1) << remote;
        // The selected index names a rate of the list, and it is the device's own rate.
        Value rate;
        ASSERT_TRUE(device.Peek(4, rate)) << remote;
        EXPECT_EQ(items[2].GetType(), Ulvane::kValueDouble) << remote;
        EXPECT_EQ(items[2].GetDouble(), rate.GetDouble()) << remote;
    }
}

}  // namespace
