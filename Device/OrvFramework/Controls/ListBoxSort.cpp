// Sorting a range of list entries by text. The entries move only through SwapItems, so a derived
// list that keeps more per entry keeps it in step.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Controls/ListBox.h"
#include "ObjectBase/WideChar.h"

namespace Orv {

namespace {

struct SortRecord
{
    int32_t source;  // the entry's index before the sort
    WideString text;
};

}  // namespace

ORVRESULT LListBox::PermuteRange(int32_t first, const std::vector<int32_t>& sources)
{
    const int64_t count = static_cast<int64_t>(sources.size());
    if (first < 0 || static_cast<int64_t>(first) + count > GetItemCount()) {
        return E_INVALIDARG;
    }
    // where[s - first]: the position that now holds the entry that was at s; -1 until one does.
    std::vector<int32_t> where(sources.size(), -1);
    for (size_t k = 0; k < sources.size(); ++k) {
        const int64_t source = static_cast<int64_t>(sources[k]) - first;
        if (source < 0 || source >= count || where[static_cast<size_t>(source)] >= 0) {
            return E_INVALIDARG;
        }
        where[static_cast<size_t>(source)] = static_cast<int32_t>(k);
    }
    const RCPtr<LControl> self = HoldSelf();
    // The anchor and caret follow their entries.
    if (anchor >= first && anchor - first < count) {
        anchor = first + where[static_cast<size_t>(anchor - first)];
    }
    if (caret >= first && caret - first < count) {
        caret = first + where[static_cast<size_t>(caret - first)];
    }
    // Position k takes its entry; the entry that was at k goes where that one was, and the
    // position waiting for it learns its new place through `at` rather than a search.
    std::vector<int32_t> at(sources.begin(), sources.end());  // at[k]: where k's entry is now
    for (size_t k = 0; k < sources.size(); ++k) {
        const int32_t target = first + static_cast<int32_t>(k);
        const int32_t from = at[k];
        SwapItems(target, from);
        if (from == target) {
            continue;
        }
        const int32_t waiting = where[k];  // the position that wants the entry that was at k
        if (waiting > static_cast<int32_t>(k)) {
            at[static_cast<size_t>(waiting)] = from;
            where[static_cast<size_t>(from - first)] = waiting;
        }
    }
    RefreshRows(topItem);
    return S_OK;
}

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
    std::vector<int32_t> sources(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        sources[static_cast<size_t>(k)] = records[static_cast<size_t>(k)].source;
    }
    records.clear();
    PermuteRange(first, sources);
    if (caret >= 0) {
        ScrollToItem(caret);
    }
    return S_OK;
}

}  // namespace Orv
