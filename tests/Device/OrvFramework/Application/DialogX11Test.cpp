// A dialog run modally by a test application on an X display of the test's own (Xvfb): the
// dialog's window shows what the dialog draws, and the window manager's delete request (what
// its close box sends) ends the run with 2 and takes the window away.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <gdiplus.h>
#include <windows.h>

#include "Application/ApplicationBaseWin.h"
#include "Application/ControlCreateFunction.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/RootWindow.h"
#include "ControlBase/WindowOSServices.h"
#include "DialogTestSupport.h"
#include "Registry/MachineRegistry.h"
#include "Renderer/Renderer.h"
#include "SkinTestSupport.h"
#include "TestApplication.h"
#include "VersionBlock.h"
#include "Win32Test/VersionInfo.h"
#include "Win32Test/Windowing.h"
#include "X11Pixels.h"
#include "XvfbSuite.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using DialogTest::DialogListener;
using DialogTest::TestDialog;
using Orv::RCPtr;
using Orv::WideString;

// The dialog's size, also the rectangle read back from its X window.
constexpr int kWidth = 240;
constexpr int kHeight = 160;
// Byte for byte the three components passed to ColorT in DrawContentHook, as 0xRRGGBB with no
// alpha byte.
constexpr uint32_t kFill = 0x2A7FD4;  // what the dialog paints, as X reads it back

// A dialog that fills its box with one colour.
class PaintedDialog : public TestDialog
{
public:
    PaintedDialog(const RCPtr<Orv::LControl>& parent, const WideString& name)
        : TestDialog(parent, name)
    {
    }

    // Fills from 0,0 to the dialog's width and height, in the dialog's own coordinates, so the
    // fill covers the client area read back; the double size is truncated to int32.
    void DrawContentHook(Orv::LRenderer& renderer) override
    {
        const Orv::RectD& box = GetRect();
        renderer.FillRect(
            Orv::RectL{0, 0, static_cast<int32_t>(box.width), static_cast<int32_t>(box.height)},
            Orv::ColorT(0x2A / 255.0f, 0x7F / 255.0f, 0xD4 / 255.0f, 1.0f), false);
    }
};

const char kSkin[] = R"(<Skins>
  <Skin Name="default">
    <SubControl Class="Framework.Panel" Name="mainControl"/>
    <SubControl Class="Test.PaintedDialog" Name="dialogControl"/>
  </Skin>
</Skins>)";

// One X server for every test in the file, started in SetUpTestSuite with a 1280x1024 depth-24
// screen; a start failure is kept and reported by each test's SetUp, so the tests fail rather than
// skip.
XvfbSuite suite;

class DialogX11 : public testing::Test
{
protected:
    static void SetUpTestSuite() { suite.Start("1280x1024x24"); }
    static void TearDownTestSuite() { suite.Stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(suite.Failure().empty()) << "no X server for the test: " << suite.Failure();
        Platform::Registry::MachineRegistry::Instance().Open({});
        Win32Test::SetVersionBlock(VersionTest::Block({VersionTest::Translation{
            0x0409, 0x04B0, {{u"CompanyName", u"Tervolt"}, {u"ProductName", u"Quorvel"}}}}));
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr), Gdiplus::Ok);
        factory = RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(SkinTest::ParseSkin(*factory, kSkin), S_OK);
        ASSERT_EQ(factory->RegisterControlCreateFunction(
                      u"Test.PaintedDialog", &Orv::ControlCreateFunction<PaintedDialog>),
                  S_OK);
        // Only the main control's layout is set; the dialog is placed by SetRect below, at 60,50
        // with size kWidth by kHeight, matching the rectangle Shown reads.
        auto& layout = static_cast<Orv::LayoutValues&>(
            *factory->FindSubControlDescriptor(u"mainControl")->layout);
        layout.xPosition.abs = 40;
        layout.yPosition.abs = 40;
        layout.xSize.abs = 600;
        layout.ySize.abs = 400;
        application = RCPtr<Orv::Test::TestApplication>(
            new Orv::Test::TestApplication(factory, nullptr, WideString(u"q.exe")));
        ASSERT_EQ(application->RunApplicationStartup(), S_OK);
        ASSERT_EQ(application->CreateMainWindow(Orv::kRendererGdiPlus), S_OK);
        dialog = RCPtr<TestDialog>(
            dynamic_cast<TestDialog*>(application->CreateControl(u"dialogControl").Get()));
        ASSERT_TRUE(dialog);
        dialog->SetRect(Orv::PointD{60, 50}, Orv::PointD{kWidth, kHeight});
        listener = RCPtr<DialogListener>(new DialogListener());
        listener->Listen(dialog);
    }

    // Releases in reverse order and clears onIdle before shutdown; the live count must be 0, so
    // the listener and dialog references are dropped first.
    void TearDown() override
    {
        if (listener) {
            listener->UnregisterAll();
        }
        listener = nullptr;
        dialog = nullptr;
        if (application) {
            application->onIdle = nullptr;
            Orv::Test::CloseWindowsAndShutDown(*application);
        }
        application = nullptr;
        Orv::Test::DrainMessages();
        factory = nullptr;
        Gdiplus::GdiplusShutdown(gdiplusToken);
        Win32Test::ResetVersionBlock();
        EXPECT_EQ(Orv::LControl::GetLiveCount(), 0);
    }

    // The window's pixels as the X server holds them; empty when it cannot be read.
    static std::vector<uint32_t> Shown(Window native)
    {
        // Reads through the suite's own tester connection, not the application's, from the
        // window's top-left corner over kWidth by kHeight.
        return X11Pixels::Read(suite.Tester(), native, 0, 0, kWidth, kHeight);
    }

    static void WritePng(const std::vector<uint32_t>& pixels, const char* path)
    {
        EXPECT_TRUE(X11Pixels::WritePng(pixels, kWidth, kHeight, path));
    }

    // What a window manager sends when the user clicks the window's close box.
    static void RequestDelete(Window native)
    {
        Display* tester = suite.Tester();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = native;
        event.xclient.message_type = XInternAtom(tester, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(tester, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(tester, native, False, NoEventMask, &event);
        // Flushed at once because the tester connection queues requests otherwise, and the
        // application waits for the event on the other side.
        XFlush(tester);
    }

    ULONG_PTR gdiplusToken = 0;
    RCPtr<Orv::LControlFactory> factory;
    RCPtr<Orv::Test::TestApplication> application;
    RCPtr<TestDialog> dialog;
    RCPtr<DialogListener> listener;
};

TEST_F(DialogX11, TheShownDialogClosesWithTwoOnTheWindowManagersDeleteRequest)
{
    // Wall-clock limit: if the fill never shows within 10 seconds, the run is ended with -99 and
    // the size check below fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HWND handle = nullptr;
    std::vector<uint32_t> shown;
    bool requested = false;
    application->busy = true;  // keeps the modal loop idling while the test waits for X
    // Each idle pass waits for the dialog's root window and records its handle. Until the request
    // is sent, it reads the window's pixels and sends the delete request once the centre pixel
    // shows the fill; after that it only waits for the run to end.
    application->onIdle = [&] {
        if (application->GetRootWindowCount() != 2) {
            return;
        }
        Orv::IWindowOSServices* services = application->GetRootWindow(1)->GetOSServices();
        handle = services->GetNativeHandle();
        if (std::chrono::steady_clock::now() > deadline) {
            services->EndModal(-99);
            return;
        }
        if (requested) {
            return;
        }
        const auto native = static_cast<Window>(Win32Test::GetNativeWindow(handle));
        shown = Shown(native);
        // Row kHeight/2 times the row width plus the middle column: 80 * 240 + 120 = 19320.
        const size_t centre = static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2;
        if (!shown.empty() && shown[centre] == kFill) {
            requested = true;
            RequestDelete(native);
        }
    };
    const Orv::ORVRESULT result = application->RunModalRootWindow(dialog, true);
    application->onIdle = nullptr;
    application->busy = false;

    // 240 * 160 = 38400 pixels; an empty or never-read buffer fails here before the fill count.
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth) * kHeight) << "the dialog never showed";
    WritePng(shown, ORV_SCREENSHOT_FILE);
    int filled = 0;
    for (const uint32_t pixel : shown) {
        filled += pixel == kFill ? 1 : 0;
    }
    // Every pixel, not just the centre that triggered the request, must show the fill.
    EXPECT_EQ(filled, kWidth * kHeight) << "the whole client area shows the dialog's fill";
    EXPECT_TRUE(requested);
    EXPECT_EQ(result, 2);
    // Delete request closes with 2, logging one "closing 2" and then "closed".
    EXPECT_EQ(listener->log, (std::vector<std::string>{"closing 2", "closed"}));
    EXPECT_FALSE(IsWindow(handle)) << "the host window is gone after the run";
    EXPECT_EQ(application->GetRootWindowCount(), 1);
}

}  // namespace
