#pragma once
// LApplication: the control panel's application class. It holds the one device parameter engine,
// created and initialised at start-up; the panels reach it through GetRootModuleEngine. Its
// settings files, version text and main control's name are the product's; the remaining answers
// of the product (the renderer switch, its cursors and folders, its control classes, the skin by
// screen resolution) are added here as their subsystems arrive.

#include "Application/ApplicationBaseWin.h"
#include "RootModuleEngine.h"

class LApplication : public Orv::LApplicationBase<LApplication>
{
public:
    explicit LApplication(const Orv::RCPtr<Orv::LControlFactory>& factory = nullptr,
                          const Orv::RCPtr<Orv::LStringTable>& frameworkStrings = nullptr,
                          const Orv::WideString& commandLine = Orv::WideString());
    // Releases the engine, which disconnects the device and lets the client library go.
    ~LApplication() override;

    // "1_0_0".
    Orv::WideString GetSettingsVersion() override;
    // "mainControl".
    Orv::WideString GetMainControlName() override;
    // 0 "AppSettings.ini" (machine-wide), 1 "UserSettings.ini" (the user's), opened on first use
    // through the settings store; 0 for any other id and while a file cannot be opened.
    int32_t GetSettingsFile(int32_t fileId) override;
    // "RendererType" of the application settings (GDI+ when missing), read once.
    int32_t GetRendererType() override;
    // Creates the engine and initialises it with first id 0 (its result is not needed: without
    // library the engine still serves the defaults), after the framework's start-up. Its result.
    Orv::ORVRESULT RunApplicationStartup() override;
    bool CanExit() override;
    Orv::RCPtr<LRootModuleEngine> GetRootModuleEngine() const { return engine; }

private:
    Orv::RCPtr<LRootModuleEngine> engine;
    int32_t applicationSettings = 0;
    int32_t userSettings = 0;
};

// The engine of the process's application; null before start-up created it.
Orv::RCPtr<LRootModuleEngine> GetRootModuleEngine();
