// The Win32 layer's message boxes, painted with this layer once it has started: a light face,
// the text wrapped in the space above the button, and the OK button.

#include <string>

#include "GdiplusObjects.h"
#include "MessageBoxText.h"
#include "gdiplus/GdiplusFlat.h"
#include "gdiplus/GdiplusText.h"
#include "win32/MessageBoxPainter.h"

namespace Gdiplus {

namespace {

constexpr ARGB kFace = 0xFFF0F0F0;
constexpr ARGB kInk = 0xFF000000;
constexpr ARGB kButton = 0xFFE1E1E1;
constexpr ARGB kButtonPressed = 0xFFCCE4F7;
constexpr ARGB kButtonEdge = 0xFFADADAD;
constexpr REAL kMargin = 16;
constexpr REAL kTextSize = 12;  // pixels, the system's icon title font

// Looks up Arial and falls back to the generic sans-serif family; with neither, it draws nothing.
// Text is drawn only when both the font and the brush were created, and whichever of them was
// created is freed.
void DrawText(GpGraphics* graphics, const WCHAR* text, const GpRectF& area, bool wrap)
{
    GpFontFamily* family = nullptr;
    if (GdipCreateFontFamilyFromName(u"Arial", nullptr, &family) != Ok &&
        GdipGetGenericFontFamilySansSerif(&family) != Ok) {
        return;
    }
    GpFont* font = nullptr;
    GpSolidFill* ink = nullptr;
    if (GdipCreateFont(family, kTextSize, FontStyleRegular, UnitPixel, &font) == Ok &&
        GdipCreateSolidFill(kInk, &ink) == Ok) {
        // Only wrapped text is re-broken to the area's width; the label is drawn as given.
        const std::u16string lines =
            wrap ? WrapMessageText(graphics, font, text, area.Width) : text;
        GdipDrawString(graphics, lines.c_str(), -1, font, &area, nullptr, ink);
    }
    if (ink != nullptr) {
        GdipDeleteBrush(ink);
    }
    if (font != nullptr) {
        GdipDeleteFont(font);
    }
    GdipDeleteFontFamily(family);
}

// Paints the whole box on each call through a fresh graphics object; deleting that object presents
// the drawing to the window.
void PaintMessageBox(HWND box, LPCWSTR text, const RECT& okButton, bool pressed)
{
    GpGraphics* graphics = nullptr;
    if (GdipCreateFromHWND(box, &graphics) != Ok) {
        return;
    }
    GdipGraphicsClear(graphics, kFace);
    RECT client{};
    GetClientRect(box, &client);
    // For example, a client area 300 wide with the button's top at 120 gives a text area 268 wide
    // and 88 high, starting 16 pixels in.
    const GpRectF textArea{kMargin, kMargin, static_cast<REAL>(client.right) - 2 * kMargin,
                           static_cast<REAL>(okButton.top) - 2 * kMargin};
    DrawText(graphics, text, textArea, true);
    GpSolidFill* face = nullptr;
    GpPen* edge = nullptr;
    const INT width = okButton.right - okButton.left;
    const INT height = okButton.bottom - okButton.top;
    if (GdipCreateSolidFill(pressed ? kButtonPressed : kButton, &face) == Ok) {
        GdipFillRectangleI(graphics, face, okButton.left, okButton.top, width, height);
        GdipDeleteBrush(face);
    }
    if (GdipCreatePen1(kButtonEdge, 1, UnitPixel, &edge) == Ok) {
        // One pixel less in each direction keeps the outline's right and bottom edges on the
        // button's last column and row.
        GdipDrawRectangleI(graphics, edge, okButton.left, okButton.top, width - 1, height - 1);
        GdipDeletePen(edge);
    }
    // A fixed 40 by 20 box whose corner sits 9 pixels left of and 8 above the button's centre.
    const GpRectF label{static_cast<REAL>(okButton.left + width / 2 - 9),
                        static_cast<REAL>(okButton.top + height / 2 - 8), 40, 20};
    DrawText(graphics, u"OK", label, false);
    GdipDeleteGraphics(graphics);  // reaches the window
}

}  // namespace

// Called by GdiplusStartup each time it succeeds.
void RegisterMessageBoxPainter()
{
    Win32SetMessageBoxPainter(&PaintMessageBox);
}

}  // namespace Gdiplus
