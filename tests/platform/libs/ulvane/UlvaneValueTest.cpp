// The client library's values: readings of every kind have a defined result (the library hands
// its values to a program that may read them any way), and what it writes as a list it reads back
// item for item.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "UlvaneWire/ParamItems.h"
#include "UlvaneAbi.h"
#include "ValueMakers.h"

namespace {

using Ulvane::Int32Value;
using Ulvane::ListValue;
using Ulvane::TextValue;
using Ulvane::Value;

// Wraps a double in a value so the tables below can mix doubles with the int32, text and list
// makers.
Value Double(double number)
{
    Value value;
    value.SetDouble(number);
    return value;
}

TEST(UlvaneValue, EveryReadingOfEveryKindHasItsResult)
{
    // The int8 case is built from one raw byte through Set, so the table can check how a one-byte
    // -1 widens: -1 for the signed getters and 0xffff as uint16.
    int8_t minusOne = -1;
    Value int8;
    ASSERT_TRUE(int8.Set(Ulvane::kValueInt8, &minusOne, 1));
    // Each row pairs one value with what every getter must return for it: -2.9 truncates to -2 yet
    // reads as uint16 0, while int32 -70000 wraps as uint16; 3e9 is 0 as int32 but whole as int64;
    // NaN and infinity read 0 for every integer getter but true as bool; text and lists read 0 as
    // numbers, and their bool follows whether they are empty.
    const struct
    {
        const char* name;
        Value value;
        bool asBool;
        int32_t asInt32;
        uint16_t asUInt16;
        int64_t asInt64;
        double asDouble;
    } cases[] = {
        {"int32", Int32Value(-70000), true, -70000, static_cast<uint16_t>(-70000), -70000,
         -70000.0},
        {"int8 -1", int8, true, -1, 0xffff, -1, -1.0},
        {"double, truncated toward zero", Double(-2.9), true, -2, 0, -2, -2.9},
        {"double beyond int32", Double(3e9), true, 0, 0, 3000000000, 3e9},
        {"NaN", Double(std::nan("")), true, 0, 0, 0, std::nan("")},
        {"infinity", Double(std::numeric_limits<double>::infinity()), true, 0, 0, 0,
         std::numeric_limits<double>::infinity()},
        {"zero", Double(0.0), false, 0, 0, 0, 0.0},
        {"text", TextValue("abc"), true, 0, 0, 0, 0.0},
        {"empty list", ListValue({}), false, 0, 0, 0, 0.0},
        {"list", ListValue({Int32Value(5)}), true, 0, 0, 0, 0.0},
        {"empty", Value(), false, 0, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.GetBool(), c.asBool) << c.name;
        EXPECT_EQ(c.value.GetInt32(), c.asInt32) << c.name;
        EXPECT_EQ(c.value.GetUInt16(), c.asUInt16) << c.name;
        EXPECT_EQ(c.value.GetInt64(), c.asInt64) << c.name;
        // NaN never compares equal to itself, so the NaN row checks the kind of result rather than
        // its value.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.value.GetDouble())) << c.name;
        } else {
            EXPECT_EQ(c.value.GetDouble(), c.asDouble) << c.name;
        }
    }
}

TEST(UlvaneValue, WhatIsWrittenAsAListReadsBackItemForItem)
{
    const uint8_t bytes[] = {1, 0, 2};
    Value blob;
    ASSERT_TRUE(blob.SetBlob(bytes, sizeof bytes));
    Value emptyBlob;
    ASSERT_TRUE(emptyBlob.SetBlob(nullptr, 0));
    // The items cover every kind, including empty text, an empty blob, an empty value and nested
    // lists, so the round trip shows none of them is lost or merged with its neighbour.
    const std::vector<Value> items = {
        Int32Value(7),     Double(0.5),   TextValue(""),
        TextValue("Desk"), blob,          emptyBlob,
        Value(),           ListValue({}), ListValue({Int32Value(1), TextValue("x")})};
    const Value list = ListValue(items);
    std::vector<Value> read;
    ASSERT_TRUE(list.ReadList(read));
    ASSERT_EQ(read.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(read[i] == items[i]) << i;
    }
    EXPECT_STREQ(read[3].GetString(), "Desk");

    // The output starts non-empty so the test shows ReadList clears it both when it fails on a
    // non-list and when the list is empty.
    std::vector<Value> none{Int32Value(1)};
    EXPECT_FALSE(Int32Value(3).ReadList(none));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(ListValue({}).ReadList(none));
    EXPECT_TRUE(none.empty());
}

TEST(UlvaneValue, AValueIsMadeOnlyOfWholeBytes)
{
    const uint8_t bytes[8] = {};
    Value value = Int32Value(1);
    // Two bytes cannot make an int32, so Set fails, and the 1 the value held before is dropped,
    // leaving it empty.
    EXPECT_FALSE(value.Set(Ulvane::kValueInt32, bytes, 2));
    EXPECT_TRUE(value.IsEmpty());
    // External, the type count and negative types are refused whatever the bytes; eight zero bytes
    // still make a valid double.
    EXPECT_FALSE(value.Set(Ulvane::kValueExternal, bytes, 8));
    EXPECT_FALSE(value.Set(Ulvane::kValueTypeCount, bytes, 0));
    EXPECT_FALSE(value.Set(-1, bytes, 0));
    EXPECT_TRUE(value.Set(Ulvane::kValueDouble, bytes, 8));
}

TEST(UlvaneValue, ParameterRecordsKeepTheirShape)
{
    Ulvane::ParamDescriptor descriptor;
    // A negative id checks that ids keep their sign through the record.
    descriptor.id = -8;
    descriptor.subIndex.SetInt32(2);
    const Value item = Ulvane::MakeValueItem(descriptor, TextValue("Desk"));
    Ulvane::ParamDescriptor read;
    Value value;
    ASSERT_TRUE(Ulvane::ReadValueItem(item, read, value));
    EXPECT_EQ(read.id, -8);
    EXPECT_TRUE(read.subIndex == descriptor.subIndex);
    EXPECT_STREQ(value.GetString(), "Desk");

    // A value item is not a descriptor, and an id must be an int32.
    EXPECT_FALSE(Ulvane::ReadDescriptorItem(item, read));
    // A descriptor whose id is a double is refused even though it has the right number of items.
    EXPECT_FALSE(Ulvane::ReadDescriptorItem(ListValue({Double(3.0), Value()}), read));
    int32_t first = 0;
    int32_t count = 0;
    // A range needs both its first index and its count as int32, so the text "2" fails.
    EXPECT_FALSE(Ulvane::ReadRangeItem(ListValue({Int32Value(1), TextValue("2")}), first, count));
    ASSERT_TRUE(Ulvane::ReadRangeItem(ListValue({Int32Value(1), Int32Value(2)}), first, count));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, 2);
}

}  // namespace
