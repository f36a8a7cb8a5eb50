// The Win32 layer's progress bars, painted with this layer once it has started: a light trough
// with a grey edge and the filled part in the bar's colour.

#include "win32/ProgressPainter.h"
#include "GdiplusObjects.h"
#include "gdiplus/GdiplusFlat.h"

namespace Gdiplus {

namespace {

constexpr ARGB kTrough = 0xFFE6E6E6;
constexpr ARGB kEdge = 0xFFBCBCBC;

ARGB FromColorRef(COLORREF color)
{
    return 0xFF000000u | (static_cast<ARGB>(GetRValue(color)) << 16) |
           (static_cast<ARGB>(GetGValue(color)) << 8) | GetBValue(color);
}

void Fill(GpGraphics* graphics, ARGB color, const RECT& area)
{
    GpSolidFill* brush = nullptr;
    if (area.right > area.left && area.bottom > area.top &&
        GdipCreateSolidFill(color, &brush) == Ok) {
        GdipFillRectangleI(graphics, brush, area.left, area.top, area.right - area.left,
                           area.bottom - area.top);
        GdipDeleteBrush(brush);
    }
}

void PaintProgressBar(HWND bar, const RECT& client, const RECT& filled, COLORREF barColor)
{
    GpGraphics* graphics = nullptr;
    if (GdipCreateFromHWND(bar, &graphics) != Ok) {
        return;
    }
    Fill(graphics, kEdge, client);
    Fill(graphics, kTrough,
         RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1});
    Fill(graphics, FromColorRef(barColor), filled);
    GdipDeleteGraphics(graphics);  // reaches the window
}

}  // namespace

void RegisterProgressPainter()
{
    Win32SetProgressPainter(&PaintProgressBar);
}

}  // namespace Gdiplus
