// The product's skin in a host window on an X display of the test's own (Xvfb, 24-bit): what
// the X server shows is the off-screen rendering of the same skin, pixel for pixel, and real
// input (XTest) reaches the controls.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Application/ControlCreateFunction.h"
#include "Application/FrameworkApp.h"
#include "ApplicationTest/FrameworkTestApp.h"
#include "ControlBase/Control.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/InputPayloads.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "MessagePump.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/NotificationCenter.h"
#include "Registry/MachineRegistry.h"
#include "Renderer/Gdi/GDIRenderContextInfo.h"
#include "Renderer/Gdi/GDIRenderer.h"
#include "Win32Test/Windowing.h"
#include "X11Pixels.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Orv::LControl;
using Orv::PointL;
using Orv::RCPtr;

// The host window's client size and its place on the X screen; CentreOf and the click test add
// kLeft and kTop to turn a control's root position into screen pixels, and OffscreenRendering lays
// out the same size so both pictures line up index for index.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kLeft = 20;
constexpr int kTop = 10;

// The log each Recorder appends to while this is set: SetUp points it at the fixture's log,
// OffscreenRendering nulls it while its second tree lays out and paints, and TearDown nulls it
// again.
std::vector<std::string>* recorded = nullptr;

// Lower-case hexadecimal without prefix or padding; the key and modifier entries in the log are
// compared in this form.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Every class of the skin: a plain control that records its input, draws and relayouts.
class Recorder : public LControl
{
public:
    Recorder(const RCPtr<LControl>& parent, const Orv::WideString& name) : LControl(parent, name) {}

    std::string Name() const { return GetName().ToNarrow().GetText(); }
    // Entries read "name:what", e.g. "buttonSupport:wheel 1"; nothing is kept while recorded is
    // null.
    void Log(const std::string& what) const
    {
        if (recorded != nullptr) {
            recorded->push_back(Name() + ":" + what);
        }
    }
    // Logs button, local point and modifier bits, then passes the press on to the base class so
    // its handling still runs.
    Orv::ORVRESULT OnMouseDown(const RCPtr<Orv::LMouseButtonParam>& b) override
    {
        Log("down " + std::to_string(b->button) + " at " + std::to_string(b->x) + "," +
            std::to_string(b->y) + " mod " + Hex(static_cast<uint32_t>(b->modifiers)));
        return LControl::OnMouseDown(b);
    }
    Orv::ORVRESULT OnMouseWheel(const RCPtr<Orv::LMouseWheelParam>& w) override
    {
        Log("wheel " + std::to_string(w->wheelCode));
        // The wheel is only logged; the base class does not see it.
        return S_OK;
    }
    // Logs the key code in hex; the base handler is not called.
    void OnKey(const RCPtr<Orv::LKeyParam>& key) override { Log("key " + Hex(key->key.code)); }
    Orv::ORVRESULT OnRelayout(const PointL& size) override
    {
        Log("relayout " + std::to_string(size.x) + "x" + std::to_string(size.y));
        return LControl::OnRelayout(size);
    }
    Orv::ORVRESULT Draw(Orv::LRenderer& renderer, const Orv::RectRegion& dirty,
                        Orv::RCPtrArray<LControl>& overlays, bool overlayPass) override
    {
        Log("draw");
        return LControl::Draw(renderer, dirty, overlays, overlayPass);
    }
};

// The create function registered for every class the skins name, so every control built from a
// descriptor is a Recorder.
RCPtr<LControl>& CreateRecorder(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                const RCPtr<Orv::LControlDescriptor>& descriptor)
{
    return Orv::ControlCreateFunction<Recorder>(result, parent, descriptor);
}

// Depth-first walk collecting the class name of the descriptor and of all its sub-descriptors; the
// set drops duplicates, so each class is registered once.
void CollectClasses(const Orv::LControlDescriptor& descriptor, std::set<std::u16string>& into)
{
    into.insert(descriptor.className.GetText());
    for (uint32_t i = 0; i < descriptor.subControls.GetCount(); ++i) {
        CollectClasses(*descriptor.subControls.GetData()[i], into);
    }
}

// Depth-first search in insertion order; returns the first control, the given one included, whose
// narrow name matches, or null when none does.
const LControl* FindNamed(const LControl& control, const char* name)
{
    if (control.GetName().ToNarrow().GetText() == std::string(name)) {
        return &control;
    }
    for (uint32_t i = 0; i < control.GetChildren().GetCount(); ++i) {
        if (const LControl* found = FindNamed(
                *control.GetChildren().GetAt(i, LControl::ChildControlList::kInsertionOrder),
                name)) {
            return found;
        }
    }
    return nullptr;
}

// Counts whole-entry matches only; the tests use it to require that an event arrived exactly once.
int Count(const std::vector<std::string>& log, const std::string& entry)
{
    int count = 0;
    for (const std::string& e : log) {
        count += e == entry ? 1 : 0;
    }
    return count;
}

// One X server for all tests of the suite, started once in SetUpTestSuite; tester is the test's
// own connection to it, used to read pixels and to inject input.
XvfbSuite suite;
Display* tester = nullptr;

class HostWindowX11 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        suite.Start("1280x1024x24");
        tester = suite.Tester();
    }

    static void TearDownTestSuite()
    {
        suite.Stop();
        tester = nullptr;
    }

    void SetUp() override
    {
        // SetUp stops here when the server did not start, with its reason as the message.
        ASSERT_TRUE(suite.Failure().empty()) << "no X server for the test: " << suite.Failure();
        recorded = &log;
        Platform::Registry::MachineRegistry::Instance().Open({});
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        winApp = std::make_unique<CWinApp>(u"Quorvel");
        app = RCPtr<Orv::LFrameworkApp>(new Orv::Test::FrameworkTestApp());
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        app->SetControlFactory(factory);
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        std::set<std::u16string> classes;
        for (uint32_t i = 0; i < factory->GetSkins().GetCount(); ++i) {
            CollectClasses(*factory->GetSkins().GetData()[i], classes);
        }
        // Every class named anywhere in any loaded skin gets CreateRecorder, so the whole tree
        // logs its input, layout and drawing.
        for (const std::u16string& name : classes) {
            factory->RegisterControlCreateFunction(name.c_str(), &CreateRecorder);
        }
        factory->currentSkinIndex = 0;

        host = new Orv::OSWindow();
        ASSERT_TRUE(host->CreateEx(0, nullptr, u"Quorvel", WS_POPUP | WS_VISIBLE, kLeft, kTop,
                                   kWidth, kHeight, nullptr, nullptr));
        handle = host->m_hWnd;
        ASSERT_EQ(host->CreateRenderer(Orv::kRendererGdiPlus), S_OK);
        const RCPtr<Orv::LRootWindow> root = host->GetRootWindow();
        ASSERT_EQ(root->SetRootControlByName(u"mainControl"), S_OK);
        ASSERT_TRUE(root->GetRootControl());
        // Lays the tree out for the full client size before the first paint.
        root->OnClientSizeChanged(PointL{kWidth, kHeight});
        native = static_cast<Window>(Win32Test::GetNativeWindow(handle));
        ASSERT_NE(native, 0u);
        // Activates and focuses the host window so that key events sent through XTest go to it.
        SetActiveWindow(handle);
        SetForegroundWindow(handle);
        ::SetFocus(handle);
        // Flushes the test connection's requests, then runs the message loop with idle passes for
        // 200 ms so the first paint is done before a test reads the window.
        XSync(tester, False);
        Settle();
    }

    void TearDown() override
    {
        // Deletes the host only while the permanent handle map still gives back this object; once
        // the window is destroyed and its object gone, a second delete would free it twice.
        if (CWnd::FromHandlePermanent(handle) == host) {
            delete host;
        }
        host = nullptr;
        // Lets the messages the destruction posted run before the factory and application are
        // released.
        Settle();
        app->SetControlFactory(nullptr);
        factory = nullptr;
        app = nullptr;
        winApp.reset();
        Gdiplus::GdiplusShutdown(gdiplusToken);
        recorded = nullptr;
        // The count covers every LControl, the off-screen tree's included, so a control kept alive
        // past teardown fails the test that made it.
        EXPECT_EQ(LControl::GetLiveCount(), 0);
    }

    // Dispatches messages, with the application's idle pass after each batch, until the
    // condition holds (true) or 5 s pass (false).
    bool PumpUntil(const std::function<bool()>& done)
    {
        // The idle pass runs only while app is set.
        return MessagePump::PumpUntil(done, [this] {
            if (app) {
                app->OnIdle(false);
            }
        });
    }

    // The condition is only the clock, so Settle always waits the full 200 ms and handles whatever
    // arrives in that time.
    void Settle()
    {
        if (tester != nullptr) {
            XSync(tester, False);
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }

    // The same skin, laid out for the same client size, painted into a kept off-screen picture.
    std::vector<uint32_t> OffscreenRendering()
    {
        // A second root window on a GDI renderer of its own, whose context is initialised for the
        // full client size and bound to handle.
        const RCPtr<Orv::LGDIRenderer> renderer(new Orv::LGDIRenderer());
        RCPtr<Orv::LRenderContextInfo> context;
        EXPECT_EQ(renderer->InitRenderContextInfo({0, 0, kWidth, kHeight}, handle, 1, context),
                  S_OK);
        RCPtr<Orv::LRootWindow> window =
            Orv::LRootWindow::Create(RCPtr<Orv::LRenderer>(renderer.Get()), nullptr);
        // Without this the second tree's Recorders would add their relayout and draw entries to
        // the test's log.
        recorded = nullptr;
        EXPECT_EQ(window->SetRootControlByName(u"mainControl"), S_OK);
        window->OnClientSizeChanged(PointL{kWidth, kHeight});
        // The whole client area is invalidated so PaintContext draws every control into the
        // context's front surface.
        window->InvalidateRect(Orv::RectL{0, 0, kWidth, kHeight});
        window->PaintContext(context, Orv::RectL{});
        recorded = &log;
        std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
        auto* gdi = static_cast<Orv::LGDIRenderContextInfo*>(context.Get());
        Gdiplus::GpBitmap* bitmap = gdi->GetFrontSurface()->GetBitmap();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                Gdiplus::ARGB colour = 0;
                Gdiplus::GdipBitmapGetPixel(bitmap, x, y, &colour);
                // The alpha byte is masked off, so only colour takes part in the comparison.
                pixels[static_cast<size_t>(y) * kWidth + x] = colour & 0xFFFFFF;
            }
        }
        // Called before window is released; the live-control count in TearDown includes this
        // tree's controls.
        window->DropBackReferences();
        return pixels;
    }

    std::vector<uint32_t> Shown(int x, int y, int width, int height)
    {
        std::vector<uint32_t> pixels = X11Pixels::Read(tester, native, x, y, width, height);
        EXPECT_FALSE(pixels.empty()) << "the window could not be read";
        // A failed read gives an empty vector, and resizing pads it with zeros to width x height
        // so later indexing stays inside the vector.
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        return pixels;
    }

    static void WritePng(const std::vector<uint32_t>& pixels, const char* path)
    {
        EXPECT_TRUE(X11Pixels::WritePng(pixels, kWidth, kHeight, path));
    }

    // The centre of a control, in screen pixels.
    POINT CentreOf(const char* name)
    {
        const LControl* control = FindNamed(*host->GetRootWindow()->GetRootControl(), name);
        EXPECT_NE(control, nullptr) << name;
        if (control == nullptr) {
            return POINT{0, 0};
        }
        const Orv::PointD at = const_cast<LControl*>(control)->GetPositionInRoot();
        // Root position plus half the size plus the window's screen origin; e.g. a control at
        // 100,40 of 80 x 20 gives 20+100+40, 10+40+10 = 160, 60.
        return POINT{kLeft + static_cast<LONG>(at.x + control->GetRect().width / 2),
                     kTop + static_cast<LONG>(at.y + control->GetRect().height / 2)};
    }

    // XTestFakeKeyEvent takes a keycode, so the keysym goes through the server's current keyboard
    // mapping; XFlush sends the request without waiting for a reply.
    static void Key(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(tester, XKeysymToKeycode(tester, keysym), down ? True : False,
                          CurrentTime);
        XFlush(tester);
    }

    ULONG_PTR gdiplusToken = 0;
    std::unique_ptr<CWinApp> winApp;
    RCPtr<Orv::LFrameworkApp> app;
    RCPtr<Orv::LControlFactory> factory;
    Orv::OSWindow* host = nullptr;
    HWND handle = nullptr;
    Window native = 0;
    std::vector<std::string> log;
};

TEST_F(HostWindowX11, TheShownSkinIsTheOffscreenRenderingPixelForPixel)
{
    const std::vector<uint32_t> shown = Shown(0, 0, kWidth, kHeight);
    // The shown picture is saved before the comparison, so it is there to look at when the test
    // fails.
    WritePng(shown, ORV_SCREENSHOT_FILE);
    const std::vector<uint32_t> expected = OffscreenRendering();
    int differences = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        // Only the first five mismatches are reported, but differences counts every one.
        if (shown[i] != expected[i] && ++differences <= 5) {
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": shown "
                          << Hex(shown[i]) << ", off-screen " << Hex(expected[i]);
        }
    }
    EXPECT_EQ(differences, 0);
    // Not a blank window: the skin has several colours.
    std::set<uint32_t> colours(shown.begin(), shown.end());
    // More than ten distinct colours, so a uniform picture on both sides cannot pass.
    EXPECT_GT(colours.size(), 10u);
}

TEST_F(HostWindowX11, PointerWheelAndKeysFromXTestReachTheControls)
{
    const RCPtr<Orv::LRootWindow> root = host->GetRootWindow();
    const POINT button = CentreOf("buttonSupport");
    // Screen -1 is the current screen; pumping until the root reports buttonSupport as hovered
    // makes the pointer's position known before the click.
    XTestFakeMotionEvent(tester, -1, button.x, button.y, CurrentTime);
    XFlush(tester);
    ASSERT_TRUE(PumpUntil([&] {
        return root->GetHoverControl() &&
               root->GetHoverControl()->GetName() == Orv::WideString(u"buttonSupport");
    }));

    // A click with Ctrl held, at the control's local point.
    log.clear();
    Key(XK_Control_L, true);
    XTestFakeButtonEvent(tester, 1, True, CurrentTime);
    XTestFakeButtonEvent(tester, 1, False, CurrentTime);
    Key(XK_Control_L, false);
    XFlush(tester);
    const LControl* target = FindNamed(*root->GetRootControl(), "buttonSupport");
    const Orv::PointD origin = const_cast<LControl*>(target)->GetPositionInRoot();
    // Local point is screen point minus window origin minus control origin, truncated to int; the
    // test expects modifier value 1 with Ctrl held.
    const std::string click =
        "buttonSupport:down 1 at " + std::to_string(button.x - kLeft - static_cast<int>(origin.x)) +
        "," + std::to_string(button.y - kTop - static_cast<int>(origin.y)) + " mod 1";
    ASSERT_TRUE(PumpUntil([&] { return Count(log, click) == 1; })) << ::testing::PrintToString(log);

    // A wheel notch up over it.
    log.clear();
    // Button 4 is the X wheel-up button; one press and release is one notch, expected as wheel
    // code 1.
    XTestFakeButtonEvent(tester, 4, True, CurrentTime);
    XTestFakeButtonEvent(tester, 4, False, CurrentTime);
    XFlush(tester);
    ASSERT_TRUE(PumpUntil([&] { return Count(log, "buttonSupport:wheel 1") == 1; }))
        << ::testing::PrintToString(log);

    // Shift+A to the focus control: the key word with Shift, then the character 'A'.
    root->SetFocusControl(RCPtr<LControl>(const_cast<LControl*>(target)));
    log.clear();
    Key(XK_Shift_L, true);
    Key(XK_a, true);
    Key(XK_a, false);
    Key(XK_Shift_L, false);
    // Waits for the first entry of the keystroke, then requires the second to have arrived exactly
    // once as well.
    ASSERT_TRUE(PumpUntil([&] { return Count(log, "buttonSupport:key 2000041") == 1; }))
        << ::testing::PrintToString(log);
    EXPECT_EQ(Count(log, "buttonSupport:key 22410000"), 1) << ::testing::PrintToString(log);
}

TEST_F(HostWindowX11, AnUncoveredAreaIsPresentedFromTheKeptSurfaceWithoutDrawing)
{
    const std::vector<uint32_t> before = Shown(100, 60, 200, 150);
    // Override-redirect makes the server map the window itself, without the window manager, over
    // the 200 x 150 area at client point 100,60.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window cover =
        XCreateWindow(tester, DefaultRootWindow(tester), kLeft + 100, kTop + 60, 200, 150, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(tester, cover);
    XSync(tester, False);
    Settle();
    // Cleared after the cover has been shown, so only what happens on uncovering counts.
    log.clear();
    XUnmapWindow(tester, cover);
    XDestroyWindow(tester, cover);
    XSync(tester, False);
    Settle();
    // No root draw together with identical pixels means the uncovered area came back from the kept
    // surface.
    EXPECT_EQ(Count(log, "mainControl:draw"), 0) << "no control is drawn for an uncovered area";
    EXPECT_EQ(Shown(100, 60, 200, 150), before);
}

TEST_F(HostWindowX11, TheWindowManagersCloseAsksTheApplication)
{
    const RCPtr<Orv::LNotificationCenter> center = GetApplicationNotificationCenter();
    ASSERT_TRUE(center);
    // The ClientMessage a window manager sends to close a window: WM_PROTOCOLS, with
    // WM_DELETE_WINDOW in the first data word and a timestamp in the second.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = native;
    close.xclient.message_type = XInternAtom(tester, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(tester, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created native, the host's own
    // connection.
    XSendEvent(tester, native, False, NoEventMask, &close);
    XFlush(tester);
    // Without the application's idle pass, so that the queued request stays to be seen.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Drains all pending messages, then sleeps 5 ms, until a request is queued or 5 s pass.
    while (center->GetQueuedCount() == 0 && std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(center->GetQueuedCount(), 1);
    EXPECT_TRUE(IsWindow(handle)) << "the window stays until the application decides";
    // Drops the queued request so it does not carry over into later tests.
    center->ClearQueue();
}

TEST_F(HostWindowX11, AnXResizeRelayoutsAndRepaintsOnce)
{
    log.clear();
    // The resize goes through the X server, as a window manager's would, not through Win32.
    XResizeWindow(tester, native, 900, 700);
    XSync(tester, False);
    // Waits for the first repaint, then settles 200 ms more so that a second relayout or draw
    // would be counted.
    ASSERT_TRUE(PumpUntil([&] { return Count(log, "mainControl:draw") > 0; }));
    Settle();
    EXPECT_EQ(Count(log, "mainControl:relayout 900x700"), 1) << ::testing::PrintToString(log);
    EXPECT_EQ(Count(log, "mainControl:draw"), 1) << ::testing::PrintToString(log);
}

}  // namespace
