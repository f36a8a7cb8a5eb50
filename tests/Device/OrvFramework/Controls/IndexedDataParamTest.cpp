// The entry-naming notification parameters: what a receiver reads through the base object, and
// the optional object held only as long as the parameter.

#include <gtest/gtest.h>

#include "Controls/IndexedDataParam.h"
#include "ObjectBase/Holder.h"

namespace {

using Orv::LIndexedDataParam;
using Orv::LIndexedDataWithValueParam;
using Orv::RCPtr;

// A receiver gets the parameter as a plain counted object and finds index and value by casting,
// as the base class or as the one with the value.
TEST(IndexedDataParam, ReceiverReadsIndexAndValueThroughTheBase)
{
    const RCPtr<Orv::LRefCountedObject> carried =
        LIndexedDataWithValueParam::Create(RCPtr<Orv::LRefCountedObject>(), 7, 0.25);
    ASSERT_TRUE(carried);
    const RCPtr<LIndexedDataParam> indexed = Orv::DynamicRCPtrCast<LIndexedDataParam>(carried);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->index, 7);
    EXPECT_FALSE(indexed->data);
    const RCPtr<LIndexedDataWithValueParam> valued =
        Orv::DynamicRCPtrCast<LIndexedDataWithValueParam>(carried);
    ASSERT_TRUE(valued);
    EXPECT_EQ(valued->value, 0.25);
}

// The object rides along counted and is let go with the parameter.
TEST(IndexedDataParam, DataIsHeldForTheParametersLifetime)
{
    const RCPtr<Orv::LHolder<int>> data(new Orv::LHolder<int>(5));
    const int32_t before = data->GetRefCount();
    {
        const RCPtr<LIndexedDataWithValueParam> param =
            LIndexedDataWithValueParam::Create(RCPtr<Orv::LRefCountedObject>(data), -1, 1.0);
        ASSERT_TRUE(param);
        EXPECT_EQ(data->GetRefCount(), before + 1);
        EXPECT_EQ(param->data.Get(), static_cast<Orv::LRefCountedObject*>(data.Get()));
        const RCPtr<LIndexedDataParam> plain(
            new LIndexedDataParam(RCPtr<Orv::LRefCountedObject>(data), 3));
        EXPECT_EQ(data->GetRefCount(), before + 2);
    }
    EXPECT_EQ(data->GetRefCount(), before);
}

}  // namespace
