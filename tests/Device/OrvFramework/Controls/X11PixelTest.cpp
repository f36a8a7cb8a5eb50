// The control library in a real X window (Xvfb of the test's own, host window, GDI+ renderer):
// what the X server shows is read back (XGetImage) and held against what the controls computed,
// with real input from XTest where the case is about input. The PNGs stay beside the program.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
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
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/OSWindow.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Panel.h"
#include "Controls/ScrollView.h"
#include "Controls/Scrollbar.h"
#include "Controls/ToolTip.h"
#include "Registry/MachineRegistry.h"
#include "Win32Test/SleepClock.h"
#include "Win32Test/Windowing.h"
#include "X11ControlRig.h"
#include "X11Pixels.h"
#include "XvfbSuite.h"
#include "win32/Sleep.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using Orv::LButton;
using Orv::LControl;
using Orv::PointL;
using Orv::RCPtr;

// Where the host window's top-left corner is placed on the display. The tests read pixels in
// window coordinates, so only OpenHost uses this.
constexpr int kLeft = 20;
constexpr int kTop = 10;

// The fixture skin's colours (tests/fixtures/skins/controllib-skin.xml).
constexpr uint32_t kBack = 0x202020;
constexpr uint32_t kTrack = 0x304050;
constexpr uint32_t kHighlight = 0xF08000;
constexpr uint32_t kThumb = 0x40F040;
constexpr uint32_t kCorner = 0x808080;
constexpr uint32_t kContent = 0x6060A0;
constexpr uint32_t kTip = 0xE0E020;
// The button's look indices: hover and pressed, then the focused and the checked offsets.
constexpr int32_t kHoverLook = 1;
constexpr int32_t kPressedLook = 2;
constexpr int32_t kFocusedOffset = 3;
constexpr int32_t kCheckedOffset = 7;
// Gives the face colour the fixture skin uses for a look index. Look 0 gives 0x1040C0 and look 1
// gives 0x2044B8. Each look has a different colour, so a sampled pixel tells which look is shown.
uint32_t FaceColour(uint32_t look)
{
    return ((0x10 + look * 0x10) << 16) | ((0x40 + look * 4) << 8) | (0xC0 - look * 8);
}

// Prints at least six lowercase hex digits, so 0x0000FF reads "0000ff". The 16-byte buffer holds
// any 32-bit value, which is eight digits plus the terminator.
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06x", value);
    return text;
}

// Reads the whole fixture in binary mode. If the file cannot be opened it returns an empty string,
// which LoadFixtureSkin rejects with ASSERT_FALSE.
std::string ReadFixture(const std::string& name)
{
    FILE* file = std::fopen((std::string(ORV_CONTROLS_FIXTURES) + "/" + name).c_str(), "rb");
    std::string bytes;
    if (file != nullptr) {
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
    }
    return bytes;
}

// Walks the descriptor tree depth-first and adds every class name, sub-controls included. The set
// removes duplicates, so each class is registered only once later.
void CollectClasses(const Orv::LControlDescriptor& descriptor, std::set<std::u16string>& into)
{
    into.insert(descriptor.className.GetText());
    for (uint32_t i = 0; i < descriptor.subControls.GetCount(); ++i) {
        CollectClasses(*descriptor.subControls.GetData()[i], into);
    }
}

// Collects the buttons in the control tree depth-first, with a parent before its children in
// insertion order. The cast gives null for any control that is not a button.
void CollectButtons(const RCPtr<LControl>& control, std::vector<RCPtr<LButton>>& buttons)
{
    if (const RCPtr<LButton> button = Orv::DynamicRCPtrCast<LButton>(control)) {
        buttons.push_back(button);
    }
    for (uint32_t i = 0; i < control->GetChildren().GetCount(); ++i) {
        CollectButtons(control->GetChildren().GetAt(i, LControl::ChildControlList::kInsertionOrder),
                       buttons);
    }
}

// The fixture starts one Xvfb server per suite, 1280x1024 at 24 bits. Every test opens its own
// host window on that server.
class X11Pixels : public X11ControlRig
{
protected:
    static void SetUpTestSuite() { StartServer("1280x1024x24"); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        X11ControlRig::SetUp();
        // Clears the tool tip's record of its last hide. That record is kept at class level, so
        // without this one test's tip could change how the next test's tip behaves.
        Orv::LToolTip::ForgetLastHide();
    }

    // The create functions are registered before ParseXml so that the skin's class names resolve.
    // The ASSERTs only return from this helper, so a failure does not stop the calling test.
    void LoadFixtureSkin()
    {
        factory->RegisterControlCreateFunction(u"Test.Panel",
                                               &Orv::ControlCreateFunction<LControl>);
        factory->RegisterControlCreateFunction(u"Framework.Button",
                                               &Orv::ControlCreateFunction<LButton>);
        factory->RegisterControlCreateFunction(u"Framework.ToolTip",
                                               &Orv::ControlCreateFunction<Orv::LToolTip>);
        factory->RegisterControlCreateFunction(u"Framework.ScrollView",
                                               &Orv::ControlCreateFunction<Orv::LScrollView>);
        factory->RegisterControlCreateFunction(u"Framework.ScrollBar",
                                               &Orv::ControlCreateFunction<Orv::LScrollbar>);
        factory->RegisterControlCreateFunction(u"Framework.ScrollChannel",
                                               &Orv::ControlCreateFunction<Orv::LPanel>);
        const std::string skin = ReadFixture("controllib-skin.xml");
        ASSERT_FALSE(skin.empty());
        ASSERT_EQ(factory->ParseXml(skin.data(), skin.size()), 0);
        // Uses the first skin parsed from the fixture.
        factory->currentSkinIndex = 0;
        const std::string strings = std::string(ORV_CONTROLS_FIXTURES) + "/controllib-strings.xml";
        ASSERT_EQ(factory->LoadStringTables(Orv::WideString(strings.c_str()),
                                            Orv::WideString((strings + "-none").c_str()), 0x0009),
                  0);
    }

    // The top-level control of that name in a host window of that client size on the display.
    void OpenHost(const char16_t* name, int width, int height)
    {
        X11ControlRig::OpenHost(name, kLeft, kTop, width, height);
    }

    // The virtual clock moves on in steps of 5 ms, an idle pass after each.
    void Advance(uint32_t milliseconds)
    {
        // Steps of 5 ms, rounded up. Advance(510) runs 102 steps, and Advance(7) runs 2 steps,
        // which is 10 ms.
        for (uint32_t done = 0; done < milliseconds; done += 5) {
            Sleep(5);
            Pump();
        }
    }

    std::vector<uint32_t> Shown() const
    {
        // Reads the whole client area. The resize makes the vector exactly width×height, padding
        // with zeros if the read came back short, so At() never indexes past the end.
        std::vector<uint32_t> pixels = ::X11Pixels::Read(tester, native, 0, 0, width, height);
        EXPECT_FALSE(pixels.empty()) << "the window could not be read";
        pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        return pixels;
    }

    // A probe outside the window records a failure and returns 0 instead of reading out of bounds.
    uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            ADD_FAILURE() << "probe outside the window: " << x << "," << y;
            return 0;
        }
        return pixels[static_cast<size_t>(y) * width + x];
    }

    void WritePng(const std::vector<uint32_t>& pixels, const std::string& name) const
    {
        EXPECT_TRUE(::X11Pixels::WritePng(pixels, width, height, name.c_str()));
    }

    // Walks a slash-separated path of child names down from root. For example, "view/vBar/channel"
    // finds view, then vBar, then channel. It stops with null at the first name not found.
    RCPtr<LControl> Find(const std::string& path) const
    {
        RCPtr<LControl> at = root;
        size_t start = 0;
        // The start <= size test also covers a trailing slash, which looks up an empty name as the
        // last part.
        while (at && start <= path.size()) {
            const size_t slash = path.find('/', start);
            const std::string part =
                path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            at = at->FindChild(Orv::WideString(part.c_str()));
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        return at;
    }
};

// Disabled: in the X window the scroll view's bars are laid out and visible but no pixel of
// them is painted (the content shows through where they lie), with the offset at 0 as well.
// Left open for the scroll view's drawing; the checks below are what it must then pass.
TEST_F(X11Pixels, ScrollViewThumbAndPagedZoneShowWhereTheBarComputedThem)
{
    // The fixture's "scrolled" control holds the scroll view, the button and the labelled control
    // that the following tests use.
    LoadFixtureSkin();
    OpenHost(u"scrolled", 400, 300);
    const RCPtr<Orv::LScrollView> view = Orv::DynamicRCPtrCast<Orv::LScrollView>(Find("view"));
    ASSERT_TRUE(view);
    // The 600x400 extent is larger than the view, so both bars must be shown, as the next two
    // asserts check.
    ASSERT_EQ(view->SetClientExtent(600, 400), S_OK);
    ASSERT_TRUE(view->IsBarShown(true));
    ASSERT_TRUE(view->IsBarShown(false));
    const RCPtr<Orv::LScrollbar> bar = view->GetBar(true);
    const RCPtr<LControl> channel = Find("view/vBar/channel");
    ASSERT_TRUE(bar && channel && bar->GetThumb());
    // A quarter of the range puts the thumb below the top of the track, which the assert on
    // thumb.y relies on.
    bar->SetValue(0.25);
    Settle();

    std::vector<uint32_t> shown = Shown();
    WritePng(shown, "controllib-x11-scrollview.png");
    const Orv::RectL thumb = BoxOf(bar->GetThumb());
    const Orv::RectL track = BoxOf(channel);
    ASSERT_GT(thumb.height, 0);
    ASSERT_GT(thumb.y, track.y) << "a quarter down the track";
    // Probes down the middle column of the vertical thumb. The first and last rows of the thumb
    // must be the thumb colour, and the rows just outside must be the track colour.
    const int column = thumb.x + thumb.width / 2;
    EXPECT_EQ(Hex(At(shown, column, thumb.y)), Hex(kThumb));
    EXPECT_EQ(Hex(At(shown, column, thumb.y + thumb.height - 1)), Hex(kThumb));
    EXPECT_EQ(Hex(At(shown, column, thumb.y - 1)), Hex(kTrack));
    EXPECT_EQ(Hex(At(shown, column, thumb.y + thumb.height)), Hex(kTrack));
    // The horizontal bar's thumb at the start, the corner, the content under the offset.
    const Orv::RectL hThumb = BoxOf(view->GetBar(false)->GetThumb());
    EXPECT_EQ(Hex(At(shown, hThumb.x, hThumb.y + 8)), Hex(kThumb));
    EXPECT_EQ(Hex(At(shown, hThumb.x + hThumb.width, hThumb.y + 8)), Hex(kTrack));
    const PointL corner = CentreOf(Find("view/corner"));
    EXPECT_EQ(Hex(At(shown, corner.x, corner.y)), Hex(kCorner));
    // A point 5 pixels inside the view's top-left corner is covered by content, not by a bar.
    const Orv::RectL viewBox = BoxOf(RCPtr<LControl>(view));
    EXPECT_EQ(Hex(At(shown, viewBox.x + 5, viewBox.y + 5)), Hex(kContent));

    // A real press on the track below the thumb: one page at once, then the zone from the
    // thumb's end to the track's end is highlighted until the button comes up.
    const PointL press{column, track.y + track.height - 4};
    MoveTo(press);
    // Waits until the pointer move has reached the channel as hover, so that the press lands on
    // it.
    ASSERT_TRUE(PumpUntil([&] { return window->GetHoverControl().Get() == channel.Get(); }));
    const double before = bar->GetValuePosition();
    LeftButton(true);
    // Zone 2 is the part of the track after the thumb, which this press falls in.
    ASSERT_TRUE(PumpUntil([&] { return bar->GetPageZone() == 2; }));
    // The value moves by exactly one pageStep on the press itself, before any repeat could run.
    EXPECT_NEAR(bar->GetValuePosition(), before + bar->pageStep, 1e-9) << "paged at once";
    Settle();
    ASSERT_EQ(bar->GetPageZone(), 2);
    shown = Shown();
    WritePng(shown, "controllib-x11-paging.png");
    const Orv::RectL paged = BoxOf(bar->GetThumb());
    const Orv::RectD client = channel->GetClientRect(-1);
    const Orv::RectL& zone = bar->GetPageHighlight();
    // The page highlight is in the channel's client coordinates. Adding the track's window y and
    // the client rect's y turns it into a window row.
    const int top = track.y + static_cast<int>(client.y) + zone.y;
    const int bottom = top + zone.height;  // one past
    ASSERT_GT(zone.height, 0);
    EXPECT_EQ(top, paged.y + paged.height) << "the zone starts where the thumb ends";
    EXPECT_EQ(bottom, track.y + track.height) << "and runs to the track's end";
    EXPECT_EQ(Hex(At(shown, column, top)), Hex(kHighlight));
    EXPECT_EQ(Hex(At(shown, column, bottom - 1)), Hex(kHighlight));
    EXPECT_EQ(Hex(At(shown, track.x, top)), Hex(kHighlight)) << "across the whole width";
    EXPECT_EQ(Hex(At(shown, track.x + track.width - 1, top)), Hex(kHighlight));
    // The row just above the zone is the last row of the paged thumb.
    EXPECT_EQ(Hex(At(shown, column, top - 1)), Hex(kThumb));
    EXPECT_EQ(Hex(At(shown, column, paged.y - 1)), Hex(kTrack)) << "the other zone is not paged";

    // Releasing the button must clear the page zone and remove the highlight.
    LeftButton(false);
    ASSERT_TRUE(PumpUntil([&] { return bar->GetPageZone() == 0; }));
    Settle();
    shown = Shown();
    EXPECT_EQ(Hex(At(shown, column, bottom - 1)), Hex(kTrack)) << "the highlight went with it";
}

TEST_F(X11Pixels, EachButtonLookShowsItsFaceAndRealInputSelectsHoverAndPressed)
{
    LoadFixtureSkin();
    OpenHost(u"scrolled", 400, 300);
    const RCPtr<LButton> push = Orv::DynamicRCPtrCast<LButton>(Find("push"));
    ASSERT_TRUE(push);
    const PointL centre = CentreOf(RCPtr<LControl>(push));
    const Orv::RectL box = BoxOf(RCPtr<LControl>(push));
    // With externalLook set, SelectLook chooses the look directly instead of the button's state.
    // This lets all 14 look indices be shown one after another.
    push->externalLook = true;
    for (uint32_t look = 0; look < 14; ++look) {
        ASSERT_EQ(push->SelectLook(look), 0);
        Settle();
        const std::vector<uint32_t> shown = Shown();
        EXPECT_EQ(Hex(At(shown, centre.x, centre.y)), Hex(FaceColour(look))) << look;
        EXPECT_EQ(Hex(At(shown, box.x, box.y)), Hex(FaceColour(look))) << look;
        // The pixel left of the box is background, so the face fills exactly up to its edge.
        EXPECT_EQ(Hex(At(shown, box.x - 1, box.y)), Hex(kBack)) << look;
    }
    // Gives the look back to the button's state so real input drives it.
    push->externalLook = false;
    push->UpdateLook();

    MoveTo(centre);
    // The pointer resting over the button selects the hover look, index 1.
    ASSERT_TRUE(PumpUntil([&] { return push->FirstVisibleLookIndex() == kHoverLook; }));
    Settle();
    EXPECT_EQ(Hex(At(Shown(), centre.x, centre.y)), Hex(FaceColour(kHoverLook)));

    LeftButton(true);
    // The pressed look is 2, or 5 if the press gave the button focus.
    ASSERT_TRUE(PumpUntil([&] {
        return push->FirstVisibleLookIndex() ==
               static_cast<int32_t>(kPressedLook + (push->HasFocus() ? kFocusedOffset : 0));
    })) << push->FirstVisibleLookIndex();
    Settle();
    const std::vector<uint32_t> pressed = Shown();
    WritePng(pressed, "controllib-x11-button-pressed.png");
    EXPECT_EQ(Hex(At(pressed, centre.x, centre.y)),
              Hex(FaceColour(static_cast<uint32_t>(push->FirstVisibleLookIndex()))));
    LeftButton(false);
    // After release the button must leave both pressed looks, whether or not it has focus.
    ASSERT_TRUE(PumpUntil([&] {
        return push->FirstVisibleLookIndex() != kPressedLook &&
               push->FirstVisibleLookIndex() != kPressedLook + kFocusedOffset;
    }));
}

TEST_F(X11Pixels, AHoveredControlsTipShowsTwentyPixelsBelowThePointer)
{
    LoadFixtureSkin();
    OpenHost(u"scrolled", 400, 300);
    const RCPtr<LControl> labelled = Find("labelled");
    ASSERT_TRUE(labelled);
    // The pointer is placed 10 pixels left of the labelled control's centre. The tip's position is
    // computed from this point.
    const PointL pointer{CentreOf(labelled).x - 10, CentreOf(labelled).y};
    MoveTo(pointer);
    // The tip is created as a child of the hovered control once hover is noticed. It is not shown
    // yet.
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(labelled->FindChild(u"toolTip")); }));
    const RCPtr<Orv::LToolTip> tip =
        Orv::DynamicRCPtrCast<Orv::LToolTip>(labelled->FindChild(u"toolTip"));
    ASSERT_TRUE(tip);
    // 510 ms of virtual time, in 102 idle passes, must bring the tip to kShown.
    Advance(510);
    ASSERT_EQ(tip->GetState(), Orv::LToolTip::kShown);
    Settle();
    const std::vector<uint32_t> shown = Shown();
    WritePng(shown, "controllib-x11-tooltip.png");
    // The fixture's tip is 120 x 20, its top-left at the pointer + 20 down.
    const int x = pointer.x;
    // The tip's top-left pixel is (x, y) and its bottom-right pixel is (x+119, y+19). The four
    // EXPECT_NE probes sit one pixel outside each edge.
    const int y = pointer.y + 20;
    EXPECT_EQ(Hex(At(shown, x, y)), Hex(kTip));
    EXPECT_EQ(Hex(At(shown, x + 119, y + 19)), Hex(kTip));
    EXPECT_NE(Hex(At(shown, x - 1, y)), Hex(kTip));
    EXPECT_NE(Hex(At(shown, x, y - 1)), Hex(kTip));
    EXPECT_NE(Hex(At(shown, x + 120, y)), Hex(kTip));
    EXPECT_NE(Hex(At(shown, x, y + 20)), Hex(kTip));
}

TEST_F(X11Pixels, TheProductsButtonsShowTheirNormalLook)
{
    // Loads the product's own skins and strings instead of the fixture.
    ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
    factory->RegisterControlCreateFunction(u"Framework.Button",
                                           &Orv::ControlCreateFunction<LButton>);
    factory->RegisterControlCreateFunction(u"Framework.ToolTip",
                                           &Orv::ControlCreateFunction<Orv::LToolTip>);
    std::set<std::u16string> classes;
    for (uint32_t i = 0; i < factory->GetSkins().GetCount(); ++i) {
        CollectClasses(*factory->GetSkins().GetData()[i], classes);
    }
    // Every other class in the skins is created as a plain LControl. Because the first
    // registration stays, Button and ToolTip keep their types.
    for (const std::u16string& name : classes) {
        // The first registration stays: the buttons above keep theirs.
        factory->RegisterControlCreateFunction(name.c_str(), &Orv::ControlCreateFunction<LControl>);
    }
    factory->currentSkinIndex = 0;
    // The pointer is moved off the window before it opens, so no button starts in its hover look.
    MoveTo(PointL{-15, -5});  // off the window: no button is hovered
    OpenHost(u"mainControl", 1024, 768);
    std::vector<RCPtr<LButton>> buttons;
    CollectButtons(root, buttons);
    ASSERT_FALSE(buttons.empty());
    const std::vector<uint32_t> shown = Shown();
    WritePng(shown, "controllib-x11-product-buttons.png");
    int checked = 0;
    for (const RCPtr<LButton>& button : buttons) {
        if (!button->IsVisible(true)) {
            continue;
        }
        const std::string name = button->GetName().ToNarrow().GetText();
        // A button counts as on when its value is at least 0.5.
        const bool on = button->GetValuePosition() >= 0.5;
        // The normal look is 0 when enabled and 6 when disabled, plus 7 when on. For example,
        // disabled and on gives look 13.
        const int32_t normal =
            static_cast<int32_t>((button->IsEnabled(true) ? 0 : 6) + (on ? kCheckedOffset : 0));
        EXPECT_EQ(button->FirstVisibleLookIndex(), normal) << name;
        // Where its normal look is opaque and nothing lies over it, the window shows the look's
        // own colour.
        const Orv::RectL box = BoxOf(RCPtr<LControl>(button));
        bool compared = false;
        // Skips the box's outer one-pixel ring and stops at the first pixel that can be compared.
        for (int y = 1; y + 1 < box.height && !compared; ++y) {
            for (int x = 1; x + 1 < box.width && !compared; ++x) {
                const uint32_t colour = button->GetLookColorAt(PointL{x, y}, normal);
                // The top byte of the look colour is alpha. Only fully opaque pixels inside the
                // window are compared.
                if ((colour >> 24) != 0xFF || box.x + x >= width || box.y + y >= height) {
                    continue;
                }
                PointL local;
                int32_t layer = 0;
                RCPtr<LControl> hit;
                // The hit test makes sure the pixel really belongs to this button and not to a
                // control drawn over it.
                root->HitTest(hit, PointL{box.x + x, box.y + y}, true, local, layer);
                if (hit.Get() != button.Get()) {
                    continue;
                }
                // Only the RGB part is compared, because the window pixel carries no alpha.
                EXPECT_EQ(Hex(At(shown, box.x + x, box.y + y)), Hex(colour & 0xFFFFFF))
                    << name << " at " << x << "," << y;
                compared = true;
            }
        }
        checked += compared ? 1 : 0;
    }
    // At least one visible button must have had a pixel that could be compared.
    EXPECT_GT(checked, 0);
    std::printf("%d product buttons compared with their normal look's colour\n", checked);
}

}  // namespace
