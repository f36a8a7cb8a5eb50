// The baseline of the fuzz targets that load the driver once: after an input the pool must hold
// the kinds of blocks it held before, not merely as many blocks, while a block freed and made
// again of its kind (a handle opened anew) still holds.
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

TEST_F(LoadedOnceBaseline, ABlockSwappedForAnotherKindDoesNotHold)
{
    struct Row
    {
        const char* name;
        ULONG tag;
        size_t size;
        bool holds;
    };
    const Row rows[] = {
        {"the same kind made again", kHeld, 64, true},
        {"another tag", kOther, 64, false},
        {"another size", kHeld, 128, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        void* held = ExAllocatePoolWithTag(NonPagedPoolNx, 64, kHeld);
        ASSERT_NE(held, nullptr);
        FuzzSupport::Baseline baseline;
        baseline.Take();
        ASSERT_TRUE(baseline.Holds());
        ExFreePoolWithTag(held, kHeld);
        void* swapped = ExAllocatePoolWithTag(NonPagedPoolNx, row.size, row.tag);
        ASSERT_NE(swapped, nullptr);
        EXPECT_EQ(baseline.Holds(), row.holds);
        if (row.holds) {
            baseline.Check();  // returns
        }
        ExFreePoolWithTag(swapped, row.tag);
    }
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
