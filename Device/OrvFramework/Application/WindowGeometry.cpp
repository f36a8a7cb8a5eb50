/*
 * Pure functions on layout limits and rectangles, and no window is touched. The style choice reads
 * the layout's minimum and maximum limits. The placement check reads a raw stored buffer, and the
 * two fit functions move a rectangle by position arithmetic alone.
 */
#include "Application/WindowGeometry.h"

#include <cstring>

namespace Orv {

namespace {

// Both axes must have zero relative and absolute minimum; whether a minimum names a control is not
// checked.
bool NoMinimum(const LayoutValues& layout)
{
    return layout.xMinSize.rel == 0 && layout.xMinSize.abs == 0 && layout.yMinSize.rel == 0 &&
           layout.yMinSize.abs == 0;
}

// Two limits are the same only when all three fields match.
bool SameLimit(const LayoutLimit& a, const LayoutLimit& b)
{
    return a.toControl == b.toControl && a.rel == b.rel && a.abs == b.abs;
}

bool NoMaximum(const LayoutValues& layout)
{
    // The relative part of the maximum is not looked at; only the absolute values and the control
    // flags are.
    return layout.xMaxSize.abs == 0 && layout.yMaxSize.abs == 0 && !layout.xMaxSize.toControl &&
           !layout.yMaxSize.toControl;
}

}  // namespace

bool IsResizableLayout(const LayoutValues& layout)
{
    const bool minimumIsMaximum =
        SameLimit(layout.xMinSize, layout.xMaxSize) && SameLimit(layout.yMinSize, layout.yMaxSize);
    const bool allNamed = layout.xMinSize.toControl && layout.yMinSize.toControl &&
                          layout.xMaxSize.toControl && layout.yMaxSize.toControl;
    // A minimum of 200×100 absolute with the same maximum is fixed. All-zero minimum equal to the
    // maximum stays resizable, because there is no minimum. All four limits naming controls is
    // fixed in any case.
    return !((!NoMinimum(layout) && minimumIsMaximum) || allNamed);
}

DWORD MainWindowStyle(const LayoutValues& layout)
{
    if (!IsResizableLayout(layout)) {
        return kFixedMainWindowStyle;
    }
    // For example, an absolute x maximum of 800 gives a sizable border without a maximize box.
    return NoMaximum(layout) ? kOverlappedMainWindowStyle : kSizableMainWindowStyle;
}

bool IsUsablePlacement(const void* data, size_t bytes)
{
    // The byte count must match exactly; a shorter or longer entry is rejected without being read.
    if (data == nullptr || bytes != sizeof(WINDOWPLACEMENT)) {
        return false;
    }
    WINDOWPLACEMENT placement;
    // Copied into a local so the stored bytes need no particular alignment.
    std::memcpy(&placement, data, sizeof placement);
    const RECT& normal = placement.rcNormalPosition;
    // In 64 bits: the corners of a stored rectangle are any 32-bit numbers, and their difference
    // is not.
    const int64_t width = int64_t{normal.right} - normal.left;
    const int64_t height = int64_t{normal.bottom} - normal.top;
    const auto onScreen = [](LONG coordinate) {
        return coordinate >= -kMostPlacementExtent && coordinate <= kMostPlacementExtent;
    };
    // For example, left -100 and right 500 pass with width 600. Left 10 and right 10 fail, with
    // width 0.
    return width > 0 && height > 0 && width <= kMostPlacementExtent &&
           height <= kMostPlacementExtent && onScreen(normal.left) && onScreen(normal.top) &&
           onScreen(normal.right) && onScreen(normal.bottom);
}

RECT FitOntoDesk(RECT window, const RECT& desk, LONG width, LONG height)
{
    // A left or top overhang puts the window at 0 and gives it the allowed width or height.
    if (window.left < 0) {
        window.left = 0;
        window.right = width;
    }
    if (window.top < 0) {
        window.top = 0;
        window.bottom = height;
    }
    const LONG deskWidth = desk.right - desk.left;
    const LONG deskHeight = desk.bottom - desk.top;
    // On a desk from 0 to 1024 with width 800, a window at 500..1300 becomes 224..1024. On a desk
    // 600 wide it becomes 0..800.
    if (window.right > desk.right) {
        window.right = deskWidth >= width ? desk.right : width;
        window.left = window.right - width;
    }
    if (window.bottom > desk.bottom) {
        window.bottom = deskHeight >= height ? desk.bottom : height;
        window.top = window.bottom - height;
    }
    return window;
}

RECT FitIntoWorkArea(RECT window, const RectL& workArea)
{
    // The size is kept throughout; only the position moves.
    const LONG width = window.right - window.left;
    const LONG height = window.bottom - window.top;
    const LONG areaRight = workArea.x + workArea.width;
    const LONG areaBottom = workArea.y + workArea.height;
    if (window.left < workArea.x) {
        window.left = workArea.x;
    }
    if (window.top < workArea.y) {
        window.top = workArea.y;
    }
    // Checked after the left edge, so it wins. In an area at 0 that is 1000 wide, a window 1200
    // wide ends with left -200.
    if (window.left + width > areaRight) {
        window.left = areaRight - width;
    }
    if (window.top + height > areaBottom) {
        window.top = areaBottom - height;
    }
    // Right and bottom edges are rebuilt from the kept size.
    window.right = window.left + width;
    window.bottom = window.top + height;
    return window;
}

}  // namespace Orv
