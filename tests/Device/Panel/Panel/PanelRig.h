#pragma once
// The control panel's headless rig: a machine root of the test's own with a registry the test
// writes, the Ulvane stand-in's world (beside the test program), the fixture skin and strings in a
// factory, the real LApplication with its start-up (control classes, engine), and a root window on
// recording OS services holding one of the fixture's main controls. Engine cycles count on the
// virtual sleep clock; the idle pass delivers what the engine posts.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Application.h"
#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "Controls/ComboBox.h"
#include "EngineTestClient.h"
#include "EngineTestSupport.h"
#include "RootWindowSupport.h"
#include "UI/Common/MainControl.h"
#include "UI/DeviceView.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/SleepClock.h"
#include "gdiplus.h"

namespace PanelTest {

using Orv::LControl;
using Orv::RCPtr;

inline std::string Narrow(const Orv::WideString& text)
{
    return text.ToNarrow().GetText();
}

inline std::string ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(ORV_PANEL_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The registry's driver key under the 32-bit view (where the 32-bit panel reads it) and any
// further lines; the text of a .reg file.
inline std::string DriverKeyLines(const std::string& values)
{
    return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Tervolt\\Audio\\Drivers\\"
           "{6242F6B0-04E7-497F-AE8D-287E12D19420}]\n" +
           values + "\n";
}

class PanelRig : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.IsReady());
        Win32Test::UseVirtualSleepClock(
            [](DWORD, uint64_t) { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        Win32Test::SetMessageBoxRecorder(&boxes);
        WriteRegistry("");
    }

    void TearDown() override
    {
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        LApplication::ForgetRendererType();
        Win32Test::SetMessageBoxRecorder(nullptr);
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::ResetSleepClock();
        ControlTest::ExpectNothingAlive();
    }

    // The machine registry of the test: the lines after the header.
    void WriteRegistry(const std::string& lines)
    {
        const std::filesystem::path file = root.Path() / "panel.reg";
        std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n" << lines;
        ASSERT_EQ(root.LoadRegistry(file), "");
    }

    // The fixture skin and strings in a new factory, and the application on it, started.
    void StartApplication()
    {
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        const std::string skin = ReadFixture("panel-skin.xml");
        ASSERT_FALSE(skin.empty());
        ASSERT_EQ(factory->ParseXml(skin.data(), skin.size()), 0)
            << Narrow(factory->GetLastErrorText());
        const std::string strings = std::string(ORV_PANEL_FIXTURES) + "/panel-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
        application = RCPtr<LApplication>(new LApplication(factory));
        client = EngineTestClient::Listen();
        ASSERT_EQ(application->RunApplicationStartup(), 0);
        ASSERT_TRUE(application->GetRootModuleEngine());
    }

    // The fixture's main control of that name in a window of the skin's size.
    void Open(const char16_t* name = u"mainControl")
    {
        services.client = Orv::PointL{480, 400};
        window = Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(), &services);
        application->AddRootWindow(window);
        ASSERT_EQ(window->SetRootControlByName(Orv::WideString(name)), S_OK);
        window->OnClientSizeChanged(services.client);
        main = Orv::DynamicRCPtrCast<Orv::LMainControl>(window->GetRootControl());
        ASSERT_TRUE(main);
    }

    void CloseWindow()
    {
        main = nullptr;
        if (window) {
            application->RemoveRootWindow(window);
            window->DropBackReferences();
            window = nullptr;
        }
    }

    RCPtr<Orv::LDeviceView> View() const
    {
        return Orv::DynamicRCPtrCast<Orv::LDeviceView>(main->GetDeviceView());
    }

    std::string TextOf(const RCPtr<LControl>& control) const
    {
        return control ? Narrow(control->GetText()) : std::string("<none>");
    }

    // Idle passes until the condition holds (wall-clock limit: the engine's threads are real).
    bool IdleUntil(const std::function<bool()>& condition)
    {
        return ::IdleUntil(*application, condition);
    }

    // The engine is connected to the device.
    bool WaitForConnection()
    {
        return IdleUntil([this] {
            return application->GetRootModuleEngine()->GetConnectionState() ==
                   LRootModuleEngine::kConnected;
        });
    }

    // The device is connected, the library reports that it communicates (the driver-interface
    // process reaches the driver), and the panel has seen it.
    void ConnectDevice(const char* name = "Desk", const char16_t* mainName = u"mainControl")
    {
        world.AddDevice(name);
        StartApplication();
        Open(mainName);
        ASSERT_TRUE(WaitForConnection());
        ASSERT_TRUE(
            IdleUntil([this] { return TextOf(View()->GetAttachedStateControl()) == "Attached"; }));
    }

    MachineRootFolder root;
    UlvaneWorld world;
    ULONG_PTR gdiplusToken = 0;
    Win32Test::MessageBoxRecorder boxes;
    RCPtr<Orv::LControlFactory> factory;
    RCPtr<LApplication> application;
    RCPtr<EngineTestClient> client;
    RootWindowTest::RecordingServices services;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LMainControl> main;
};

}  // namespace PanelTest
