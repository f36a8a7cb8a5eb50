// The Windows layer's answers that come from the system's own services: the names of the
// version resource, the icon-title font, the clock, message boxes, the cursor counter and the
// program's icon.

#include <cstdlib>

#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/FrameworkHost.h"
#include "Application/Version.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"

namespace Orv {

namespace {

// The framework host's module, whose version resource the three name getters read. It is null when
// there is no host.
HMODULE HostModule()
{
    IFrameworkHost* host = GetFrameworkHost();
    return host != nullptr ? host->GetHostInstance() : nullptr;
}

constexpr WORD kIconGroup = 128;

}  // namespace

WideString LApplicationBaseWin::GetCompanyName()
{
    return Version(HostModule()).GetCompanyName();
}

WideString LApplicationBaseWin::GetProductName()
{
    return Version(HostModule()).GetProductName();
}

WideString LApplicationBaseWin::GetProductVersion()
{
    return Version(HostModule()).GetProductVersion();
}

ORVRESULT LApplicationBaseWin::GetSystemFont(WideString& face, float& size, int32_t& style)
{
    face = WideString();
    size = 0.0f;
    style = 0;
    LOGFONTW font{};
    // On failure the outputs stay cleared: an empty face, size 0 and no style bits.
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0)) {
        return E_FAIL;
    }
    // The face is a fixed array: a name that fills it has no terminating zero.
    char16_t name[LF_FACESIZE + 1] = {};
    for (int index = 0; index < LF_FACESIZE && font.lfFaceName[index] != 0; ++index) {
        name[index] = font.lfFaceName[index];
    }
    face = WideString(name);
    // Converts the pixel height to points at 96 pixels per inch. abs is needed because a negative
    // lfHeight gives a character height: -16 gives 12.
    size = static_cast<float>(std::abs(static_cast<long>(font.lfHeight))) * 72.0f / 96.0f;
    // Style bits are 1 for bold (weight 700 or more), 2 for italic, 4 for underline and 8 for
    // strikeout, so a bold italic font gives 3.
    if (font.lfWeight >= 700) {
        style |= 1;
    }
    if (font.lfItalic != 0) {
        style |= 2;
    }
    if (font.lfUnderline != 0) {
        style |= 4;
    }
    if (font.lfStrikeOut != 0) {
        style |= 8;
    }
    return S_OK;
}

ORVRESULT LApplicationBaseWin::GetSystemTime(SystemTimeRecord& record)
{
    SYSTEMTIME now{};
    ::GetSystemTime(&now);
    // The fields are copied in SYSTEMTIME's own order, and the time is UTC as ::GetSystemTime
    // gives it.
    record = SystemTimeRecord{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                              now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    return S_OK;
}

int32_t LApplicationBaseWin::ShowMessageBox(const WideString& text, const WideString& caption,
                                            uint32_t flags)
{
    HWND owner = nullptr;
    // An owner is looked up only once the class-library app has a main window; otherwise the box
    // has no owner.
    CWinApp* app = GetFrameworkHost() != nullptr ? GetFrameworkHost()->GetWinApp() : AfxGetApp();
    if (app != nullptr && app->m_pMainWnd != nullptr) {
        // The active root window owns the box, and the first root window is used when none is
        // active.
        RCPtr<LRootWindow> window = GetActiveRootWindow();
        if (!window) {
            window = GetRootWindow(0);
        }
        IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        owner = services != nullptr ? services->GetNativeHandle() : nullptr;
    }
    // Returns the id of the button MessageBoxW reports, or 0 if the box could not be shown.
    return MessageBoxW(owner, text.GetText(), caption.GetText(), flags);
}

int32_t LApplicationBaseWin::ShowCursor(bool show)
{
    // Returns the system's display counter after the change; the cursor is shown while that
    // counter is 0 or more.
    return ::ShowCursor(show ? TRUE : FALSE);
}

HICON LApplicationBaseWin::GetIcon()
{
    // Finds which of the class library's resource modules holds the icon group kIconGroup, and
    // loads the icon from it.
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(kIconGroup), RT_GROUP_ICON);
    return LoadIconW(module, MAKEINTRESOURCEW(kIconGroup));
}

void LApplicationBaseWin::SetIcons(OSWindow& window)
{
    HICON icon = GetIcon();
    // The same icon handle is set for both the small and the large slot.
    window.SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    window.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

}  // namespace Orv
