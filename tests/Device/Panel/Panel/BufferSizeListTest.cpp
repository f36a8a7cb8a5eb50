// The buffer-size list in closed form against the step-by-step sequence it stands for, the
// ranges it refuses (and how fast), and the strict reading of the device's list values.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "UI/Common/BufferSizeList.h"
#include "UI/Common/WholeListItems.h"
#include "Utilities/Storage/Variant.h"
#include "Utilities/Storage/VariantListFormat.h"

namespace {

using Orv::BufferSizeList;
using Orv::Variant;

Variant Int(int32_t value)
{
    Variant item;
    item.SetInt32(value);
    return item;
}

Variant List(const std::vector<Variant>& items)
{
    Variant list;
    list.SetList(items.data(), static_cast<uint32_t>(items.size()));
    return list;
}

// A range value is a list of three int32 items in the order minimum, maximum, step.
Variant Range(int32_t low, int32_t high, int32_t step)
{
    return List({Int(low), Int(high), Int(step)});
}

// The bytes of a list value with one more raw item appended.
Variant WithRawTail(const Variant& list, const std::vector<uint8_t>& tail)
{
    // GetData reports the byte count of the list's block. The tail is appended and the bytes are
    // stored raw as a list, so the result can hold items that SetList would not build.
    int32_t size = 0;
    const auto* bytes = static_cast<const uint8_t*>(list.GetData(size));
    std::vector<uint8_t> block(bytes, bytes + size);
    block.insert(block.end(), tail.begin(), tail.end());
    Variant out;
    out.Set(Orv::kVariantList, block.data(), static_cast<uint32_t>(block.size()));
    return out;
}

std::vector<uint8_t> RawItem(uint32_t length, uint32_t type, size_t payload)
{
    // The 12-byte header holds the declared length, a 1 and the type, followed by zeroed payload
    // bytes. The length is written as given, so it can disagree with the item's real size.
    std::vector<uint8_t> item(12 + payload, 0);
    Orv::VariantListFormat::WriteUInt32(item.data(), length);
    Orv::VariantListFormat::WriteUInt32(item.data() + 4, 1);
    Orv::VariantListFormat::WriteUInt32(item.data() + 8, type);
    return item;
}

// The list as the panel's description walks it: 32-bit steps from the minimum, each clamped to
// the maximum, ending at the first entry that reaches it.
std::vector<uint32_t> Walk(uint32_t low, uint32_t high, bool linear, uint32_t step)
{
    // Doubling 64..1000 walks 64, 128, 256, 512, then 1024, which is clamped to 1000, giving 5
    // entries.
    std::vector<uint32_t> sizes{low};
    uint32_t value = low;
    while (value < high) {
        value = linear ? value + step : value * 2;
        sizes.push_back(value < high ? value : high);
    }
    return sizes;
}

// The walk's index for a size: steps while the running value is below it and the maximum.
uint32_t WalkIndex(uint32_t low, uint32_t high, bool linear, uint32_t step, uint32_t size)
{
    // This is the index of the first entry not below size, stopped at the last entry. With
    // 64..4096 by 32, a size of 320 is reached after 8 steps, so the index is 8. Size 0 gives 0,
    // and a size above the maximum gives the last index.
    uint32_t count = 0;
    uint32_t value = low;
    while (value < size && value < high) {
        value = linear ? value + step : value * 2;
        ++count;
    }
    return count;
}

TEST(BufferSizeListTest, ClosedFormAgreesWithTheWalkedSequence)
{
    struct Case
    {
        const char* name;
        uint32_t low, high;
        int32_t step;
        uint32_t count;
    };
    // Linear 64..4096 by 32 is (4096 - 64) / 32 = 126 steps plus the start, 127 entries. Doubling
    // from 1 runs through 2^0..2^31, 32 entries. 0..65535 by 1 gives 65536, the largest count
    // accepted.
    const Case cases[] = {
        {"linear 64..4096 by 32", 64, 4096, 32, 127},
        {"doubling 64..4096", 64, 4096, -1, 7},
        {"doubling 64..1000 ends on the maximum", 64, 1000, -1, 5},
        {"linear step not dividing the span", 100, 1000, 300, 4},
        {"linear from 0", 0, 10, 3, 5},
        {"linear step larger than the span", 64, 65, 1000, 2},
        {"doubling from 1 to 2^31", 1, 0x80000000u, -1, 32},
        {"linear up to the top of 32 bits", 0xFFFFFF00u, 0xFFFFFFFFu, 0xFF, 2},
        {"the most entries", 0, 65535, 1, 65536},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BufferSizeList list;
        ASSERT_TRUE(BufferSizeList::FromValues(test.low, test.high, test.step, list));
        // A step of 0 or more is linear and -1 is doubling; for doubling, the walk is given a step
        // of 0, which it never uses.
        const bool linear = test.step >= 0;
        EXPECT_EQ(list.linear, linear);
        const std::vector<uint32_t> walked =
            Walk(test.low, test.high, linear, linear ? static_cast<uint32_t>(test.step) : 0);
        ASSERT_EQ(list.Count(), test.count);
        ASSERT_EQ(walked.size(), test.count);
        for (uint32_t index = 0; index < test.count; ++index) {
            ASSERT_EQ(list.SizeFromIndex(index), walked[index]) << "entry " << index;
            ASSERT_EQ(list.IndexFromSize(walked[index]), index) << "entry " << index;
        }
        // Any index past the end, up to UINT64_MAX, gives the maximum, and Normalise pulls an
        // index back to the last entry.
        EXPECT_EQ(list.SizeFromIndex(test.count), test.high);
        EXPECT_EQ(list.SizeFromIndex(UINT64_MAX), test.high);
        EXPECT_EQ(list.Normalise(test.count + 5), test.count - 1);
        // Sizes between, below and above the entries.
        for (const uint32_t size :
             {0u, test.low, test.low + 1, test.high - 1, test.high, test.high + 1u, UINT32_MAX}) {
            EXPECT_EQ(list.IndexFromSize(size),
                      WalkIndex(test.low, test.high, linear,
                                linear ? static_cast<uint32_t>(test.step) : 0, size))
                << "size " << size;
        }
    }
}

TEST(BufferSizeListTest, OneEntryRangesAreDoublingWhateverTheStep)
{
    for (const int32_t step : {-1, 0, 32}) {
        BufferSizeList list;
        // When minimum equals maximum there is a single entry, stored as doubling with step 0, so
        // even step 0, which is refused for longer ranges, is accepted.
        ASSERT_TRUE(BufferSizeList::FromValues(256, 256, step, list));
        EXPECT_FALSE(list.linear);
        EXPECT_EQ(list.step, 0);
        EXPECT_EQ(list.Count(), 1u);
        EXPECT_EQ(list.SizeFromIndex(7), 256u);
        EXPECT_EQ(list.IndexFromSize(9000), 0u);
    }
}

// Ranges whose 32-bit sequence never reaches the maximum, or is too long to show: refused at
// once, the list given untouched.
TEST(BufferSizeListTest, RangesThatNeverEndOrAreTooLongAreRefusedAtOnce)
{
    struct Case
    {
        const char* name;
        uint32_t low, high;
        int32_t step;
    };
    // 0xFFFFFF00 + 0x100 wraps to 0 before reaching 0xFFFFFFFF, and doubling from 1 goes from 2^31
    // to 0, so neither walk ever ends. 0..65536 by 1 would have 65537 entries.
    const Case cases[] = {
        {"minimum above maximum", 4096, 64, 32},
        {"step below -1", 64, 4096, -2},
        {"linear step 0", 64, 4096, 0},
        {"doubling from 0", 0, 4096, -1},
        {"sum wrapping past 2^32", 0xFFFFFF00u, 0xFFFFFFFFu, 0x100},
        {"doubling wrapping past 2^32", 3, 0xFFFFFFFFu, -1},
        {"doubling from 1 to the top", 1, 0xFFFFFFFFu, -1},
        {"one entry more than the most", 0, 65536, 1},
        {"billions of entries", 0, 0xFFFFFFFFu, 1},
    };
    const BufferSizeList kept{64, 4096, true, 32};
    const auto start = std::chrono::steady_clock::now();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BufferSizeList list = kept;
        EXPECT_FALSE(BufferSizeList::FromValues(test.low, test.high, test.step, list));
        // A refused call leaves its output exactly as it was.
        EXPECT_EQ(list, kept);
    }
    // A walk of even one of them would take seconds or never end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

TEST(BufferSizeListTest, RangeValuesMustBeExactlyThreeWholeItems)
{
    BufferSizeList list;
    ASSERT_TRUE(BufferSizeList::FromRange(Range(64, 4096, -1), list));
    EXPECT_EQ(list, (BufferSizeList{64, 4096, false, 0}));
    // Numbers are read as unsigned sizes: a maximum of -1 is 4294967295.
    ASSERT_TRUE(BufferSizeList::FromRange(Range((1 << 20) - 1, -1, 1 << 20), list));
    EXPECT_EQ(list.Count(), 4096u);

    struct Case
    {
        const char* name;
        Variant value;
    };
    // A length of 4 is below the 12-byte header. "Item beyond the block" declares 40 bytes where
    // only 16 follow.
    const Case refused[] = {
        {"not a list", Int(64)},
        {"empty list", List({})},
        {"two items", List({Int(64), Int(4096)})},
        {"four items", List({Int(64), Int(4096), Int(32), Int(1)})},
        {"item length below its header",
         WithRawTail(List({Int(64), Int(4096)}), RawItem(4, Orv::kVariantInt32, 4))},
        {"item length 0", WithRawTail(List({Int(64), Int(4096)}), RawItem(0, 0, 0))},
        {"bytes after the third item", WithRawTail(Range(64, 4096, 32), {1, 2, 3})},
        {"item beyond the block",
         WithRawTail(List({Int(64), Int(4096)}), RawItem(40, Orv::kVariantInt32, 4))},
        {"minimum above maximum", Range(4096, 64, 32)},
        {"step -2", Range(64, 4096, -2)},
    };
    for (const Case& test : refused) {
        SCOPED_TRACE(test.name);
        BufferSizeList out{1, 2, true, 1};
        EXPECT_FALSE(BufferSizeList::FromRange(test.value, out));
        EXPECT_EQ(out, (BufferSizeList{1, 2, true, 1}));
    }
}

TEST(WholeListItemsTest, CountsOnlyListsWhoseEveryByteIsAWholeItem)
{
    // The count is the number of top-level items, with a nested list counting as one; it is -1 for
    // a value that is not a list or when any byte is not part of a whole item.
    EXPECT_EQ(Orv::CountWholeListItems(List({})), 0);
    EXPECT_EQ(Orv::CountWholeListItems(List({Int(1), List({Int(2)})})), 2);
    EXPECT_EQ(Orv::CountWholeListItems(Int(1)), -1);
    // A length of 11 is shorter than the 12-byte header.
    EXPECT_EQ(Orv::CountWholeListItems(WithRawTail(List({Int(1)}), RawItem(11, 6, 4))), -1);
    // A whole-length item whose payload is not of its type (an int32 of 2 bytes).
    EXPECT_EQ(Orv::CountWholeListItems(WithRawTail(List({Int(1)}), RawItem(14, 6, 2))), -1);
    std::vector<Variant> items{Int(9)};
    // A single trailing byte makes the whole list unreadable, and items is emptied rather than
    // left with its old contents.
    EXPECT_FALSE(Orv::ReadWholeListItems(WithRawTail(List({Int(1)}), {0}), items));
    EXPECT_TRUE(items.empty());
    ASSERT_TRUE(Orv::ReadWholeListItems(List({Int(5), Int(6)}), items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].GetInt32(), 6);
}

}  // namespace
