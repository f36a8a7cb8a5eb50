/*
 * Hands out RectNode slots from one block and falls back to heapAllocate once no slot is free. The
 * indices of free slots form a ring kept in the int32 that follows each slot's node. Allocate
 * takes from the ring's head and Free writes at head + freeCount, so freed slots are reused first
 * in, first out. The block is made by the first Allocate through Init. Init, Allocate, Free and
 * the getters hold lock while they read or change the counters.
 */
#include "Utilities/Graphics/RectNodePool.h"

#include <cstring>
#include <new>

namespace Orv {

RectNodePool& RectNodePool::GetProcessPool()
{
    static RectNodePool pool;
    return pool;
}

void* RectNodePool::AllocateFromHeap(size_t size)
{
    // The nothrow form turns a refusal into null, which Allocate hands back instead of throwing.
    return ::operator new(size, std::nothrow);
}

RectNodePool::RectNodePool(int32_t initialCapacity, HeapAllocate heapAllocate)
    : initialCapacity(initialCapacity), heapAllocate(heapAllocate)
{
}

RectNodePool::~RectNodePool()
{
    ::operator delete(slots, std::nothrow);
}

RectNode* RectNodePool::SlotNode(int32_t index) const
{
    // Slot i begins i * kSlotStride bytes into the block, with its node at the start of the slot.
    return reinterpret_cast<RectNode*>(slots + static_cast<size_t>(index) * kSlotStride);
}

int32_t& RectNodePool::RingEntry(int32_t position) const
{
    // The ring entry lies past the node's sizeof(RectNode) bytes, so writing it never changes a
    // live node kept in the same slot.
    return *reinterpret_cast<int32_t*>(slots + static_cast<size_t>(position) * kSlotStride +
                                       sizeof(RectNode));
}

bool RectNodePool::Init(int32_t newCapacity)
{
    ScopedLock guard(lock);
    ::operator delete(slots, std::nothrow);
    // Everything is reset before the size is checked, so a zero, negative or refused capacity
    // leaves capacity 0 and every later node comes from the heap.
    slots = nullptr;
    capacity = 0;
    freeCount = 0;
    head = 0;
    if (newCapacity <= 0) {
        return false;
    }
    slots = static_cast<std::byte*>(
        ::operator new(static_cast<size_t>(newCapacity) * kSlotStride, std::nothrow));
    if (slots == nullptr) {
        return false;
    }
    capacity = newCapacity;
    for (int32_t i = 0; i < capacity; ++i) {
        // Position i holds slot i, so the first allocations come out as slots 0, 1, 2 and so on.
        RingEntry(i) = i;
    }
    freeCount = capacity;
    return true;
}

RectNode* RectNodePool::Allocate()
{
    ScopedLock guard(lock);
    // A peakCount of 0 means no allocation has succeeded yet. After the first success Init is
    // never retried, even if it failed and left capacity at 0.
    if (peakCount == 0 && capacity == 0) {
        Init(initialCapacity);
    }
    RectNode* node = nullptr;
    if (freeCount > 0) {
        // Example: with capacity 4 and all slots free, slot 0 is taken, head becomes 1 and
        // freeCount becomes 3.
        const int32_t index = RingEntry(head);
        head = (head + 1) % capacity;
        --freeCount;
        node = SlotNode(index);
    } else {
        node = static_cast<RectNode*>(heapAllocate(sizeof(RectNode)));
        if (node == nullptr) {
            return nullptr;  // not counted as live: nothing will give it back
        }
    }
    ++liveCount;
    if (liveCount > peakCount) {
        peakCount = liveCount;
    }
    *node = RectNode{0, 0, 0, 0, nullptr};
    return node;
}

bool RectNodePool::IsFromPool(const RectNode* node) const
{
    const auto address = reinterpret_cast<uintptr_t>(node);
    const auto begin = reinterpret_cast<uintptr_t>(slots);
    return slots != nullptr && address >= begin &&
           address - begin < static_cast<uintptr_t>(capacity) * kSlotStride &&
           (address - begin) % kSlotStride == 0;
}

void RectNodePool::Free(RectNode* node)
{
    if (node == nullptr) {
        return;
    }
    ScopedLock guard(lock);
    if (IsFromPool(node)) {
        if (freeCount >= capacity) {
            return;  // every slot is free already: a second Free of this node; the ring stays whole
        }
        const auto index =
            static_cast<int32_t>((reinterpret_cast<std::byte*>(node) - slots) / kSlotStride);
        // The index goes in at the ring's tail. Continuing the example, head 1 plus freeCount 3
        // gives position 0, which then holds the freed index.
        RingEntry((head + freeCount) % capacity) = index;
        ++freeCount;
    } else {
        ::operator delete(node, std::nothrow);
    }
    // Pool and heap nodes both lower liveCount; the early return for an already full ring does
    // not.
    --liveCount;
}

int32_t RectNodePool::GetCapacity() const
{
    ScopedLock guard(lock);
    return capacity;
}

int32_t RectNodePool::GetFreeCount() const
{
    ScopedLock guard(lock);
    return freeCount;
}

int32_t RectNodePool::GetLiveCount() const
{
    ScopedLock guard(lock);
    return liveCount;
}

int32_t RectNodePool::GetPeakCount() const
{
    ScopedLock guard(lock);
    return peakCount;
}

}  // namespace Orv
