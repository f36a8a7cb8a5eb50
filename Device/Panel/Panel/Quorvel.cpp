// The control panel's WinMain: the framework's on the MFC host bound to LApplication, in the
// user's language.
#include <afxwin.h>
#include <windows.h>

#include "Application.h"
#include "Application/MFCFrameworkApp.h"

namespace {

// Built by static initialisation, before WinMain: the one CWinApp of the process.
Orv::MFCFrameworkApp<LApplication> theApplication;

constexpr int32_t kUserDefaultLanguage = -1;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show)
{
    return Orv::FrameworkWinMain(instance, previous, commandLine, show, kUserDefaultLanguage);
}
