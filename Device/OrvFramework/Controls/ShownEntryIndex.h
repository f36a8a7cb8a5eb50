#pragma once
// How many of a list's entries are shown before a position, and which entry is the n-th shown:
// a Fenwick tree over one count per entry (1 shown, 0 hidden), so that both answers and a
// change of one entry cost O(log n) whatever runs of hidden entries lie between. Built from the
// entries in O(n). UI thread only.

#include <cstdint>
#include <vector>

namespace Orv {

class ShownEntryIndex
{
public:
    // Counts for `count` entries; isShown(i) tells entry i.
    template <class IsShown>
    void Build(int32_t count, IsShown isShown)
    {
        tree.assign(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 1; i <= count; ++i) {
            tree[static_cast<size_t>(i)] += isShown(i - 1) ? 1 : 0;
            const int32_t up = i + (i & -i);
            if (up <= count) {
                tree[static_cast<size_t>(up)] += tree[static_cast<size_t>(i)];
            }
        }
    }

    int32_t GetCount() const { return tree.empty() ? 0 : static_cast<int32_t>(tree.size()) - 1; }

    // Entry `index` turned shown (+1) or hidden (-1).
    void Add(int32_t index, int32_t delta)
    {
        const int32_t count = GetCount();
        for (int32_t i = index + 1; i <= count && i > 0; i += i & -i) {
            tree[static_cast<size_t>(i)] += delta;
        }
    }

    // An entry joins or leaves at the end: no other node covers the last position, so the
    // counts before it stay as they are. O(log n).
    void Append(bool shown)
    {
        if (tree.empty()) {
            tree.push_back(0);
        }
        const int32_t at = GetCount() + 1;
        // The new node covers (at - lowbit(at), at].
        const int32_t node = (shown ? 1 : 0) + ShownBefore(at - 1) - ShownBefore(at - (at & -at));
        tree.push_back(node);
    }
    void RemoveLast()
    {
        if (GetCount() > 0) {
            tree.pop_back();
        }
    }

    // Shown entries among the first `end` (clamped to the entries).
    int32_t ShownBefore(int32_t end) const
    {
        int32_t shown = 0;
        for (int32_t i = end < GetCount() ? end : GetCount(); i > 0; i -= i & -i) {
            shown += tree[static_cast<size_t>(i)];
        }
        return shown;
    }

    // The entry that is shown with `n` shown entries before it; the entry count when fewer than
    // n + 1 are shown (and for a negative n, -1).
    int32_t NthShown(int32_t n) const
    {
        if (n < 0) {
            return -1;
        }
        const int32_t count = GetCount();
        int32_t step = 1;
        while (step * 2 <= count) {
            step *= 2;
        }
        // The longest prefix holding at most n shown entries ends just before the one asked.
        int32_t at = 0;
        int32_t left = n;
        for (; step > 0; step /= 2) {
            const int32_t next = at + step;
            if (next <= count && tree[static_cast<size_t>(next)] <= left) {
                at = next;
                left -= tree[static_cast<size_t>(next)];
            }
        }
        return at;
    }

private:
    std::vector<int32_t> tree;  // 1-based; tree[0] unused
};

}  // namespace Orv
