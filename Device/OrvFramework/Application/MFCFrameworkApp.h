#pragma once
// The MFC host of the framework application: the one CWinApp of the process, bound to the
// application class T. Before any application object exists it starts GDI+, creates the control
// factory with the skins and string tables of the program's resources and enforces a single
// instance (a second start raises the first window, hands over its command line and ends); then
// it reads the debug switch, starts OLE and the registry profile; its Run creates T, runs the
// start-up, creates the main window and the control tree, runs the message loop and tears it all
// down. FrameworkWinMain drives it and returns the process exit code.
//
// The work is done by MFCFrameworkHost, which does not depend on T. Hosted mode (inside another
// program's window) is not offered: nothing in this program sets a host window.
//
// Main (UI) thread only.

#include <cstdint>

#include <afxwin.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/FrameworkHost.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/StringT.h"
#include "gdiplus.h"

class SplashScreen;

namespace Orv {

class LControlFactory;
class LStringTable;

class MFCFrameworkHost : public CWinApp, public IFrameworkHost
{
public:
    MFCFrameworkHost();
    ~MFCFrameworkHost() override;

    BOOL InitApplication() override;
    BOOL InitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG count) override;
    int ExitInstance() override;
    // The splash image: "Splash.png" in folder 1 when it exists, else empty. Folder 1 is "::"
    // (the resources), where no file lies, so this program shows no splash.
    virtual WideString GetSplashPath();
    // With a splash image that loads, and no splash yet: the splash shows it and animates its
    // bar from 0 to 100 over 8 seconds. An image that does not load shows nothing.
    virtual void ShowSplash();
    // The bar full, then the splash stopped and deleted.
    virtual void CloseSplash();
    // The splash while it shows; null otherwise.
    SplashScreen* GetSplash() const { return splash; }

    WideString GetCompanyName();
    WideString GetProductName();
    WideString GetProductVersion();
    // "_ControlPanel" and the interface GUID, built on the first call.
    static const char16_t* GetWindowClassName();

    // IFrameworkHost
    HINSTANCE GetHostInstance() override { return m_hInstance; }
    uint32_t GetHostLanguageId() override { return languageId; }
    WideString GetFolder(int32_t id) override;
    CWinApp* GetWinApp() override { return this; }

    void SetLanguageId(uint32_t id) { languageId = id; }
    bool IsFirstInstance() const { return firstInstance; }
    // The start-up error box: the framework string table's "STARTUP_ERROR" and its caption, or
    // the built-in English texts where there is no table or entry.
    void ShowStartupError();
    // The application object while Run runs; null outside it.
    const RCPtr<LApplicationBaseWin>& GetApplication() const { return application; }
    // Called by FrameworkWinMain after the application's InitApplication, Run or ExitInstance
    // are done: GDI+ down, the factory and the string table released.
    void ReleaseFrameworkServices();

protected:
    virtual RCPtr<LApplicationBaseWin> CreateApplication(const RCPtr<LControlFactory>& factory,
                                                         const RCPtr<LStringTable>& strings,
                                                         const WideString& commandLine) = 0;

private:
    bool EnforceSingleInstance();
    // Stops and deletes a splash that is still there, without completing its bar.
    void DiscardSplash();
    // Closes the windows left, shuts the application down and lets it go.
    void TearDownApplication();

    RCPtr<LControlFactory> controlFactory;
    RCPtr<LStringTable> frameworkStrings;
    bool firstInstance = true;
    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    bool gdiplusStarted = false;
    uint32_t languageId = 0;
    RCPtr<LApplicationBaseWin> application;
    SplashScreen* splash = nullptr;  // owned
};

template <class T>
class MFCFrameworkApp : public MFCFrameworkHost
{
protected:
    RCPtr<LApplicationBaseWin> CreateApplication(const RCPtr<LControlFactory>& factory,
                                                 const RCPtr<LStringTable>& strings,
                                                 const WideString& commandLine) override
    {
        return RCPtr<LApplicationBaseWin>(new T(factory, strings, commandLine));
    }
};

// The framework's WinMain: the class library's start-up, the language (-1: the user's), then
// the application object's InitApplication, InitInstance and Run, and the teardown. The process
// exit code: 0 after a normal exit or a hand-over to the first instance, 1 after a failed
// start-up or an exception (which shows the start-up error box), or what the application set.
int FrameworkWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show,
                     int32_t languageId);

}  // namespace Orv
