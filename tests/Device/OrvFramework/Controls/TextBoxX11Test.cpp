// The text box in a real X window (Xvfb of the test's own, host window, GDI+ renderer), with real
// input through XTest: a click into the box opens the window's text input (its input context
// gets the focus for text) and a click onto a button closes it; keys typed through the X server
// then reach the box as characters; the pointer over the box shows the I-beam, which on X11 is
// the font cursor XC_xterm. The PNG stays beside the program.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/TextBox.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/TextInput.h"
#include "Win32Test/Windowing.h"
#include "X11ControlRig.h"
#include "X11Pixels.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using Orv::LControl;
using Orv::PointL;
using Orv::RCPtr;

constexpr int kLeft = 30;
constexpr int kTop = 20;
constexpr int kWidth = 400;
constexpr int kHeight = 200;
// The fixture skin's colours (tests/fixtures/skins/textbox-skin.xml).
constexpr uint32_t kBack = 0x404040;
constexpr uint32_t kFocusedHot = 0x183050;  // focused, the pointer over it

// What the X server shows as the pointer's image now: size, hot spot, pixels, and its name when
// the cursor has one.
struct PointerImage
{
    int width = 0;
    int height = 0;
    int xhot = 0;
    int yhot = 0;
    std::vector<unsigned long> pixels;
    std::string name;

    bool operator==(const PointerImage& other) const
    {
        return width == other.width && height == other.height && xhot == other.xhot &&
               yhot == other.yhot && pixels == other.pixels;
    }
};

PointerImage ShownCursor(Display* tester)
{
    PointerImage shape;
    XFixesCursorImage* image = XFixesGetCursorImage(tester);
    if (image == nullptr) {
        return shape;
    }
    shape.width = image->width;
    shape.height = image->height;
    shape.xhot = image->xhot;
    shape.yhot = image->yhot;
    shape.pixels.assign(image->pixels,
                        image->pixels + static_cast<size_t>(image->width) * image->height);
    shape.name = image->name != nullptr ? image->name : "";
    XFree(image);
    return shape;
}

class TextBoxX11 : public X11ControlRig
{
protected:
    static void SetUpTestSuite() { StartServer("1024x768x24"); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        X11ControlRig::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        int event = 0;
        int error = 0;
        ASSERT_TRUE(XFixesQueryExtension(tester, &event, &error)) << "the server lacks XFIXES";
        factory->RegisterControlCreateFunction(u"Test.Panel",
                                               &Orv::ControlCreateFunction<LControl>);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<Orv::LButton>);
        factory->RegisterControlCreateFunction(u"Framework.TextBox",
                                               &Orv::ControlCreateFunction<Orv::LTextBox>);
        const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/textbox-skin.xml";
        ASSERT_EQ(factory->LoadSkins(Orv::WideString(skin.c_str())), 0)
            << factory->GetLastErrorText().ToNarrow().GetText();
        factory->currentSkinIndex = static_cast<int32_t>(factory->GetSkins().GetCount()) - 1;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/textbox-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }

    void TearDown() override
    {
        box = nullptr;
        button = nullptr;
        X11ControlRig::TearDown();
    }

    void OpenHost()
    {
        X11ControlRig::OpenHost(u"texts", kLeft, kTop, kWidth, kHeight);
        box = Orv::DynamicRCPtrCast<Orv::LTextBox>(root->FindChild(u"box"));
        button = root->FindChild(u"other");
        ASSERT_TRUE(box && button);
    }

    void ClickAt(PointL at) const
    {
        MoveTo(at);
        XTestFakeButtonEvent(tester, 1, True, CurrentTime);
        XTestFakeButtonEvent(tester, 1, False, CurrentTime);
        XFlush(tester);
    }
    static void TypeKey(KeySym symbol)
    {
        const KeyCode code = XKeysymToKeycode(tester, symbol);
        ASSERT_NE(code, 0) << "no key for the symbol";
        XTestFakeKeyEvent(tester, code, True, CurrentTime);
        XTestFakeKeyEvent(tester, code, False, CurrentTime);
        XFlush(tester);
    }

    // The pointer's image while it rests over a window of the tester's own that shows the font
    // cursor of that shape.
    static PointerImage FontCursorImage(unsigned int shape)
    {
        const Window probe =
            XCreateSimpleWindow(tester, DefaultRootWindow(tester), 600, 500, 60, 60, 0, 0, 0);
        const Cursor cursor = XCreateFontCursor(tester, shape);
        XDefineCursor(tester, probe, cursor);
        XMapRaised(tester, probe);
        XSync(tester, False);
        XTestFakeMotionEvent(tester, -1, 630, 530, CurrentTime);
        XSync(tester, False);
        PointerImage shown;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // The server takes the new image once the pointer is in the mapped window.
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shown = ShownCursor(tester);
        } while (std::chrono::steady_clock::now() < end && shown.pixels.empty());
        XDestroyWindow(tester, probe);
        XFreeCursor(tester, cursor);
        XSync(tester, False);
        return shown;
    }

    RCPtr<Orv::LTextBox> box;
    RCPtr<LControl> button;
};

TEST_F(TextBoxX11, AClickIntoTheBoxOpensTheWindowsTextInputAndAClickOnAButtonClosesIt)
{
    OpenHost();
    const PointL inBox = CentreOf(RCPtr<LControl>(box));
    const PointL onButton = CentreOf(button);

    ClickAt(inBox);
    ASSERT_TRUE(PumpUntil([&] { return box->HasFocus(); })) << "the click reached the box";
    EXPECT_TRUE(Win32Test::IsTextInputActive(handle)) << "the box's focus opens text input";

    // Keys typed at the X server arrive in the box as its characters.
    TypeKey(XK_h);
    TypeKey(XK_i);
    EXPECT_TRUE(PumpUntil([&] { return box->GetText() == Orv::WideString(u"hi"); }))
        << box->GetText().ToNarrow().GetText();
    Settle();
    const std::vector<uint32_t> shown = ::X11Pixels::Read(tester, native, 0, 0, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth) * kHeight);
    EXPECT_TRUE(::X11Pixels::WritePng(shown, kWidth, kHeight, "controllib-x11-textbox.png"));
    const Orv::PointD boxAt = box->GetPositionInRoot();
    const auto at = [&](double x, double y) {
        return shown[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] & 0xFFFFFF;
    };
    EXPECT_EQ(at(boxAt.x + 1, boxAt.y + 1), kFocusedHot) << "the focused, hovered face";
    EXPECT_EQ(at(boxAt.x - 3, boxAt.y + 1), kBack) << "the panel around it";
    int ink = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            ink += at(boxAt.x + 4 + x, boxAt.y + 2 + y) != kFocusedHot ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 10) << "\"hi\" drawn at the box's text origin";

    ClickAt(onButton);
    ASSERT_TRUE(PumpUntil([&] { return !box->HasFocus(); })) << "the button took the focus";
    EXPECT_FALSE(Win32Test::IsTextInputActive(handle)) << "a button takes no text";
    TypeKey(XK_x);
    Settle();
    EXPECT_EQ(box->GetText(), Orv::WideString(u"hi")) << "no typing into an unfocused box";

    ClickAt(inBox);
    ASSERT_TRUE(PumpUntil([&] { return box->HasFocus(); }));
    EXPECT_TRUE(Win32Test::IsTextInputActive(handle)) << "and opens again";
}

TEST_F(TextBoxX11, ThePointerOverTheBoxShowsTheXtermFontCursor)
{
    const PointerImage xterm = FontCursorImage(XC_xterm);
    const PointerImage arrow = FontCursorImage(XC_left_ptr);
    ASSERT_FALSE(xterm.pixels.empty());
    ASSERT_FALSE(xterm == arrow) << "the shapes must tell the cursors apart";

    OpenHost();
    MoveTo(CentreOf(button));
    ASSERT_TRUE(PumpUntil([&] { return window->GetHoverControl().Get() == button.Get(); }));
    MoveTo(CentreOf(RCPtr<LControl>(box)));
    ASSERT_TRUE(PumpUntil([&] { return window->GetHoverControl().Get() == box.Get(); }));
    PointerImage shown;
    EXPECT_TRUE(PumpUntil([&] {
        shown = ShownCursor(tester);
        return shown == xterm;
    })) << "over the box: "
        << shown.width << "x" << shown.height << " hot " << shown.xhot << "," << shown.yhot
        << (shown == arrow ? " (the arrow)" : "");
    std::printf("cursor over the text box: %dx%d, name \"%s\"\n", shown.width, shown.height,
                shown.name.c_str());
    if (!shown.name.empty()) {
        EXPECT_EQ(shown.name, "xterm");
    }
}

}  // namespace
