/*
 * Keeps a control's cached view of its children: their boxes by insertion index, a flag byte per
 * child with the ascending list of followers, and the plain content children ordered by top edge.
 * Each part records the child-list change count, and the flags and top order also record the
 * layout generation, taken when it was built; a reader whose record no longer matches rebuilds
 * that part whole. BoxChanged patches a single box in place when the boxes are current, and
 * otherwise marks them stale. EnsureTopOrder builds the flags first and reads every box through
 * Box, so building the top order also brings the flags and boxes up to date.
 */
#include "ControlBase/ChildPlacementIndex.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ControlBase/Control.h"
#include "ControlBase/LayoutDescriptor.h"

namespace Orv {

namespace {

using ChildList = LControl::ChildControlList;

// What a child's layout says of it. A control without layout is never laid out, clips, and is
// docked on no axis.
uint8_t FlagsOf(const LControl& child)
{
    const LLayoutDescriptor* layout = child.GetLayout().Get();
    if (!layout) {
        return ChildPlacementIndex::kPlainContent;
    }
    // Any position target other than the parent or its client area names a sibling, and the same
    // holds for a size target other than parent, client or self.
    const auto namedPosition = [](const LayoutPosition& position) {
        return position.toControl != kPositionToParent && position.toControl != kPositionToClient;
    };
    const auto namedSize = [](const LayoutSize& size) {
        return size.toControl != kSizeToParent && size.toControl != kSizeToClient &&
               size.toControl != kSizeToSelf;
    };
    const bool docked = layout->xIsDocked || layout->yIsDocked;
    uint8_t result = 0;
    if (docked || namedPosition(layout->xPosition) || namedPosition(layout->yPosition) ||
        namedSize(layout->xSize) || namedSize(layout->ySize)) {
        result |= ChildPlacementIndex::kFollowsSiblingsOrScroll;
    }
    if (docked) {
        result |= ChildPlacementIndex::kDocked;
    }
    // A docked child never counts as plain content, even when it clips. A clipping, undocked child
    // with no named references gets 4, one that also names a sibling gets 5, and a clipping docked
    // child gets 3.
    if (layout->clipToParent && !docked) {
        result |= ChildPlacementIndex::kPlainContent;
    }
    return result;
}

}  // namespace

const RectD& ChildPlacementIndex::RebuiltBox(const LControl& owner, uint32_t insertionIndex) const
{
    const ChildList& list = owner.children;
    const uint32_t count = list.GetCount();
    // A size mismatch also forces the rebuild, so an index below the current count is always
    // served; at() throws for one past it.
    if (boxesAtChange != list.GetChangeCount() || boxes.size() != count) {
        boxes.resize(count);
        for (uint32_t index = 0; index < count; ++index) {
            boxes[index] = list.InsertionAt(index).GetRect();
        }
        boxesAtChange = list.GetChangeCount();
    }
    return boxes.at(insertionIndex);
}

void ChildPlacementIndex::BoxChanged(const LControl& owner, const LControl& child,
                                     int32_t insertionIndex)
{
    const int32_t listChange = owner.children.GetChangeCount();
    // A box is patched only when the cache was built for the list as it is now; otherwise kNever
    // makes the next Box call rebuild every box.
    const bool known = insertionIndex >= 0 && static_cast<size_t>(insertionIndex) < boxes.size();
    if (boxesAtChange == listChange && known) {
        boxes[static_cast<size_t>(insertionIndex)] = child.GetRect();
    } else {
        boxesAtChange = kNever;
    }
    // A docked or overlay child moving (a docked bar following the scroll) leaves the order of
    // the plain content alone.
    const bool flagsCurrent = flagsAtChange == listChange &&
                              flagsAtGeneration == LayoutGeneration() && insertionIndex >= 0 &&
                              static_cast<size_t>(insertionIndex) < flags.size();
    // When the flags are stale, whether the child is plain content is unknown, so the order is
    // dropped to be safe. The short-circuit also keeps the flags read within bounds.
    if (!flagsCurrent || (flags[static_cast<size_t>(insertionIndex)] & kPlainContent) != 0) {
        topOrderValid = false;
    }
}

void ChildPlacementIndex::EnsureFlags(const LControl& owner) const
{
    const ChildList& list = owner.children;
    const uint32_t generation = LayoutGeneration();
    if (flagsAtChange == list.GetChangeCount() && flagsAtGeneration == generation &&
        flags.size() == list.GetCount()) {
        return;
    }
    const uint32_t count = list.GetCount();
    flags.resize(count);
    // Indices are pushed in increasing order, which keeps followers sorted as NextFollower's
    // lower_bound requires.
    followers.clear();
    for (uint32_t index = 0; index < count; ++index) {
        flags[index] = FlagsOf(list.InsertionAt(index));
        if ((flags[index] & kFollowsSiblingsOrScroll) != 0) {
            followers.push_back(index);
        }
    }
    flagsAtChange = list.GetChangeCount();
    flagsAtGeneration = generation;
}

uint8_t ChildPlacementIndex::FlagsAt(const LControl& owner, uint32_t insertionIndex) const
{
    EnsureFlags(owner);
    return flags.at(insertionIndex);
}

uint32_t ChildPlacementIndex::NextFollower(const LControl& owner, uint32_t from) const
{
    EnsureFlags(owner);
    const auto next = std::lower_bound(followers.begin(), followers.end(), from);
    // With followers {2, 5}, a from of 3 gives 5, and a from of 6 gives the list's count.
    return next == followers.end() ? owner.children.GetCount() : *next;
}

void ChildPlacementIndex::EnsureTopOrder(const LControl& owner) const
{
    const ChildList& list = owner.children;
    const uint32_t generation = LayoutGeneration();
    if (topOrderValid && topOrderAtChange == list.GetChangeCount() &&
        topOrderAtGeneration == generation) {
        return;
    }
    // BoxChanged tells plain content from the rest by the flags: they must be current for the
    // order to be kept while a docked child moves.
    EnsureFlags(owner);
    const uint32_t count = list.GetCount();
    plainCount = 0;
    // Plain content is the leading run of paint group 0 in paint order; the scan stops at the
    // first child of any other group.
    while (plainCount < count && list.PaintGroupAt(plainCount) == 0) {
        ++plainCount;
    }
    struct Entry
    {
        double top;
        double bottom;
        uint32_t paintIndex;
    };
    std::vector<Entry> entries;
    entries.reserve(plainCount);
    unordered.clear();
    const int32_t listChange = list.GetChangeCount();
    for (uint32_t paintIndex = 0; paintIndex < plainCount; ++paintIndex) {
        const RectD& box =
            Box(owner, listChange, list.InsertionIndexAt(paintIndex, ChildList::kPaintOrder));
        const double bottom = box.y + box.height;
        // A NaN edge cannot be compared, so such a child is kept aside and offered to every band.
        if (std::isnan(box.y) || std::isnan(bottom)) {
            unordered.push_back(paintIndex);
        } else {
            entries.push_back(Entry{box.y, bottom, paintIndex});
        }
    }
    const auto byTop = [](const Entry& a, const Entry& b) { return a.top < b.top; };
    // Rows are usually placed in paint order already: no sort then.
    if (!std::is_sorted(entries.begin(), entries.end(), byTop)) {
        // The sort is stable, so children with equal tops keep their paint order.
        std::stable_sort(entries.begin(), entries.end(), byTop);
    }
    tops.resize(entries.size());
    bottoms.resize(entries.size());
    reach.resize(entries.size());
    topPaintIndices.resize(entries.size());
    // Reach is the running maximum of bottoms; bottoms 50, 30, 120 give reach 50, 50, 120.
    double furthest = -INFINITY;
    for (size_t index = 0; index < entries.size(); ++index) {
        tops[index] = entries[index].top;
        bottoms[index] = entries[index].bottom;
        furthest = std::max(furthest, entries[index].bottom);
        reach[index] = furthest;
        topPaintIndices[index] = entries[index].paintIndex;
    }
    topOrderAtChange = listChange;
    topOrderAtGeneration = generation;
    topOrderValid = true;
}

uint32_t ChildPlacementIndex::PlainContentCount(const LControl& owner) const
{
    EnsureTopOrder(owner);
    return plainCount;
}

void ChildPlacementIndex::PlainContentMeeting(const LControl& owner, double top, double bottom,
                                              std::vector<uint32_t>& paintIndices) const
{
    EnsureTopOrder(owner);
    paintIndices.clear();
    if (std::isnan(top) || std::isnan(bottom)) {
        // A NaN band edge yields 0 to plainCount - 1, which already includes the unordered
        // children.
        paintIndices.resize(plainCount);
        std::iota(paintIndices.begin(), paintIndices.end(), 0U);
        return;
    }
    // From the first entry whose reach gets down to the band to the last that starts above its
    // end.
    const auto first = std::partition_point(reach.begin(), reach.end(),
                                            [top](double furthest) { return furthest < top; });
    // With tops 0, 40, 100, bottoms 50, 30, 120 and a band from 45 to 90, first is entry 0 (reach
    // 50 ≥ 45) and last is entry 2 (top 100 > 90).
    const auto last = std::upper_bound(tops.begin(), tops.end(), bottom);
    for (auto index = static_cast<size_t>(first - reach.begin());
         index < static_cast<size_t>(last - tops.begin()); ++index) {
        // An entry inside the range can still end above the band: in the example above, entry 1
        // (bottom 30) is skipped.
        if (bottoms[index] >= top) {
            paintIndices.push_back(topPaintIndices[index]);
        }
    }
    paintIndices.insert(paintIndices.end(), unordered.begin(), unordered.end());
    // Entries come out in top order, followed by the unordered children, so sorting restores
    // ascending paint order.
    std::sort(paintIndices.begin(), paintIndices.end());
}

}  // namespace Orv
