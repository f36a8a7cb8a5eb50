// A small program on the framework's host with the product's resources, started as real
// processes by the application process tests. It reports on stdout: "running" once its loop
// starts, and "remote <iconic> <length> <text>" for each command line a second start hands over.
// The argument "minimised" minimises its main window before it reports running; "ole-fails" makes
// the class library's OLE start-up fail; "exit-after-start" asks the program to exit once its loop
// runs. Each start writes "program trace" to the debug channel when its loop starts.
// "splash-beside" shows the splash image "Splash.png" of the program's own folder, as a program
// whose images are files would (the product looks in its resources, "::", where none is);
// "splash-hold" blocks the start-up, after the splash has shown and before the main window does,
// with "holding" on stdout until a line comes on stdin.
// "report-shutdown" writes to stderr how many bitmaps the name cache holds once the loop runs
// ("bitmaps while running N") and when GDI+ goes down ("bitmaps at GDI+ shutdown N"), and then
// also how many hold the control factory and the framework string table ("factory holders N",
// "string table holders N"): the program's own reference is one, the host's would be another.
#include <cstdio>
#include <cstring>

#include <afxwin.h>
#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/ControlCreateFunction.h"
#include "Application/MFCFrameworkApp.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/StringTable.h"
#include "Controls/Panel.h"
#include "GdiplusTest/Shutdown.h"
#include "MfcTest/Ole.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/Notification.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationIdTexts.h"
#include "Utilities/Debug/DebugOutput.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/FilePaths.h"

namespace {

using Orv::WideString;

bool HasArgument(const char* argument)
{
    return std::strstr(Orv::NarrowString(WideString(GetCommandLineW())).GetText(), argument) !=
           nullptr;
}

HWND MainHandle()
{
    CWinApp* app = AfxGetApp();
    return app != nullptr && app->m_pMainWnd != nullptr ? app->m_pMainWnd->GetSafeHwnd() : nullptr;
}

void ReportBitmaps(const char* when)
{
    std::fprintf(stderr, "bitmaps %s %d\n", when, Orv::GetBitmapCacheCount());
    std::fflush(stderr);
}

// Taken at the start-up: the factory and the table the host holds.
Orv::RCPtr<Orv::LControlFactory> theWatchedFactory;
Orv::RCPtr<Orv::LStringTable> theWatchedStrings;

void ReportShutdown()
{
    ReportBitmaps("at GDI+ shutdown");
    std::fprintf(stderr, "factory holders %d\n",
                 theWatchedFactory ? theWatchedFactory->GetRefCount() : 0);
    std::fprintf(stderr, "string table holders %d\n",
                 theWatchedStrings ? theWatchedStrings->GetRefCount() : 0);
    std::fflush(stderr);
}

class ProgramApp : public Orv::LApplicationBase<ProgramApp>
{
public:
    using LApplicationBase<ProgramApp>::LApplicationBase;
    WideString GetSettingsVersion() override { return WideString(u"1_0_0"); }
    WideString GetMainControlName() override { return WideString(u"mainControl"); }
    int32_t GetSettingsFile(int32_t) override { return 0; }
    int32_t GetRendererType() override { return 1; }
    bool CanExit() override { return true; }

    // The product's skin names classes that the panel program and later framework controls
    // bring; here they are plain panels, so that the product's tree can be built.
    Orv::ORVRESULT RunApplicationStartup() override
    {
        if (HasArgument(" splash-hold")) {
            std::printf("holding\n");
            std::fflush(stdout);
            char line[64];
            (void)!std::fgets(line, sizeof line, stdin);
        }
        const Orv::ORVRESULT started = LApplicationBase<ProgramApp>::RunApplicationStartup();
        if (HasArgument(" report-shutdown")) {
            theWatchedFactory = GetControlFactory();
            theWatchedStrings = GetFrameworkStringTable();
        }
        static const char16_t* const kStandIns[] = {
            u"Framework.Label",
            u"Framework.ListBoxItem",
            u"Framework.ListBox",
            u"Framework.ComboBox",
            u"Framework.Slider",
            u"Framework.MenuItem",
            u"ControlPanel.MainControl",
            u"ControlPanel.View.Device",
            u"ControlPanel.Panel.SampleRate",
            u"ControlPanel.Panel.DriverStandardProperties",
            u"ControlPanel.Panel.BufferSize",
        };
        for (const char16_t* name : kStandIns) {
            GetControlFactory()->RegisterControlCreateFunction(
                WideString(name), &Orv::ControlCreateFunction<Orv::LPanel>);
        }
        return started;
    }

    void OnMessageLoopStarting() override
    {
        LApplicationBase<ProgramApp>::OnMessageLoopStarting();
        if (HasArgument(" minimised") && MainHandle() != nullptr) {
            ::ShowWindow(MainHandle(), SW_MINIMIZE);
        }
        std::printf("running\n");
        std::fflush(stdout);
        *Orv::GetDebugLogTarget().narrowOutput << "program trace\n" << std::flush;
        if (HasArgument(" report-shutdown")) {
            ReportBitmaps("while running");
        }
        if (HasArgument(" exit-after-start")) {
            if (const auto center = GetApplicationNotificationCenter()) {
                center->PostNotification(Orv::CreateNotification(Orv::NID_APP_EXIT_REQ));
            }
        }
    }
    int32_t OnRemoteCommandLine(const WideString& text) override
    {
        const Orv::NarrowString narrow(text);
        const bool iconic = MainHandle() != nullptr && ::IsIconic(MainHandle()) != FALSE;
        std::printf("remote %d %zu %s\n", iconic ? 1 : 0, std::strlen(narrow.GetText()),
                    narrow.GetText());
        std::fflush(stdout);
        return LApplicationBase<ProgramApp>::OnRemoteCommandLine(text);
    }
};

class ProgramHost : public Orv::MFCFrameworkApp<ProgramApp>
{
public:
    WideString GetSplashPath() override
    {
        if (!HasArgument(" splash-beside")) {
            return MFCFrameworkApp<ProgramApp>::GetSplashPath();
        }
        const WideString path = GetFolder(0) + WideString(u"\\Splash.png");
        return Orv::FileExists(path) ? path : WideString();
    }
};

ProgramHost theProgram;

}  // namespace

int main()
{
    if (HasArgument(" report-shutdown")) {
        GdiplusTest::SetShutdownObserver(&ReportShutdown);
    }
    if (HasArgument(" ole-fails")) {
        MfcTest::SetOleInitFails(true);
    }
    // A null instance is the program's own file, whose resources it reads.
    const int code = Orv::FrameworkWinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOW, -1);
    theWatchedStrings = nullptr;
    theWatchedFactory = nullptr;
    return code;
}
