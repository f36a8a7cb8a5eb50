/*
 * Implements the MFC host that FrameworkWinMain drives in a fixed order: InitApplication starts
 * GDI+, the splash, the control factory with its skins and strings, and the single-instance check;
 * InitInstance reads the debug switch and starts OLE and the registry profile; Run creates the
 * application, shows its main window, runs its loop and tears it down; ReleaseFrameworkServices
 * ends it all. The factory and framework string table set in InitApplication are what Run hands to
 * CreateApplication and what ShowStartupError reads. The process exit code lives in
 * LApplicationBaseWin's static, not in the values Run or ExitInstance return. Everything made with
 * GDI+ is released before GDI+ is shut down.
 */
#include "Application/MFCFrameworkApp.h"

#include <cctype>
#include <exception>
#include <string>

#include <windows.h>

#include "Application/DebugConsoleSwitch.h"
#include "Application/Version.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/SplashScreen.h"
#include "ControlBase/StringTable.h"
#include "ControlBase/WindowOSServices.h"
#include "ObjectBase/Exception.h"
#include "Utilities/Debug/DebugOutput.h"
#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/FilePaths.h"
#include "Utilities/Storage/ResourceModule.h"

namespace Orv {

namespace {

constexpr UINT kIconError = 0x10;                // MB_ICONERROR
constexpr ULONG_PTR kRemoteCommandLine = 0x465;  // WM_COPYDATA code of a handed-over command line
constexpr DWORD kModuleFileCharacters = 521;

// Set by each MFCFrameworkHost's constructor; the destructor clears it only while it still points
// at that host, so another host that registered later stays registered.
IFrameworkHost* theHost = nullptr;

// Keeps the first length characters and cuts at the last backslash, which goes too:
// "C:\App\prog.exe" gives "C:\App". Text without a backslash comes back whole, and length 0 gives
// the empty string.
WideString WithoutLastPart(const char16_t* path, DWORD length)
{
    std::u16string text(path, length);
    const size_t slash = text.find_last_of(u'\\');
    if (slash != std::u16string::npos) {
        text.erase(slash);
    }
    return WideString(text.c_str());
}

// CSIDL_FLAG_CREATE makes the shell create a missing folder; a negative HRESULT gives the empty
// string, which GetFolder passes on as it is.
WideString SpecialFolder(int folder)
{
    WCHAR path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, 0, path) < 0) {
        return WideString();
    }
    return WideString(path);
}

}  // namespace

IFrameworkHost* GetFrameworkHost()
{
    return theHost;
}

void SetFrameworkHost(IFrameworkHost* host)
{
    theHost = host;
}

MFCFrameworkHost::MFCFrameworkHost()
{
    SetFrameworkHost(this);
}

MFCFrameworkHost::~MFCFrameworkHost()
{
    DiscardSplash();
    frameworkStrings = nullptr;
    controlFactory = nullptr;
    if (GetFrameworkHost() == this) {
        SetFrameworkHost(nullptr);
    }
}

const char16_t* MFCFrameworkHost::GetWindowClassName()
{
    // A function-local static, so the returned pointer stays valid for the whole process; it also
    // prefixes the single-instance mutex name.
    static const std::u16string name =
        std::u16string(u"_ControlPanel") + u"{6242F6B0-04E7-497F-AE8D-287E12D19420}";
    return name.c_str();
}

WideString MFCFrameworkHost::GetCompanyName()
{
    // Each call reads the version resource of the program's module anew.
    return Version(m_hInstance).GetCompanyName();
}

WideString MFCFrameworkHost::GetProductName()
{
    return Version(m_hInstance).GetProductName();
}

WideString MFCFrameworkHost::GetProductVersion()
{
    return Version(m_hInstance).GetProductVersion();
}

void MFCFrameworkHost::ShowStartupError()
{
    // Each table entry is looked up on its own, so the text can come from the table while the
    // caption stays the built-in one.
    WideString text(u"The application encountered problems during startup and will now close.");
    WideString caption(u"Error");
    if (frameworkStrings) {
        WideString entry;
        if (frameworkStrings->GetString(u"STARTUP_ERROR", entry)) {
            text = entry;
        }
        if (frameworkStrings->GetString(u"STARTUP_ERROR_CAPTION", entry)) {
            caption = entry;
        }
    }
    MessageBoxW(nullptr, text.GetText(), caption.GetText(), kIconError);
}

BOOL MFCFrameworkHost::InitApplication()
{
    CWinApp::InitApplication();
    try {
        // Only a successful start sets gdiplusStarted, which ReleaseFrameworkServices checks
        // before shutting GDI+ down.
        gdiplusStarted =
            Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr) == Gdiplus::Ok;
        ShowSplash();
        controlFactory = RCPtr<LControlFactory>(new LControlFactory(GetProductName()));
        SetResourceModule(m_hInstance);
        // Skins and strings come from folder 1, the resources, in the language FrameworkWinMain
        // set before this call.
        ORV_THROW_IF_FAILED(controlFactory->LoadSkinsAndStrings(GetFolder(1), languageId));
        frameworkStrings = controlFactory->GetFrameworkStringTable();
        // FALSE for a second instance makes FrameworkWinMain skip InitInstance and Run, leaving
        // the exit code at 0.
        return EnforceSingleInstance() ? TRUE : FALSE;
    } catch (...) {
        CloseSplash();
        ShowStartupError();
        LApplicationBaseWin::SetExitCode(1);
        return FALSE;
    }
}

bool MFCFrameworkHost::EnforceSingleInstance()
{
    const std::u16string mutexName = std::u16string(GetWindowClassName()) + u"Prevent";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName.c_str());
    // Read right after CreateMutexW: ERROR_ALREADY_EXISTS means another process already holds a
    // mutex of this name.
    firstInstance = GetLastError() != ERROR_ALREADY_EXISTS;
    if (mutex != nullptr) {
        // The handle stays open until the process ends: it is what makes later starts second.
        ReleaseMutex(mutex);
    }
    if (firstInstance) {
        return true;
    }
    // With no window of that class found, this start goes on as if it were the first.
    HWND first = FindWindowW(GetWindowClassName(), nullptr);
    if (first == nullptr) {
        return true;
    }
    HWND popup = GetLastActivePopup(first);
    BringWindowToTop(first);
    if (IsIconic(first)) {
        ShowWindow(first, SW_RESTORE);
    }
    if (popup != nullptr && popup != first) {
        BringWindowToTop(popup);
    }
    const NarrowString commandLine{WideString(GetCommandLineW())};
    if (commandLine.GetLength() > 0) {
        COPYDATASTRUCT data{};
        data.dwData = kRemoteCommandLine;
        // cbData counts the terminating null; SendMessageW waits until the first window has
        // handled the message, so the buffer outlives its use.
        data.cbData = static_cast<DWORD>(commandLine.GetLength()) + 1;
        data.lpData = const_cast<char*>(commandLine.GetText());
        SendMessageW(first, WM_COPYDATA, kRemoteCommandLine, reinterpret_cast<LPARAM>(&data));
    }
    return false;
}

BOOL MFCFrameworkHost::InitInstance()
{
    InitCommonControls();
    // An upper-cased copy makes the switch parsing case-insensitive.
    std::string upper = NarrowString(WideString(GetCommandLineW())).GetText();
    for (char& character : upper) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    const DebugConsoleSwitch debug = ParseDebugConsoleSwitch(upper);
    if (debug.openConsole) {
        OpenDebugConsole();
    } else if (debug.setTarget) {
        // An empty host name is passed as null.
        SetDebugTarget(debug.host.empty() ? nullptr : debug.host.c_str(), debug.port);
    }
    if (!AfxOleInit()) {
        ShowStartupError();
        LApplicationBaseWin::SetExitCode(1);
        return FALSE;
    }
    const WideString company = GetCompanyName();
    SetRegistryKey(company.GetText());
    return TRUE;
}

int MFCFrameworkHost::Run()
{
    const WideString commandLine(GetCommandLineW());
    // Held in the member so OnIdle and GetApplication see it; the local reference keeps it alive
    // across the calls below.
    application = CreateApplication(controlFactory, frameworkStrings, commandLine);
    const RCPtr<LApplicationBaseWin> own = application;
    own->ParseCommandLine(WideString(own->GetCommandLine()));
    const ORVRESULT started = own->RunApplicationStartup();
    // A negative result is a failure; the exception reaches FrameworkWinMain's catch.
    if (started < 0) {
        ORV_THROW_FAILED_RESULT(started);
    }
    own->ExecuteCommandLine(WideString(own->GetCommandLine()));
    ORV_THROW_IF_FAILED(own->CreateMainWindow(own->GetRendererType()));
    if (const RCPtr<LRootWindow> first = own->GetRootWindow(0)) {
        ORV_THROW_IF_FAILED(first->SetRootControlByName(own->GetMainControlName()));
    }
    if (m_pMainWnd != nullptr) {
        m_pMainWnd->ShowWindow(SW_SHOW);
        m_pMainWnd->UpdateWindow();
    }
    CloseSplash();
    own->Run();
    TearDownApplication();
    // FrameworkWinMain ignores this value; the exit code comes from LApplicationBaseWin.
    return 1;
}

void MFCFrameworkHost::TearDownApplication()
{
    const RCPtr<LApplicationBaseWin> own = application;
    // Null when Run never created the application or it was already torn down, so the later call
    // from ReleaseFrameworkServices does nothing.
    if (!own) {
        return;
    }
    // A loop that ended by an exception left its exit request to a loop that is gone: the
    // windows still open are closed here, the main one storing its place.
    for (int32_t index = own->GetRootWindowCount() - 1; index >= 0; --index) {
        // Windows are taken from last to first.
        const RCPtr<LRootWindow> window = own->GetRootWindow(index);
        IWindowOSServices* services = window ? window->GetOSServices() : nullptr;
        if (services != nullptr && services->GetNativeHandle() != nullptr) {
            ::SendMessageW(services->GetNativeHandle(), WM_CLOSE, 0, 0);
        }
    }
    own->Shutdown();
    application = nullptr;
}

BOOL MFCFrameworkHost::OnIdle(LONG count)
{
    // FALSE tells the message loop there is no more idle work.
    if (!application || application->IsExitRequested()) {
        return FALSE;
    }
    // More idle calls are asked for only while the application reports work and count is 0 or 1;
    // at count 2 it answers FALSE.
    return application->OnIdle(count == 0) && count < 2 ? TRUE : FALSE;
}

int MFCFrameworkHost::ExitInstance()
{
    return 1;
}

WideString MFCFrameworkHost::GetFolder(int32_t id)
{
    switch (id) {
        case 0: {
            WCHAR path[kModuleFileCharacters] = {};
            const DWORD length = GetModuleFileNameW(m_hInstance, path, kModuleFileCharacters);
            return WithoutLastPart(path, length);
        }
        case 1:
            return WideString(u"::");
        case 2:
        case 3: {
            // Id 2 is the machine's data and 3 the user's local data; company and product
            // subfolders are added and created, each name sanitised.
            WideString folder = SpecialFolder(id == 2 ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
            if (folder.GetLength() == 0) {
                return folder;
            }
            folder += WideString(u"\\") + SanitizeFileName(GetCompanyName());
            EnsureDirectory(folder);
            folder += WideString(u"\\") + SanitizeFileName(GetProductName());
            EnsureDirectory(folder);
            return folder;
        }
        case 4:
            return SpecialFolder(CSIDL_PERSONAL);
        default:
            ORV_THROW_DETAIL(OutOfRange, "Unknown Path ID.");
    }
}

WideString MFCFrameworkHost::GetSplashPath()
{
    // When the file is missing the result is empty, and ShowSplash then shows nothing.
    const WideString path = GetFolder(1) + WideString(u"/Splash.png");
    return FileExists(path) ? path : WideString();
}

void MFCFrameworkHost::ShowSplash()
{
    const WideString path = GetSplashPath();
    if (path.IsEmpty() || splash != nullptr) {
        return;
    }
    // A corrupt or cut-short image loads as nothing: no splash, rather than a splash thread
    // that cannot start and holds the start-up up for its whole wait.
    const RCPtr<LBitmap> image = GetBitmap(path);
    if (!image) {
        return;
    }
    splash = new SplashScreen();
    splash->SetImage(image);
    splash->Start();
    splash->AnimateProgress(0, 100, 8);
}

void MFCFrameworkHost::CloseSplash()
{
    if (splash != nullptr) {
        splash->SetProgress(100);
        DiscardSplash();
    }
}

void MFCFrameworkHost::DiscardSplash()
{
    if (splash != nullptr) {
        splash->Stop();
        delete splash;
        splash = nullptr;
    }
}

void MFCFrameworkHost::ReleaseFrameworkServices()
{
    // The application goes first, because its objects are made from the factory and string table
    // released below.
    TearDownApplication();
    // Its thread paints with GDI+: it ends first.
    DiscardSplash();
    // What GDI+ made (bitmaps and fonts in the caches, the factory's skins) goes before GDI+.
    frameworkStrings = nullptr;
    controlFactory = nullptr;
    if (gdiplusStarted) {
        Gdiplus::GdiplusShutdown(gdiplusToken);
        gdiplusStarted = false;
    }
}

int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show,
                     int32_t languageId)
{
    CWinApp* thread = AfxGetThread();
    // Null when the application object is no MFCFrameworkHost: then only the thread's InitInstance
    // and Run are called.
    auto* host = dynamic_cast<MFCFrameworkHost*>(AfxGetApp());
    LApplicationBaseWin::SetExitCode(0);
    if (AfxWinInit(instance, previous, commandLine, show)) {
        try {
            if (host != nullptr) {
                // -1 takes the low 16 bits of the user's default LCID, its language id.
                host->SetLanguageId(languageId == -1 ? (GetUserDefaultLCID() & 0xFFFF)
                                                     : static_cast<uint32_t>(languageId));
            }
            if (host == nullptr || host->InitApplication()) {
                if (thread != nullptr) {
                    // After a failed InitInstance the exit code stays as InitInstance left it, 1
                    // when OLE did not start.
                    if (!thread->InitInstance()) {
                        if (thread->m_pMainWnd != nullptr) {
                            thread->m_pMainWnd->DestroyWindow();
                        }
                        thread->ExitInstance();
                    } else {
                        thread->Run();
                    }
                }
            }
        } catch (...) {
            // An exception out of the start-up or the loop ends the program in order: the
            // user is told, the windows and the application go, and the exit code says so.
            if (host != nullptr) {
                host->ShowStartupError();
            }
            LApplicationBaseWin::SetExitCode(1);
        }
        if (host != nullptr) {
            // Runs after a normal end, a refused start-up and a caught exception alike.
            host->ReleaseFrameworkServices();
        }
    }
    AfxWinTerm();
    return LApplicationBaseWin::GetExitCode();
}

}  // namespace Orv
