#include "win32/FindWindow.h"

#include "Unfinished.h"
#include "Win32Test/InstanceWindows.h"

HWND WINAPI FindWindowW(LPCWSTR, LPCWSTR)
{
    Win32Internal::NotYetImplemented();
    return nullptr;
}

HWND WINAPI GetLastActivePopup(HWND)
{
    Win32Internal::NotYetImplemented();
    return nullptr;
}

namespace Win32Test {

std::string GetRunFolder()
{
    return {};
}

std::string GetPublishedSocketPath(const std::u16string&)
{
    return {};
}

}  // namespace Win32Test
