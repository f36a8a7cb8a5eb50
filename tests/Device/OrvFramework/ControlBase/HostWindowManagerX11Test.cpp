// The product's skin in a host window under a real window manager (openbox, on an Xvfb server
// of the test's own): a size the manager gives the window lays the tree out as the program's own
// sizing to that size does; the manager keeps the window within the size limits the skin
// publishes (WM_NORMAL_HINTS); and a new skin publishes its limits without waiting for a resize.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <windows.h>

#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "ControlTestSupport.h"
#include "MessagePump.h"
#include "OpenboxServer.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/Windowing.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Orv::RCPtr;

OpenboxServer managed;
Display* viewer = nullptr;
std::string managedFailure;

// The skins' smallest client sizes (their main control's minimum).
constexpr int kDefaultLeast[2] = {480, 400};
constexpr int kLargeLeast[2] = {800, 667};

// Every control of a tree by its path of names: where it is in the window and its size.
using Placements = std::map<std::string, std::string>;

void Collect(Orv::LControl& control, const std::string& path, Placements& out)
{
    const Orv::PointD origin = control.GetPositionInRoot();
    const Orv::RectD& rect = control.GetRect();
    out[path] = std::to_string(origin.x) + "," + std::to_string(origin.y) + " " +
                std::to_string(rect.width) + "x" + std::to_string(rect.height);
    for (uint32_t index = 0; index < control.GetChildren().GetCount(); ++index) {
        const RCPtr<Orv::LControl> child = control.GetChildren().GetAt(index, 0);
        Collect(*child, path + "/" + Orv::WideString(child->GetName()).ToNarrow().GetText(), out);
    }
}

class HostWindowManagerX11 : public ControlTest::ControlFixture
{
protected:
    static void SetUpTestSuite()
    {
        if (!managed.Start(&managedFailure, "1280x1024x24")) {
            return;
        }
        viewer = managed.Tester();
        if (!Win32Test::UseDisplay(managed.Name().c_str())) {
            managedFailure = "the display did not open for the windowing layer";
        }
    }

    static void TearDownTestSuite()
    {
        viewer = nullptr;
        managed.Stop();
    }

    void SetUp() override
    {
        // scripts/setup installs Xvfb and openbox: without them every test here fails.
        ASSERT_TRUE(managedFailure.empty()) << "no managed X display: " << managedFailure;
        Platform::Registry::MachineRegistry::Instance().Open({});
        ControlFixture::SetUp();
        winApp = std::make_unique<CWinApp>(u"Quorvel");
        LoadProductSkinAsBaseControls();
        factory->currentSkinIndex = 0;
        host = new Orv::OSWindow();
        ASSERT_TRUE(host->CreateEx(0, nullptr, u"managed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30,
                                   600, 480, nullptr, nullptr));
        handle = host->m_hWnd;
        ASSERT_EQ(host->CreateRenderer(Orv::kRendererGdiPlus), S_OK);
        native = static_cast<Window>(Win32Test::GetNativeWindow(handle));
        ASSERT_NE(native, 0u);
        root = host->GetRootWindow();
        ASSERT_EQ(root->SetRootControlByName(u"mainControl"), S_OK);
        ASSERT_TRUE(root->GetRootControl());
        ASSERT_TRUE(PumpUntil([&] { return Viewable() && Framed(); }));
    }

    void TearDown() override
    {
        root = nullptr;
        if (CWnd::FromHandlePermanent(handle) == host) {
            delete host;
        }
        host = nullptr;
        MessagePump::PumpUntil([] { return true; }, [] {});
        winApp.reset();
        ControlFixture::TearDown();
    }

    static bool PumpUntil(const std::function<bool()>& done)
    {
        return MessagePump::PumpUntil(done, [] { XSync(viewer, False); });
    }

    bool Viewable() const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(viewer, native, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }

    // The manager has framed it once it says how thick the frame is.
    bool Framed() const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool framed =
            XGetWindowProperty(viewer, native, XInternAtom(viewer, "_NET_FRAME_EXTENTS", False), 0,
                               4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            count == 4;
        if (data != nullptr) {
            XFree(data);
        }
        return framed;
    }

    // The client area as the X server and the program both see it, once they agree on it.
    bool ClientIs(int width, int height) const
    {
        XWindowAttributes attributes{};
        RECT client{};
        const RCPtr<Orv::LControl> control = root->GetRootControl();
        return XGetWindowAttributes(viewer, native, &attributes) != 0 &&
               attributes.width == width && attributes.height == height &&
               GetClientRect(handle, &client) && client.right == width && client.bottom == height &&
               control && std::lround(control->GetRect().width) == width &&
               std::lround(control->GetRect().height) == height;
    }

    // The manager sizes the window, as a pager asks it to (it carries such a request out itself,
    // within the window's hints).
    void ManagerSizes(int width, int height) const
    {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = native;
        message.xclient.message_type = XInternAtom(viewer, "_NET_MOVERESIZE_WINDOW", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);
        message.xclient.data.l[3] = width;
        message.xclient.data.l[4] = height;
        XSendEvent(viewer, DefaultRootWindow(viewer), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
        XSync(viewer, False);
    }

    void ProgramSizes(int width, int height) const
    {
        Orv::PointL origin{0, 0};
        host->ClientToScreen(origin, Orv::PointL{0, 0});
        ASSERT_EQ(host->SetClientRect(Orv::RectL{origin.x, origin.y, width, height}), S_OK);
    }

    Placements Tree() const
    {
        Placements out;
        Collect(*root->GetRootControl(), "mainControl", out);
        return out;
    }

    // The minimum and maximum client size the window manager reads (0 where none is given).
    void Hints(int least[2], int most[2]) const
    {
        XSync(viewer, False);
        XSizeHints hints{};
        long supplied = 0;
        least[0] = least[1] = most[0] = most[1] = 0;
        if (XGetWMNormalHints(viewer, native, &hints, &supplied) == 0) {
            return;
        }
        if ((hints.flags & PMinSize) != 0) {
            least[0] = hints.min_width;
            least[1] = hints.min_height;
        }
        if ((hints.flags & PMaxSize) != 0) {
            most[0] = hints.max_width;
            most[1] = hints.max_height;
        }
    }

    bool LeastIs(const int expected[2]) const
    {
        int least[2];
        int most[2];
        Hints(least, most);
        return least[0] == expected[0] && least[1] == expected[1];
    }

    std::unique_ptr<CWinApp> winApp;
    Orv::OSWindow* host = nullptr;
    HWND handle = nullptr;
    Window native = 0;
    RCPtr<Orv::LRootWindow> root;
};

// Sized by the manager to W x H, every control is where the program's own sizing to W x H puts
// it; asked below the skin's minimum, the manager stops at it.
TEST_F(HostWindowManagerX11, TheManagersSizeLaysTheTreeOutAsTheProgramsOwn)
{
    EXPECT_TRUE(PumpUntil([&] { return LeastIs(kDefaultLeast); })) << "the skin's minimum";
    struct Case
    {
        int width, height;  // asked of the manager
        int expectWidth, expectHeight;
    };
    const Case cases[] = {{640, 480, 640, 480},
                          {500, 420, 500, 420},
                          {300, 250, kDefaultLeast[0], kDefaultLeast[1]},
                          {200, 700, kDefaultLeast[0], 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ManagerSizes(c.width, c.height);
        ASSERT_TRUE(PumpUntil([&] { return ClientIs(c.expectWidth, c.expectHeight); }));
        const Placements byManager = Tree();
        ASSERT_GT(byManager.size(), 20u);

        ProgramSizes(c.expectWidth + 37, c.expectHeight + 23);
        ASSERT_TRUE(PumpUntil([&] { return ClientIs(c.expectWidth + 37, c.expectHeight + 23); }));
        ASSERT_NE(Tree(), byManager) << "another size places some control elsewhere";
        ProgramSizes(c.expectWidth, c.expectHeight);
        ASSERT_TRUE(PumpUntil([&] { return ClientIs(c.expectWidth, c.expectHeight); }));
        EXPECT_EQ(Tree(), byManager);
    }
}

// A new skin's limits reach the manager at once, while the window keeps its size where it lies
// within them; where it does not, the window is sized into them as any program sizing is.
TEST_F(HostWindowManagerX11, ANewSkinPublishesItsLimitsWithoutAResize)
{
    ProgramSizes(900, 700);
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(900, 700); }));
    ASSERT_TRUE(PumpUntil([&] { return LeastIs(kDefaultLeast); }));

    ASSERT_EQ(application->SetSkin(1), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return LeastIs(kLargeLeast); })) << "the large skin's minimum";
    EXPECT_TRUE(ClientIs(900, 700)) << "no resize";
    ManagerSizes(500, 420);
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(kLargeLeast[0], kLargeLeast[1]); }))
        << "the manager keeps to the new minimum";

    ASSERT_EQ(application->SetSkin(0), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return LeastIs(kDefaultLeast); }));
    ProgramSizes(600, 450);
    ASSERT_TRUE(PumpUntil([&] { return ClientIs(600, 450); }));
    ASSERT_EQ(application->SetSkin(1), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return ClientIs(kLargeLeast[0], kLargeLeast[1]); }))
        << "grown into the large skin's minimum";
    EXPECT_TRUE(LeastIs(kLargeLeast));
}

}  // namespace
