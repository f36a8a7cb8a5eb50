// The baseline of the fuzz targets that load the driver once: after an input the pool must hold
// the kinds of blocks it held before, not merely as many blocks, and no block the input made,
// while a block the harness freed and made again (a handle opened anew) still holds.
#include <KernelTestApi.h>
#include <KernelTestFixture.h>
#include <gtest/gtest.h>
#include <wdm.h>

#include "LoadedOnceFuzz.h"

namespace {

using Platform::Kernel::MakeTag;

constexpr ULONG kHeld = MakeTag("FzHd");
constexpr ULONG kOther = MakeTag("FzOt");

class LoadedOnceBaseline : public Platform::Kernel::Testing::KernelTest
{
};

// A baseline block freed and another made in its place holds only when the harness renewed it
// (a handle opened again): made by the input, of whatever kind, it is a block the input left.
TEST_F(LoadedOnceBaseline, ABlockSwappedForAnotherHoldsOnlyWhenTheHarnessRenewedIt)
{
    struct Row
    {
        const char* name;
        ULONG tag;
        size_t size;
        bool renewed;  // by the harness, else by the input
        bool holds;
    };
    const Row rows[] = {
        {"the same kind renewed", kHeld, 64, true, true},
        {"the same kind made by the input", kHeld, 64, false, false},
        {"another tag", kOther, 64, false, false},
        {"another size", kHeld, 128, false, false},
        {"another tag renewed", kOther, 64, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* held = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
        ASSERT_NE(held, nullptr);
        FuzzSupport::Baseline baseline;
        baseline.Take();
        ASSERT_TRUE(baseline.Holds());
        void* swapped = nullptr;
        const auto swap = [&] {
            ExFreePoolWithTag(held, kHeld);
            swapped = ExAllocatePoolWithTag(NonPagedPoolNx, row.size, row.tag);
        };
        if (row.renewed) {
            baseline.Renew(swap);
        } else {
            swap();
        }
        ASSERT_NE(swapped, nullptr);
        EXPECT_EQ(baseline.Holds(), row.holds);
        if (row.holds) {
            baseline.Check();  // returns
        }
        ExFreePoolWithTag(swapped, row.tag);
    }
}

// What a renewal made is the baseline from the next input on: the check after a renewal takes it,
// so an input that later frees it and leaves another of its kind is caught again.
TEST_F(LoadedOnceBaseline, ARenewedBlockIsTheNextInputsBaseline)
{
    void* held = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
    ASSERT_NE(held, nullptr);
    FuzzSupport::Baseline baseline;
    baseline.Take();
    baseline.Renew([&] {
        ExFreePoolWithTag(held, kHeld);
        held = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
    });
    ASSERT_NE(held, nullptr);
    baseline.Check();  // returns
    ExFreePoolWithTag(held, kHeld);
    void* left = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(baseline.Holds());
    ExFreePoolWithTag(left, kHeld);
}

TEST_F(LoadedOnceBaseline, TheCheckNamesTheBlockLeftAndTheKindGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* held = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
    ASSERT_NE(held, nullptr);
    FuzzSupport::Baseline baseline;
    baseline.Take();
    ExFreePoolWithTag(held, kHeld);
    void* swapped = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kOther);
    ASSERT_NE(swapped, nullptr);
    EXPECT_DEATH(baseline.Check(),
                 "left 0 pool blocks and 0 kernel objects behind:\n"
                 "  tag 'FzOt', 64 bytes \\(allocation #[0-9]+\\)\n"
                 "  gone: 1 of tag 'FzHd', 64 bytes");
    ExFreePoolWithTag(swapped, kOther);
}

}  // namespace
