#pragma once
// What a control keeps about its children's places, beside its child list, so that a pass over
// a long list touches only the children it concerns rather than reading every child:
// - each child's box as the child holds it (insertion order);
// - a byte of flags per child read from its layout, and the children that follow a sibling or
//   the parent's scroll, for the later-sibling layout after a child moved;
// - the plain content children (clipping, undocked: the first paint group) ordered by top edge,
//   so that a hit test or a paint finds the few a band of the content meets.
//
// Each part is built again on first use after what it was read from moved: the child list's
// change count (children added, removed, re-sorted), the layout generation (any write that
// changed a docking, reference, clip, z-order or tab-stop field) and, for the boxes and the
// top-edge order, the child's own SetRect (BoxChanged). UI thread only.

#include <cstdint>
#include <vector>

#include "Utilities/Graphics/Geometry.h"

namespace Orv {

class LControl;

class ChildPlacementIndex
{
public:
    enum Flag : uint8_t
    {
        kFollowsSiblingsOrScroll = 1,  // docked, or placed or sized against a named sibling
        kDocked = 2,                   // docked on an axis: placed against the scroll offset
        kPlainContent = 4,             // clipping and undocked: in the top-edge order
    };

    ChildPlacementIndex() = default;
    ChildPlacementIndex(const ChildPlacementIndex&) = delete;
    ChildPlacementIndex& operator=(const ChildPlacementIndex&) = delete;

    // The box of the child at that insertion index, which the caller has tested against the
    // count; listChange is the list's change count now. Inline: a pass over a long list reads
    // one array.
    const RectD& Box(const LControl& owner, int32_t listChange, uint32_t insertionIndex) const
    {
        if (boxesAtChange == listChange && insertionIndex < boxes.size()) {
            return boxes[insertionIndex];
        }
        return RebuiltBox(owner, insertionIndex);
    }
    // A child's rectangle changed: its box follows, and the top-edge order is read again unless
    // the child is known to stand outside it.
    void BoxChanged(const LControl& owner, const LControl& child, int32_t insertionIndex);

    // The flags of the child at that insertion index (tested against the count by the caller).
    uint8_t FlagsAt(const LControl& owner, uint32_t insertionIndex) const;
    // The first insertion index at or after `from` whose child follows a sibling or the scroll;
    // the list's count when none does.
    uint32_t NextFollower(const LControl& owner, uint32_t from) const;

    // How many children lead the paint order as plain content (paint indices 0 to count - 1).
    uint32_t PlainContentCount(const LControl& owner) const;
    // Replaces `paintIndices` with the paint indices, ascending, of the plain content children
    // whose boxes may reach into the rows from top to bottom (content coordinates, both
    // included): every child whose box does is there, and a few more may be (the caller still
    // tests each box). A band with a NaN edge gives every plain content child.
    void PlainContentMeeting(const LControl& owner, double top, double bottom,
                             std::vector<uint32_t>& paintIndices) const;

private:
    const RectD& RebuiltBox(const LControl& owner, uint32_t insertionIndex) const;
    void EnsureFlags(const LControl& owner) const;
    void EnsureTopOrder(const LControl& owner) const;

    static constexpr int32_t kNever = INT32_MIN;

    mutable std::vector<RectD> boxes;  // by insertion index
    mutable int32_t boxesAtChange = kNever;

    mutable std::vector<uint8_t> flags;       // by insertion index
    mutable std::vector<uint32_t> followers;  // insertion indices, ascending
    mutable int32_t flagsAtChange = kNever;
    mutable uint32_t flagsAtGeneration = 0;

    // The plain content children by top edge: their tops, their bottoms, the greatest bottom up
    // to each entry (never decreasing, so the first entry that can reach a row is found by
    // halving) and their paint indices. A box with a NaN edge cannot be ordered: those are in
    // `unordered`, offered to every band.
    mutable std::vector<double> tops;
    mutable std::vector<double> bottoms;
    mutable std::vector<double> reach;
    mutable std::vector<uint32_t> topPaintIndices;
    mutable std::vector<uint32_t> unordered;
    mutable uint32_t plainCount = 0;
    mutable int32_t topOrderAtChange = kNever;
    mutable uint32_t topOrderAtGeneration = 0;
    mutable bool topOrderValid = false;
};

}  // namespace Orv
