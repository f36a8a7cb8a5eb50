#include "win32/Icons.h"

#include "Unfinished.h"
#include "Win32Test/Icons.h"

HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR)
{
    Win32Internal::NotYetImplemented();
    return nullptr;
}

namespace Win32Test {

HICON GetWindowIcon(HWND, WPARAM)
{
    return nullptr;
}

std::vector<IconImage> GetIconImages(HICON)
{
    return {};
}

POINT GetCursorHotSpot(HCURSOR)
{
    return {0, 0};
}

}  // namespace Win32Test
