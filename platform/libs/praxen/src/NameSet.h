// The names a file has given so far, to refuse a twin. Ordered, not hashed: the names come from
// the file, and the standard library's string hash lets anyone make names that share one value
// whatever its seed, each of which a hashed set compares with every one before it.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>

namespace Praxen {

class NameSet
{
public:
    NameSet() = default;
    NameSet(const NameSet&) = delete;  // its order counts into this very object
    NameSet& operator=(const NameSet&) = delete;

    // False when the set holds the name already. The name's text must outlive the set.
    bool Insert(std::string_view name) { return names_.insert(name).second; }
    void Clear() { names_.clear(); }

    // Names compared, over the set's life: the work a file of many names has cost.
    uint64_t Comparisons() const { return comparisons_; }

private:
    struct Counted
    {
        uint64_t* count;
        bool operator()(std::string_view a, std::string_view b) const
        {
            ++*count;
            return a < b;
        }
    };

    uint64_t comparisons_ = 0;
    std::set<std::string_view, Counted> names_{Counted{&comparisons_}};
};

}  // namespace Praxen
