/*
 * Stores trivially copyable elements of type T in a BufferT whose grow and slack steps are scaled
 * from element counts to bytes. Counts and capacity are the buffer's byte sizes divided by
 * sizeof(T). SetCount and InsertItems resize through ResizeStorage and then zero only the elements
 * they add, while RemoveItems moves the tail down before shrinking. Failures come back as negative
 * results such as E_INVALIDARG rather than as exceptions.
 */
#pragma once
// ArrayBuffer<T, GrowCount, SlackCount>: plain values (moved and zeroed bytewise) in a byte buffer
// whose capacity steps are GrowCount elements and whose tolerated free room is SlackCount
// elements. New elements are zero. Element access does not check the index.

#include <cstring>
#include <type_traits>

#include "ObjectBase/Buffer.h"
#include "ObjectBase/IArray.h"

namespace Orv {

template <class T, uint32_t GrowCount = 1, uint32_t SlackCount = 0, uint32_t Reserved = 1,
          uint32_t Alignment = 8, AllocatorGetter GetAllocator = &GetSystemAllocator>
class ArrayBuffer : public IArray<T>
{
    static_assert(std::is_trivially_copyable_v<T>, "ArrayBuffer moves its elements bytewise");
    using Storage =
        BufferT<GrowCount * sizeof(T), SlackCount * sizeof(T), Alignment, T*, GetAllocator>;

public:
    ArrayBuffer() = default;
    ArrayBuffer(const ArrayBuffer&) = delete;
    ArrayBuffer& operator=(const ArrayBuffer&) = delete;
    virtual ~ArrayBuffer() = default;

    uint32_t GetCount() const override { return storage.GetSize() / sizeof(T); }
    uint32_t GetCapacity() const { return storage.GetCapacity() / sizeof(T); }

    const T* GetData() const override { return storage.Data(); }
    T* GetData() override { return storage.Data(); }

    // Contents kept, nothing zeroed; the new count.
    virtual int32_t ResizeStorage(uint32_t count)
    {
        // The byte size is checked in 64 bits so that count * sizeof(T) cannot wrap the 32-bit
        // size passed to Resize.
        if (count > this->GetMaxCount() || uint64_t{count} * sizeof(T) > UINT32_MAX) {
            return E_INVALIDARG;
        }
        return static_cast<int32_t>(storage.Resize(count * static_cast<uint32_t>(sizeof(T))) /
                                    sizeof(T));
    }

    int32_t SetCount(uint32_t count) override
    {
        const uint32_t old = GetCount();
        const int32_t result = ResizeStorage(count);
        // Only the grown part is zeroed. For example, going from 3 to 5 elements zeroes elements 3
        // and 4 and keeps elements 0 to 2.
        if (result >= 0 && count > old) {
            ZeroElements(old, count - old);
        }
        return result;
    }

    int32_t InsertItems(uint32_t at, uint32_t count) override
    {
        const uint32_t old = GetCount();
        // A zero count returns the current count before at is checked.
        if (count == 0) {
            return static_cast<int32_t>(old);
        }
        if (at > old) {
            return E_INVALIDARG;
        }
        if (at == old) {
            return SetCount(old + count);
        }
        // The sum is taken in 64 bits so that a huge count cannot wrap below the limit.
        if (uint64_t{old} + count > this->GetMaxCount()) {
            return E_INVALIDARG;
        }
        const int32_t result = ResizeStorage(old + count);
        if (result < 0) {
            return result;
        }
        // The data pointer is read only after the resize, so it points at the resized buffer. For
        // example, with old = 5, at = 2 and count = 3, elements 2 to 4 move to 5 to 7 and then 2
        // to 4 are zeroed.
        T* data = GetData();
        std::memmove(static_cast<void*>(data + at + count), static_cast<const void*>(data + at),
                     (old - at) * sizeof(T));
        ZeroElements(at, count);
        return static_cast<int32_t>(old + count);
    }

    int32_t RemoveItems(uint32_t at, uint32_t count) override
    {
        const uint32_t old = GetCount();
        if (count == 0) {
            return static_cast<int32_t>(old);
        }
        if (uint64_t{at} + count > old) {
            return E_INVALIDARG;
        }
        T* data = GetData();
        // The tail moves down while it is still inside the buffer, and only then does the buffer
        // shrink. For example, with old = 8, at = 2 and count = 3, elements 5 to 7 move to 2 to 4
        // and the count becomes 5.
        std::memmove(static_cast<void*>(data + at), static_cast<const void*>(data + at + count),
                     (old - at - count) * sizeof(T));
        return ResizeStorage(old - count);
    }

private:
    void ZeroElements(uint32_t from, uint32_t count)
    {
        std::memset(static_cast<void*>(GetData() + from), 0, uint64_t{count} * sizeof(T));
    }

    Storage storage;
};

}  // namespace Orv
