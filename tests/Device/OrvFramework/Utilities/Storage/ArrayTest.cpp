// The value arrays: Array<T> (a vector) and ArrayBuffer<T> (a byte buffer), through IArray.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ObjectBase/Array.h"
#include "Utilities/Storage/ArrayBuffer.h"

namespace {

// Reads only through the IIterable interface: it starts at Begin, reads GetItem and moves with
// Advance, GetCount times, so the tests also check position handling.
template <class T>
std::vector<T> Contents(const Orv::IIterable<T>& array)
{
    std::vector<T> out;
    auto it = array.Begin();
    for (uint32_t i = 0; i < array.GetCount(); ++i) {
        out.push_back(array.GetItem(it.position));
        it.position = array.Advance(it.position, 1);
    }
    return out;
}

template <class ArrayType>
void Fill(ArrayType& array, std::initializer_list<int> values)
{
    // Clearing first makes Fill replace the contents rather than append to them.
    array.SetCount(0);
    for (int v : values) {
        array.AddItem(v);
    }
}

TEST(Array, EmptyArraysHaveEqualNullBeginAndEnd)
{
    Orv::Array<std::string> strings;
    Orv::ArrayBuffer<int> numbers;
    EXPECT_EQ(strings.Begin().position, nullptr);
    EXPECT_EQ(strings.End().position, nullptr);
    // An empty ArrayBuffer has equal Begin and End positions, and its data pointer is null.
    EXPECT_EQ(numbers.Begin().position, numbers.End().position);
    EXPECT_EQ(numbers.GetData(), nullptr);
    EXPECT_EQ(strings.GetData(), nullptr);
    EXPECT_TRUE(Contents<int>(numbers).empty());
    numbers.AddItem(1);
    numbers.SetCount(0);
    EXPECT_EQ(numbers.Begin().position, nullptr) << "an emptied array has no positions either";
}

TEST(Array, AdvanceStopsAtTheEnds)
{
    Orv::ArrayBuffer<int> numbers;
    Fill(numbers, {1, 2, 3});
    const int* first = numbers.GetFirst();
    // Advance clamps to the array: 10 steps past the first of 3 stop at the end, and −7 steps from
    // the last stop at the first.
    EXPECT_EQ(numbers.Advance(first, 10), numbers.GetEnd());
    EXPECT_EQ(numbers.Advance(first + 2, -7), first);
    EXPECT_EQ(numbers.Advance(first, 2), first + 2);

    Orv::Array<std::string> strings;
    strings.AddItem("a");
    EXPECT_EQ(strings.Advance(strings.GetFirst(), 5), strings.GetEnd());
    EXPECT_EQ(strings.Advance(strings.GetEnd(), -5), strings.GetFirst());
}

TEST(Array, RangeRulesOfTheVectorArray)
{
    Orv::Array<std::string> strings;
    strings.AddItem("x");
    EXPECT_EQ(strings.InsertItems(1, 3), 4);
    EXPECT_EQ(Contents<std::string>(strings), (std::vector<std::string>{"x", "", "", ""}));
    // Count is 4: index 4 is allowed for insertion but 5 is not.
    EXPECT_EQ(strings.InsertItems(5, 1), E_INVALIDARG);
    // The vector array refuses index 4 for removal even with 0 items, unlike ArrayBuffer, which
    // returns the count in the same case.
    EXPECT_EQ(strings.RemoveItems(4, 0), E_INVALIDARG) << "at the end is outside, even for none";
    EXPECT_EQ(strings.RemoveItems(2, 3), E_INVALIDARG);
    EXPECT_EQ(strings.GetCount(), 4u);
    EXPECT_EQ(strings.InsertItem(1, "y"), 1) << "InsertItem gives the index";
    EXPECT_EQ(strings.InsertItem(9, "z"), E_INVALIDARG);
    // Count is 5 after inserting "y", so removing 3 items from index 2 leaves 2.
    EXPECT_EQ(strings.RemoveItems(2, 3), 2);
    EXPECT_EQ(Contents<std::string>(strings), (std::vector<std::string>{"x", "y"}));
}

TEST(Array, IndexAccessBeyondTheEndThrowsAndRemovesNothing)
{
    Orv::Array<double> values;
    values.AddItem(1.5);
    try {
        values.GetAt(1);
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        // The expected text is the library's vector subscript message, so this test depends on
        // that standard library.
        EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
    }
    double out = 0;
    // The throw leaves the count at 1, so nothing was removed.
    EXPECT_THROW(values.RemoveItem(3, out), std::out_of_range);
    EXPECT_EQ(values.GetCount(), 1u);
    // RemoveLastItem returns 0 here and writes the removed value to out; on an empty vector array
    // it throws.
    EXPECT_EQ(values.RemoveLastItem(out), 0);
    EXPECT_EQ(out, 1.5);
    EXPECT_THROW(values.RemoveLastItem(out), std::out_of_range);
}

TEST(ArrayBuffer, RangeRulesOfTheBufferArray)
{
    Orv::ArrayBuffer<unsigned int> numbers;
    // Unlike the vector array's index, this InsertItem returns the count after inserting.
    EXPECT_EQ(numbers.InsertItem(0, 7u), 1) << "InsertItem gives the new count";
    EXPECT_EQ(numbers.InsertItem(0, 6u), 2);
    EXPECT_EQ(numbers.InsertItems(1, 2), 4);
    EXPECT_EQ(Contents<unsigned int>(numbers), (std::vector<unsigned int>{6, 0, 0, 7}));
    // Zero items are accepted at any index, even 9 on a count of 4, and the call returns the
    // count.
    EXPECT_EQ(numbers.RemoveItems(4, 0), 4) << "nothing to remove gives the count";
    EXPECT_EQ(numbers.InsertItems(9, 0), 4);
    EXPECT_EQ(numbers.InsertItems(5, 1), E_INVALIDARG);
    // Removing 2 items from index 3 would reach index 4 on a count of 4, so it is refused.
    EXPECT_EQ(numbers.RemoveItems(3, 2), E_INVALIDARG);
    EXPECT_EQ(numbers.RemoveItems(1, 2), 2);
    EXPECT_EQ(Contents<unsigned int>(numbers), (std::vector<unsigned int>{6, 7}));
    // SwapItems returns S_OK or E_INVALIDARG rather than a count; index 2 on a count of 2 is
    // refused, and the order stays swapped.
    EXPECT_EQ(numbers.SwapItems(0, 1), S_OK);
    EXPECT_EQ(numbers.SwapItems(0, 2), E_INVALIDARG);
    EXPECT_EQ(Contents<unsigned int>(numbers), (std::vector<unsigned int>{7, 6}));
}

TEST(ArrayBuffer, RemovingBeyondTheEndReadsNothing)
{
    Orv::ArrayBuffer<int> numbers;
    int out = 42;
    EXPECT_EQ(numbers.RemoveLastItem(out), E_INVALIDARG) << "an empty array has no last item";
    Fill(numbers, {1, 2});
    // A refused removal leaves out at 42, so nothing was read past the end.
    EXPECT_EQ(numbers.RemoveItem(2, out), E_INVALIDARG);
    EXPECT_EQ(out, 42);
    // Returns 1, which is both the removed index and the count left.
    EXPECT_EQ(numbers.RemoveLastItem(out), 1);
    EXPECT_EQ(out, 2);
}

TEST(ArrayBuffer, InsertingAnElementOfTheSameArray)
{
    Orv::ArrayBuffer<double> values;
    values.AddItem(7.5);
    // Each insertion reallocates (no slack); the element is read before that.
    for (int i = 0; i < 10; ++i) {
        // GetAt returns a reference into the storage that InsertItem reallocates, so the value
        // must be copied before the old storage goes away.
        values.InsertItem(0, values.GetAt(values.GetCount() - 1));
    }
    EXPECT_EQ(Contents<double>(values), std::vector<double>(11, 7.5));
}

TEST(ArrayBuffer, GrowingZeroesTheNewElementsAndKeepsTheOld)
{
    Orv::ArrayBuffer<double> values;
    values.SetCount(2);
    values.GetAt(0) = 1.25;
    values.GetAt(1) = -3;
    values.SetCount(1);
    // Shrinking to 1 and growing to 40 zeroes element 1, which held −3 before, and all elements
    // after it.
    values.SetCount(40);
    EXPECT_EQ(values.GetAt(0), 1.25);
    for (uint32_t i = 1; i < 40; ++i) {
        ASSERT_EQ(values.GetAt(i), 0.0) << i;
    }
    // The second template argument, 32, is the capacity seen after the first element, and emptying
    // the array keeps it.
    Orv::ArrayBuffer<unsigned int, 32, 1600> pooled;
    pooled.SetCount(1);
    EXPECT_EQ(pooled.GetCapacity(), 32u);
    pooled.SetCount(0);
    EXPECT_EQ(pooled.GetCapacity(), 32u) << "the first step stays within the slack";
}

TEST(ArrayBuffer, AppendAndAssign)
{
    Orv::ArrayBuffer<int> a;
    Orv::ArrayBuffer<int> b;
    Orv::ArrayBuffer<int> empty;
    Fill(a, {1, 2});
    Fill(b, {3, 4, 5});
    EXPECT_EQ(a.AppendItems(empty), 2);
    EXPECT_EQ(a.AppendItems(b), 5);
    EXPECT_EQ(Contents<int>(a), (std::vector<int>{1, 2, 3, 4, 5}));
    // Self-append reads all 3 original elements before any is written, so the result is them
    // twice.
    EXPECT_EQ(b.AppendItems(b), 6) << "an array appended to itself doubles";
    EXPECT_EQ(Contents<int>(b), (std::vector<int>{3, 4, 5, 3, 4, 5}));
    EXPECT_EQ(a.Assign(b), 6);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.RemoveAll(), S_OK);
    EXPECT_EQ(a.GetCount(), 0u);
}

TEST(Array, AssigningAnArrayToItselfKeepsItsElements)
{
    Orv::Array<std::string> strings;
    strings.AddItem("one");
    strings.AddItem("two");
    // Self-assignment must not clear the elements before copying them.
    EXPECT_EQ(strings.Assign(strings), 2);
    EXPECT_EQ(Contents<std::string>(strings), (std::vector<std::string>{"one", "two"}));

    Orv::ArrayBuffer<int> numbers;
    Fill(numbers, {4, 5});
    EXPECT_EQ(numbers.Assign(numbers), 2);
    EXPECT_EQ(Contents<int>(numbers), (std::vector<int>{4, 5}));
}

TEST(ArrayBuffer, AnImpossibleCountIsRefused)
{
    Orv::ArrayBuffer<double> values;
    // 0x80000000 is refused outright, and 0x7FFFFFFF doubles need more bytes than a buffer can
    // hold.
    EXPECT_EQ(values.SetCount(0x80000000u), E_INVALIDARG);
    EXPECT_EQ(values.SetCount(0x7FFFFFFFu), E_INVALIDARG) << "more bytes than a buffer holds";
    EXPECT_EQ(values.GetCount(), 0u);
    Fill(values, {1});
    Orv::ArrayBuffer<double> other;
    // The same limit applies when inserting: the count is checked before any growth, even at index
    // 0.
    EXPECT_EQ(values.InsertItems(0, 0x7FFFFFFFu), E_INVALIDARG);
}

}  // namespace
