// Tables of code-unit ranges, searched in order; each is short enough that a scan beats a search.

#include "Controls/TextCharClasses.h"

#include <iterator>

namespace Orv {

namespace {

struct UnitRange
{
    char16_t first;
    char16_t last;
};

constexpr UnitRange kSpaces[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

constexpr UnitRange kControls[] = {
    {0x0000, 0x001F},  // C0, with tab, line feed and carriage return
    {0x007F, 0x009F},  // DEL and C1, with NEL
    {0x2028, 0x2029},  // line and paragraph separators
};

constexpr UnitRange kNonCharacters[] = {
    {0xFDD0, 0xFDEF},
    {0xFFFE, 0xFFFF},
};

template <size_t N>
bool InRanges(const UnitRange (&ranges)[N], char16_t unit)
{
    for (const UnitRange& range : ranges) {
        if (unit >= range.first && unit <= range.last) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsTextSpace(char16_t unit)
{
    return InRanges(kSpaces, unit);
}

bool IsTextControl(char16_t unit)
{
    return InRanges(kControls, unit);
}

bool IsTextPrintable(char16_t unit)
{
    return !IsTextControl(unit) && !InRanges(kNonCharacters, unit);
}

}  // namespace Orv
