// Sorting a range of list entries by text. The entries move only through SwapItems, so a derived
// list that keeps more per entry keeps it in step.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Controls/ListBox.h"
#include "Utilities/Storage/WideChar.h"

namespace Orv {

namespace {

struct SortRecord
{
    int32_t source;  // the entry's index before the sort
    WideString text;
};

}  // namespace

ORVRESULT LListBox::SortRange(int32_t first, int32_t count)
{
    if (first < 0 || count < 0 ||
        static_cast<int64_t>(first) + static_cast<int64_t>(count) > GetItemCount()) {
        return E_INVALIDARG;
    }
    if (count == 0) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    std::vector<SortRecord> records(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        records[static_cast<size_t>(k)].source = first + k;
        records[static_cast<size_t>(k)].text = TextOf(GetEntry(first + k));
    }
    std::sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
        return a.text.GetText() != b.text.GetText() &&
               _wcsicmp(a.text.GetText(), b.text.GetText()) < 0;
    });

    // The anchor and caret follow their entries.
    int32_t newAnchor = anchor;
    int32_t newCaret = caret;
    // where[s - first]: the record that now names the entry at index s.
    std::vector<int32_t> where(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t source = records[static_cast<size_t>(k)].source;
        where[static_cast<size_t>(source - first)] = k;
        if (source == anchor) {
            newAnchor = first + k;
        }
        if (source == caret) {
            newCaret = first + k;
        }
    }
    anchor = newAnchor;
    caret = newCaret;

    // Record k's entry goes to first + k; the entry that was there takes its old place, and the
    // record naming it is found through `where` instead of a search of the later records.
    for (int32_t k = 0; k < count; ++k) {
        const int32_t target = first + k;
        const int32_t from = records[static_cast<size_t>(k)].source;
        SwapItems(target, from);
        if (from == target) {
            continue;
        }
        const int32_t later = where[static_cast<size_t>(target - first)];
        if (later > k) {
            records[static_cast<size_t>(later)].source = from;
            where[static_cast<size_t>(from - first)] = later;
        }
    }
    RefreshRows(topItem);
    if (caret >= 0) {
        ScrollToItem(caret);
    }
    return S_OK;
}

}  // namespace Orv
