#pragma once
// A layout field that a parent keeps derived state about (docking, references, clip, z-order,
// tab stop): every write that changes its value moves the process-wide layout generation, so a
// cache of its children's flags or orders knows it went stale however the field was written (a
// setter, an assignment through GetLayout(), a copy of the whole layout). Reads convert to the
// value implicitly; no non-const reference to the value is ever handed out, so no write can
// pass by the count.

#include <atomic>
#include <cstdint>

namespace Orv {

// Moves on every change of a LayoutField anywhere in the process. Relaxed: the caches that
// read it live on the UI thread; a skin read on another thread only needs its writes to move it
// before the skin reaches the tree, which handing the descriptor over orders already.
inline std::atomic<uint32_t> layoutGeneration{1};

inline uint32_t LayoutGeneration()
{
    return layoutGeneration.load(std::memory_order_relaxed);
}

// A control's layout replaced by another counts as a write to every field.
inline void MoveLayoutGeneration()
{
    layoutGeneration.fetch_add(1, std::memory_order_relaxed);
}

template <class T>
class LayoutField
{
public:
    constexpr LayoutField() = default;
    // Implicit, so that the layout structs stay aggregates built from plain values.
    constexpr LayoutField(T initial) : value(initial) {}  // NOLINT(google-explicit-constructor)
    // A new field is in no cache yet: copying one into a new object moves nothing.
    constexpr LayoutField(const LayoutField& other) = default;
    LayoutField& operator=(const LayoutField& other) { return *this = other.value; }
    LayoutField& operator=(T newValue)
    {
        if (!(newValue == value)) {
            value = newValue;
            MoveLayoutGeneration();
        }
        return *this;
    }
    ~LayoutField() = default;

    operator T() const { return value; }  // NOLINT(google-explicit-constructor)
    T Get() const { return value; }

    bool operator==(const LayoutField& other) const { return value == other.value; }
    // Against a plain value without first building a field of it (which would make the
    // comparison ambiguous with the built-in one through the conversion).
    bool operator==(const T& other) const { return value == other; }

private:
    T value{};
};

}  // namespace Orv
