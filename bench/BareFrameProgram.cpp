// The reference of the start-up benchmark: a program of the same layers as Quorvel (the Windows
// layer on X11, GDI+ on Cairo, fontconfig through one line of text) that opens one window of the
// main window's size, draws one frame and waits to be ended.
#include <gdiplus.h>
#include <windows.h>

namespace {

using namespace Gdiplus;  // the flat API lives in the namespace here

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_PAINT: {
            // One frame: the background and a line of text, through the same GDI+ as the panel.
            GpGraphics* graphics = nullptr;
            if (GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
                GpSolidFill* back = nullptr;
                GdipCreateSolidFill(0xFF2D3137, &back);
                GdipFillRectangleI(graphics, back, 0, 0, kWidth, kHeight);
                GdipDeleteBrush(back);
                GpFontFamily* family = nullptr;
                GpFont* font = nullptr;
                GpSolidFill* ink = nullptr;
                if (GdipCreateFontFamilyFromName(u"Arial", nullptr, &family) == Gdiplus::Ok &&
                    GdipCreateFont(family, 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel,
                                   &font) == Gdiplus::Ok) {
                    GdipCreateSolidFill(0xFFE8E8E8, &ink);
                    const GpRectF where{16, 96, 300, 18};
                    GdipDrawString(graphics, u"Hardware Connected", -1, font, &where, nullptr, ink);
                    GdipDeleteBrush(ink);
                }
                if (font != nullptr) {
                    GdipDeleteFont(font);
                }
                if (family != nullptr) {
                    GdipDeleteFontFamily(family);
                }
                GdipDeleteGraphics(graphics);
            }
            ValidateRect(window, nullptr);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

int main()
{
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Procedure;
    windowClass.lpszClassName = u"BareFrame";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, u"BareFrame", u"Bare", WS_OVERLAPPEDWINDOW, 0, 0, kWidth,
                                  kHeight, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
