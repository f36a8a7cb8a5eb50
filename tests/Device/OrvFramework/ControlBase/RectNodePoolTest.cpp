/*
 * Checks the fixed-slot node pool that regions draw their RectNode objects from. Each slot holds a
 * node followed by an int32 ring entry, and freed pool slots are reused in the order they were
 * freed. Allocations past the capacity come from the heap and never enter the ring. Slots appear
 * only on the first allocation, nodes come back zeroed, a repeated free leaves the ring usable,
 * and the process-wide pool holds 512 slots. The last test swaps in a heap function that can
 * return null, and expects a refused node to throw std::bad_alloc, leave the region's area
 * unchanged and leave no node live.
 */
#include "Utilities/Graphics/RectNodePool.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "RegionTestSupport.h"
#include "Utilities/Graphics/RectRegion.h"

namespace {

using Orv::RectNode;
using Orv::RectNodePool;

TEST(RectNodePool, SlotsHoldANodeAndItsRingEntryWithoutOverlap)
{
    // The stride must fit a whole node plus its int32 ring entry, so a ring entry written after
    // one slot never reaches into the next node.
    static_assert(RectNodePool::kSlotStride >= sizeof(RectNode) + sizeof(int32_t));
    // Slot starts stay aligned for RectNode only when the stride is a multiple of its alignment.
    static_assert(RectNodePool::kSlotStride % alignof(RectNode) == 0);

    RectNodePool pool(4);
    std::vector<RectNode*> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.push_back(pool.Allocate());
        ASSERT_NE(nodes.back(), nullptr);
        EXPECT_TRUE(pool.IsFromPool(nodes.back()));
    }
    // A full node written in every slot, then the last two freed: their ring entries go to ring
    // positions 0 and 1, the int32 after slots 0 and 1, which are still in use. Slots sized for
    // 32-bit pointers put those entries inside the live nodes' next pointers.
    for (RectNode* n : nodes) {
        *n = RectNode{-1, -1, -1, -1, n};
    }
    // Freeing slot 3 and then slot 2 writes ring entries at positions 0 and 1, and the loop below
    // expects slots 0 and 1 to keep every field.
    pool.Free(nodes[3]);
    pool.Free(nodes[2]);
    for (int i : {0, 1}) {
        EXPECT_EQ(nodes[i]->next, nodes[i]) << "node " << i;
        EXPECT_EQ(nodes[i]->bottom, -1) << "node " << i;
    }
    EXPECT_EQ(pool.Allocate(), nodes[3]) << "first freed, first reused";
    pool.Free(nodes[0]);
    pool.Free(nodes[1]);
    pool.Free(nodes[3]);
}

TEST(RectNodePool, FirstFreedIsFirstReusedAndOverflowGoesToTheHeap)
{
    RectNodePool pool(3);
    EXPECT_EQ(pool.GetCapacity(), 0) << "initialised by the first allocation";
    RectNode* a = pool.Allocate();
    RectNode* b = pool.Allocate();
    RectNode* c = pool.Allocate();
    EXPECT_EQ(pool.GetCapacity(), 3);
    EXPECT_EQ(pool.GetFreeCount(), 0);
    // All three slots are in use, so this node comes from the heap, yet it still counts toward the
    // live and peak counts, 4 each.
    RectNode* heap = pool.Allocate();
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(pool.IsFromPool(heap));
    EXPECT_EQ(pool.GetLiveCount(), 4);
    EXPECT_EQ(pool.GetPeakCount(), 4);
    pool.Free(heap);
    EXPECT_EQ(pool.GetFreeCount(), 0) << "a heap node does not enter the ring";
    // Freed in the order b, a, so the ring hands out b first and then a.
    pool.Free(b);
    pool.Free(a);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    pool.Free(a);
    pool.Free(b);
    pool.Free(c);
    EXPECT_EQ(pool.GetLiveCount(), 0);
    // Peak keeps the high-water mark of 4 after every node is returned.
    EXPECT_EQ(pool.GetPeakCount(), 4);
}

TEST(RectNodePool, NodesAreZeroed)
{
    RectNodePool pool(1);
    RectNode* n = pool.Allocate();
    *n = RectNode{1, 2, 3, 4, n};
    pool.Free(n);
    n = pool.Allocate();
    // The single slot is reused, and Allocate must clear the 1..4 coordinates and the next pointer
    // written before the free.
    EXPECT_EQ(n->left | n->top | n->right | n->bottom, 0);
    EXPECT_EQ(n->next, nullptr);
    pool.Free(n);
}

TEST(RectNodePool, FreeingAPoolNodeTwiceKeepsTheRingWhole)
{
    RectNodePool pool(2);
    RectNode* a = pool.Allocate();
    pool.Free(a);
    pool.Free(a);  // misuse: must neither crash nor hand the slot out twice
    RectNode* x = pool.Allocate();
    RectNode* y = pool.Allocate();
    // Had the second free entered the ring again, both allocations could return the same slot.
    EXPECT_NE(x, y);
    pool.Free(x);
    pool.Free(y);
}

TEST(RectNodePool, ProcessPoolHands513thNodeFromTheHeap)
{
    RectNodePool& pool = RectNodePool::GetProcessPool();
    EXPECT_EQ(&pool, &RectNodePool::GetProcessPool());
    std::vector<RectNode*> nodes;
    const int32_t liveBefore = pool.GetLiveCount();
    // Capacity 0 means the pool is not set up yet, so the loop allocates at least once and then
    // drains every free slot. Nodes held elsewhere are covered by liveBefore.
    while (pool.GetCapacity() == 0 || pool.GetFreeCount() > 0) {
        nodes.push_back(pool.Allocate());
    }
    EXPECT_EQ(pool.GetCapacity(), 512);
    RectNode* extra = pool.Allocate();
    EXPECT_FALSE(pool.IsFromPool(extra));
    EXPECT_EQ(pool.GetLiveCount(), liveBefore + static_cast<int32_t>(nodes.size()) + 1);
    pool.Free(extra);
    // The heap node does not go back into the ring, so the free count stays 0 until pool nodes are
    // returned.
    EXPECT_EQ(pool.GetFreeCount(), 0);
    for (RectNode* n : nodes) {
        pool.Free(n);
    }
    EXPECT_EQ(pool.GetLiveCount(), liveBefore);
}

// The heap as a test can make it refuse.
int heapAllowance = 0;
// Heap function handed to the pool: it serves heapAllowance more blocks through nothrow new, then
// returns null.
void* LimitedHeap(size_t size)
{
    if (heapAllowance <= 0) {
        return nullptr;
    }
    --heapAllowance;
    return ::operator new(size, std::nothrow);
}

TEST(RectNodePool, RefusedNodeThrowsAndLeavesTheRegionWhole)
{
    RectNodePool pool(0, &LimitedHeap);  // no slots: every node from the limited heap
    heapAllowance = 1;
    {
        Orv::RectRegion region(pool);
        region.AddRect(0, 0, 30, 30);
        // The first add used up the allowance, so the overlapping add cannot get a node and must
        // throw without changing the region.
        EXPECT_THROW(region.AddRect(10, 10, 20, 20), std::bad_alloc);
        EXPECT_EQ(RegionTest::CompareArea(region, {{0, 0, 30, 30}}), "");
        heapAllowance = 2;  // the new node and only one of the four pieces
        EXPECT_THROW(region.AddRect(10, 10, 20, 20), std::bad_alloc);
        EXPECT_EQ(RegionTest::CompareArea(region, {{0, 0, 30, 30}}), "");
        heapAllowance = 0;
        EXPECT_THROW(region.SubtractRect(10, 10, 20, 20), std::bad_alloc);
        EXPECT_EQ(RegionTest::CompareArea(region, {{0, 0, 30, 30}}), "");
        Orv::RectRegion other(pool);
        // With the allowance at 0, Append cannot get a node for other and must throw.
        EXPECT_THROW(other.Append(region), std::bad_alloc);
    }
    EXPECT_EQ(pool.GetLiveCount(), 0) << "nothing leaked on the failing paths";
}

}  // namespace
