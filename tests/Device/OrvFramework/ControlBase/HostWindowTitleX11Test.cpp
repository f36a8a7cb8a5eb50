// The title an X window manager shows for the program's window, on an X display of the test's own
// (Xvfb): the product skin's root control names the window once the skin is applied, and its
// text, set again, renames it. Both title properties are read: _NET_WM_NAME (UTF-8) and WM_NAME.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <windows.h>

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "MessagePump.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/Windowing.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Orv::RCPtr;

XvfbSuite titleSuite;
Display* viewer = nullptr;

class HostWindowTitleX11 : public ControlTest::ControlFixture
{
protected:
    static void SetUpTestSuite()
    {
        titleSuite.Start("800x600x24");
        viewer = titleSuite.Tester();
    }

    static void TearDownTestSuite()
    {
        titleSuite.Stop();
        viewer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(titleSuite.Failure().empty())
            << "no X server for the test: " << titleSuite.Failure();
        Platform::Registry::MachineRegistry::Instance().Open({});
        ControlFixture::SetUp();
        winApp = std::make_unique<CWinApp>(u"Quorvel");
        LoadProductSkinAsBaseControls();
        factory->currentSkinIndex = 0;
        host = new Orv::OSWindow();
        // The title the program gives at creation, before any control exists.
        ASSERT_TRUE(host->CreateEx(0, nullptr, u"Created", WS_POPUP | WS_VISIBLE, 10, 10, 480, 400,
                                   nullptr, nullptr));
        handle = host->m_hWnd;
        ASSERT_EQ(host->CreateRenderer(Orv::kRendererGdiPlus), S_OK);
        native = static_cast<Window>(Win32Test::GetNativeWindow(handle));
        ASSERT_NE(native, 0u);
    }

    void TearDown() override
    {
        if (CWnd::FromHandlePermanent(handle) == host) {
            delete host;
        }
        host = nullptr;
        MessagePump::PumpUntil([] { return true; }, [] {});
        winApp.reset();
        ControlFixture::TearDown();
    }

    // What the window manager reads: the UTF-8 title and the legacy one.
    std::string NetWmName() const
    {
        XSync(viewer, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(
            viewer, native, XInternAtom(viewer, "_NET_WM_NAME", False), 0, 256, False,
            XInternAtom(viewer, "UTF8_STRING", False), &type, &format, &count, &after, &data);
        std::string text = status == Success && data != nullptr
                               ? std::string(reinterpret_cast<char*>(data), count)
                               : std::string("<none>");
        if (data != nullptr) {
            XFree(data);
        }
        return text;
    }
    std::string WmName() const
    {
        XSync(viewer, False);
        XTextProperty name{};
        if (!XGetWMName(viewer, native, &name) || name.value == nullptr) {
            return "<none>";
        }
        std::string text(reinterpret_cast<char*>(name.value), name.nitems);
        XFree(name.value);
        return text;
    }

    // The UTF-8 title once it reads `expected`, or whatever it reads after 5 s of the window's
    // messages: the host talks to the X server over a connection of its own.
    std::string NetWmNameOnceItIs(const std::string& expected) const
    {
        std::string seen;
        MessagePump::PumpUntil(
            [&] {
                seen = NetWmName();
                return seen == expected;
            },
            [] {});
        return seen;
    }

    std::unique_ptr<CWinApp> winApp;
    Orv::OSWindow* host = nullptr;
    HWND handle = nullptr;
    Window native = 0;
};

TEST_F(HostWindowTitleX11, TheRootControlNamesTheWindowAndItsTextRenamesIt)
{
    ASSERT_EQ(NetWmNameOnceItIs("Created"), "Created");
    const RCPtr<Orv::LRootWindow> root = host->GetRootWindow();
    ASSERT_EQ(root->SetRootControlByName(u"mainControl"), S_OK);
    const RCPtr<Orv::LControl> main = root->GetRootControl();
    ASSERT_TRUE(main);
    // The product's root control carries the name the window has always shown.
    EXPECT_EQ(main->GetText(), Orv::WideString(u"Tervolt"));
    EXPECT_EQ(NetWmNameOnceItIs("Tervolt"), "Tervolt");
    EXPECT_EQ(WmName(), "Tervolt");

    ASSERT_EQ(main->SetText(Orv::WideString(u"Quorvel \u00e9\u2713")), S_OK);
    EXPECT_EQ(NetWmNameOnceItIs("Quorvel \xc3\xa9\xe2\x9c\x93"), "Quorvel \xc3\xa9\xe2\x9c\x93");
    // The legacy property holds what Latin-1 can say of it.
    EXPECT_EQ(WmName().rfind("Quorvel ", 0), 0u) << WmName();

    ASSERT_EQ(main->SetText(Orv::WideString(u"Tervolt")), S_OK);
    EXPECT_EQ(NetWmNameOnceItIs("Tervolt"), "Tervolt");
    EXPECT_EQ(WmName(), "Tervolt");
}

}  // namespace
