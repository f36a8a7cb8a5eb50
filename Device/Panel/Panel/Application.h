#pragma once
// LApplication: the control panel's application class. It gives the framework the product's
// answers: the settings version, the main control's name, the two settings files and their
// folders, the renderer choice with its command-line switch, two extra cursors and the exit
// check; and it runs the product's start-up: the control panel's control classes, the device
// parameter engine, the skin chosen by screen resolution.
//
// Lifetime: the host's Run creates the one instance and releases it at the end of Run; the
// engine goes first (it disconnects the device and lets the client library go), then the
// Windows layer. The settings files open on first use and stay open. UI thread only.

#include "Application/ApplicationBaseWin.h"
#include "RootModuleEngine.h"
#include "UI/Common/PanelHost.h"

class LApplication : public Orv::LApplicationBase<LApplication>, public Orv::IPanelHost
{
public:
    explicit LApplication(const Orv::RCPtr<Orv::LControlFactory>& factory = nullptr,
                          const Orv::RCPtr<Orv::LStringTable>& frameworkStrings = nullptr,
                          const Orv::WideString& commandLine = Orv::WideString());
    ~LApplication() override;

    // "renderer_gdi" after "-" or "/", in any letter case, stores renderer type 1. 0.
    int32_t ParseCommandLine(const Orv::WideString& text) override;
    // "1_0_0".
    Orv::WideString GetSettingsVersion() override;
    // "mainControl".
    Orv::WideString GetMainControlName() override;
    // Cursor resources 102 and 103 for the two drop cursors, none for the split, rotate and
    // magnifier names (each matched by identity with the framework's own name text); the Windows
    // layer's answer otherwise.
    HCURSOR GetCursor(const Orv::WideString& name) override;
    // 2 and 3: the machine-wide and the user's application data, below the company and the
    // interface GUID (created when missing); the Windows layer's answer for the other ids.
    Orv::WideString GetFolder(int32_t id) override;
    // 0 "AppSettings.ini" (folder 2), 1 "UserSettings.ini" (folder 3), opened on first use
    // through the settings store; 0 for any other id and while a file cannot be opened (the
    // next call tries again).
    int32_t GetSettingsFile(int32_t fileId) override;
    // "RendererType" of the application settings (GDI+ when missing), read once per process.
    // GDI+ and OpenGL draw; any other stored type (Direct3D 9 draws nothing) is answered as
    // GDI+, with a debug line.
    int32_t GetRendererType() override;
    // The framework's start-up; then, when it worked, the control panel's classes and the
    // engine (initialised with first id 0); in every case the skin by screen resolution when
    // there are exactly two. The framework start-up's result.
    Orv::ORVRESULT RunApplicationStartup() override;
    // The main control's answer when it is the first window's root control; otherwise yes.
    bool CanExit() override;

    // Stores "RendererType" in the application settings; the cached type stays. Whether the
    // store took it.
    bool SetRendererType(int32_t type);
    // The panels' engine (IPanelHost): the application registers itself as their host while it
    // exists.
    Orv::RCPtr<LRootModuleEngine> GetRootModuleEngine() const override { return engine; }

    // The process-wide cached renderer type goes back to unread (-1): for tests that run more
    // than one application in a process.
    static void ForgetRendererType();

private:
    Orv::RCPtr<LRootModuleEngine> engine;
    int32_t applicationSettings = 0;
    int32_t userSettings = 0;
    // A file that could not be opened is tried again at each use; it is said once.
    bool toldUnread[2] = {false, false};
};
