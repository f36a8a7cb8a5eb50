#pragma once
// Tests: what icon a window shows and what a loaded icon or cursor holds.

#include <cstdint>
#include <vector>

#include "win32/Icons.h"

namespace Win32Test {

// The icon WM_SETICON last gave the window for ICON_SMALL or ICON_BIG; null when none.
HICON GetWindowIcon(HWND window, WPARAM which);

struct IconImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;  // rows top down, 0xAARRGGBB
};

// The images of a loaded icon or program cursor, largest first; empty for any other handle.
std::vector<IconImage> GetIconImages(HICON icon);
// The hot spot of a program cursor; (0, 0) for any other handle.
POINT GetCursorHotSpot(HCURSOR cursor);
// ShowCursor's display counter, and setting it back to 0.
int GetCursorDisplayCount();
void ResetCursorDisplayCount();

}  // namespace Win32Test
