// quorvel-panel-run's WinMain: the framework's on the MFC host, bound to the panel-run
// application, in the user's language; otherwise Quorvel's.
#include <afxwin.h>
#include <windows.h>

#include "Application/MFCFrameworkApp.h"
#include "PanelRunApplication.h"

namespace {

// Built by static initialisation, before WinMain: the one CWinApp of the process.
Orv::MFCFrameworkApp<PanelRunApplication> theApplication;

constexpr int32_t kUserDefaultLanguage = -1;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show)
{
    return Orv::FrameworkWinMain(instance, previous, commandLine, show, kUserDefaultLanguage);
}
