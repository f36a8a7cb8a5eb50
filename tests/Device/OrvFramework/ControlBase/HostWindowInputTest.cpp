// The host window's input: wheel, buttons and the capture, keys and characters, as a user makes
// them on the headless windowing model.

#include "ControlBase/TextInputControl.h"
#include "HostWindowSupport.h"
#include "Win32Test/TextInput.h"
#include "win32/InputContext.h"

namespace {

using namespace HostWindowTest;
using Names = std::vector<std::string>;

// The character keys of a probe's log: words without a virtual key.
Names CharactersOf(const Names& logged)
{
    Names out;
    for (const std::string& entry : logged) {
        // Keeps the logged key words whose virtual-key byte (bits 16 to 23) is zero, the shape a
        // typed character takes, and skips entries without "key ". std::stoul reads base 16 from
        // just past "key " and stops at the space before "side". For "p:key 50020ac side 0" the
        // word 0x050020AC masks to 0 and is kept, while "p:key 20410000 side 0" masks to
        // 0x00410000 and is dropped.
        const size_t at = entry.find("key ");
        if (at != std::string::npos &&
            (std::stoul(entry.substr(at + 4), nullptr, 16) & 0x00FF0000u) == 0) {
            out.push_back(entry);
        }
    }
    return out;
}

// Screen origin of each window these tests open. Pointer positions are given as kX or kY plus an
// offset, so the probe logs only that offset, as "at 10,20" for kX + 10, kY + 20.
constexpr int kX = 100;
constexpr int kY = 80;

// Each wheel message adds its delta to a running total, and only the remainder past whole notches
// of 120 is kept. A message that completes a notch logs exactly one event, however many notches it
// covers. Traced: 40, 40, 40 reach 120 on the third and log "wheel 1"; -250 logs one "wheel 0" and
// leaves -10, which the next two 10s lift to 10, and the 110 then completes a notch. In this
// table, positive vertical notches log 1 and negative ones 0, horizontal ones 3 and 2.
TEST_F(HostWindows, WheelDeltasAddUpToOneEventPerMessageThatCompletesANotch)
{
    struct Step
    {
        bool horizontal;
        int delta;
        const char* event;  // what the probe gets, or "" for nothing
    };
    // Each row from the state the row before left.
    const Step steps[] = {
        {false, 40, ""},
        {false, 40, ""},
        {false, 40, "p:wheel 1 at 10,20"},
        {false, 360, "p:wheel 1 at 10,20"},
        {false, 119, ""},
        {false, -119, ""},  // back to 0: the 360 left nothing behind
        {false, -120, "p:wheel 0 at 10,20"},
        {false, -250, "p:wheel 0 at 10,20"},
        {false, 10, ""},
        {false, 10, ""},  // -10, then 0, then 10: nothing yet
        {false, 110, "p:wheel 1 at 10,20"},
        {true, 120, "p:hwheel 3"},
        {true, -60, ""},
        {true, -60, "p:hwheel 2"},
    };
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    Win32Test::MovePointer(kX + 10, kY + 20);
    // Drains and takes the log after moving the pointer onto the window, so each step below
    // compares only what its own wheel message produced.
    Drain();
    Take();
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        if (step.horizontal) {
            Win32Test::HorizontalWheel(step.delta, kX + 10, kY + 20);
        } else {
            Win32Test::Wheel(step.delta, kX + 10, kY + 20);
        }
        Drain();
        // An empty event string in the table means the step must log nothing, so it maps to an
        // empty list rather than to a list holding one empty entry.
        const Names expected = step.event[0] != 0 ? Names{step.event} : Names{};
        EXPECT_EQ(Take(), expected) << "step " << i << " delta " << step.delta;
    }
}

TEST_F(HostWindows, APressWithNoFocusControlFocusesTheWindowFirst)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    Orv::OSWindow* other = Open(u"o", 400, 80, 100, 100);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(other, nullptr);
    // The window is active but has neither the keyboard focus nor a focus control.
    SetActiveWindow(window->m_hWnd);
    ::SetFocus(other->m_hWnd);
    Drain();
    // Clears the root window's focus control, and the next line checks it, so the press starts
    // with neither the keyboard focus nor a focus control.
    window->GetRootWindow()->SetFocusControl(RCPtr<LControl>());
    ASSERT_FALSE(window->GetRootWindow()->GetFocusControl());
    Take();
    Win32Test::PressButton(Win32Test::Button::Left, kX + 5, kY + 6);
    Drain();
    EXPECT_EQ(GetFocus(), window->m_hWnd);
    Names got;
    for (const std::string& entry : Take()) {
        // rfind with position 0 matches only at the start, so this keeps the entries beginning
        // with "p:" and drops those of the other window.
        if (entry.rfind("p:", 0) == 0) {
            got.push_back(entry);
        }
    }
    // The focus entry and the press must both be there. Entries between them are allowed, because
    // only the first and the last are checked.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), "p:focus") << "the focus comes before the press";
    EXPECT_EQ(got.back(), "p:down 1 at 5,6 mod 0");
    // Releases the button, so the capture taken on the press is given back before the fixture
    // ends.
    Win32Test::ReleaseButton(Win32Test::Button::Left, kX + 5, kY + 6);
    Drain();
}

TEST_F(HostWindows, TheCaptureGoesWithALastReleaseOutsideAndStaysAfterOneInside)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    const HWND handle = window->m_hWnd;

    // Pressed inside, released outside: the capture goes with the release.
    Win32Test::PressButton(Win32Test::Button::Left, kX + 5, kY + 5);
    Drain();
    EXPECT_EQ(GetCapture(), handle);
    // The pointer goes 500 pixels right, past the window's 200-pixel width, before the release, so
    // the release lands outside the client area.
    Win32Test::MovePointer(kX + 500, kY + 5);
    Win32Test::ReleaseButton(Win32Test::Button::Left, kX + 500, kY + 5);
    Drain();
    EXPECT_EQ(GetCapture(), nullptr);
    // With the capture gone, no button is reported held.
    EXPECT_EQ(window->GetMouseButtons(), 0);

    // Pressed and released inside: kept until the pointer leaves with no button down.
    Win32Test::MovePointer(kX + 7, kY + 7);
    Win32Test::PressButton(Win32Test::Button::Right, kX + 7, kY + 7);
    Win32Test::ReleaseButton(Win32Test::Button::Right, kX + 7, kY + 7);
    Drain();
    // A release inside keeps the capture even though no button is down any more.
    EXPECT_EQ(GetCapture(), handle);
    Win32Test::MovePointer(kX + 20, kY + 30);
    Drain();
    EXPECT_EQ(GetCapture(), handle) << "still over the client area";
    Take();
    // Leaving the client area with no button down both releases the capture and ends the hover, so
    // "leave" is the last entry.
    Win32Test::MovePointer(kX + 500, kY + 30);
    Drain();
    EXPECT_EQ(GetCapture(), nullptr);
    const Names got = Take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "p:leave") << "the last move takes the hover away";

    // Back over the client area of the foreground window: taken again, to hear it leave.
    SetForegroundWindow(handle);
    // The capture is taken again only because SetForegroundWindow above made this the foreground
    // window.
    Win32Test::MovePointer(kX + 8, kY + 8);
    Drain();
    EXPECT_EQ(GetCapture(), handle);
}

TEST_F(HostWindows, APressAndAMoveCarryTheirModifiers)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    Win32Test::MovePointer(kX + 3, kY + 4);
    Drain();
    struct Case
    {
        std::vector<int> keys;
        const char* modifiers;
    };
    // The expected modifier fields are hex masks: Ctrl 1, Shift 8, Alt 40. All three together give
    // 0x1 | 0x8 | 0x40 = 0x49, logged as "49".
    const Case cases[] = {{{}, "0"},
                          {{VK_CONTROL}, "1"},
                          {{VK_SHIFT}, "8"},
                          {{VK_MENU}, "40"},
                          {{VK_CONTROL, VK_SHIFT, VK_MENU}, "49"}};
    for (const Case& c : cases) {
        for (int key : c.keys) {
            Win32Test::PressKey(key);
        }
        // Apart in time: no double-click.
        Sleep(1000);
        Win32Test::PressButton(Win32Test::Button::Left, kX + 3, kY + 4);
        Win32Test::ReleaseButton(Win32Test::Button::Left, kX + 3, kY + 4);
        // The keys are released only after the button, so the press is made while they are held.
        for (int key : c.keys) {
            Win32Test::ReleaseKey(key);
        }
        Drain();
        // Only the press entries are compared. The release and any other entries of the step are
        // ignored.
        Names downs;
        for (const std::string& entry : Take()) {
            if (entry.rfind("p:down", 0) == 0) {
                downs.push_back(entry);
            }
        }
        EXPECT_EQ(downs, Names{std::string("p:down 1 at 3,4 mod ") + c.modifiers});
    }
}

// The key words as the probe logs them: virtual key << 16, down 0x20000000, Shift 0x02000000,
// Ctrl 0x01000000, Alt 0x04000000; side bits 1 left Shift, 4 left Ctrl, 0x10 left Alt.
TEST_F(HostWindows, KeysBecomeKeyWordsWithModifiersAndAHeldKeyRepeats)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, bool>> strokes;  // key, down
        Names expected;
    };
    // Traced with the word layout above: 'A' is 0x41, so its first down is 0x41 << 16 | 0x20000000
    // = 0x20410000. With left Shift held, 0x02000000 is added, giving 0x22410000 with side 1. Left
    // Shift itself is logged as key 0x10. In every case each release word carries "repeat", and a
    // down word does so only when its key is already down.
    const Case cases[] = {
        {"a held key repeats from its second down",
         {{'A', true}, {'A', true}, {'A', true}, {'A', false}},
         {"p:key 20410000 side 0", "p:key 20410000 side 0 repeat", "p:key 20410000 side 0 repeat",
          "p:key 410000 side 0 repeat"}},
        {"Shift+A, left Shift",
         {{VK_LSHIFT, true}, {'A', true}, {'A', false}, {VK_LSHIFT, false}},
         {"p:key 22100000 side 1", "p:key 22410000 side 1", "p:key 2410000 side 1 repeat",
          "p:key 100000 side 0 repeat"}},
        {"Ctrl+Left",
         {{VK_CONTROL, true}, {VK_LEFT, true}, {VK_LEFT, false}, {VK_CONTROL, false}},
         {"p:key 21110000 side 0", "p:key 21250000 side 0", "p:key 1250000 side 0 repeat",
          "p:key 110000 side 0 repeat"}},
        {"Alt+F4 is a key, and nothing closes",
         {{VK_LMENU, true}, {0x73 /* VK_F4 */, true}, {0x73 /* VK_F4 */, false}, {VK_LMENU, false}},
         {"p:key 24120000 side 10", "p:key 24730000 side 10", "p:key 4730000 side 10 repeat",
          "p:key 4120000 side 0 repeat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window's messages are logged per case, so the loop below can check that no stroke,
        // Alt+F4 included, became a close request.
        Win32Test::StartMessageLog(window->m_hWnd);
        for (const auto& [key, down] : c.strokes) {
            if (down) {
                Win32Test::PressKey(key, u"");
            } else {
                Win32Test::ReleaseKey(key);
            }
        }
        Drain();
        EXPECT_EQ(Take(), c.expected);
        for (const Win32Test::Message& m : Win32Test::TakeMessages(window->m_hWnd)) {
            EXPECT_NE(m.message, WM_CLOSE);
            // The system uses the low four bits of a WM_SYSCOMMAND wParam, so they are masked off
            // before comparing with SC_CLOSE.
            EXPECT_FALSE(m.message == WM_SYSCOMMAND && (m.wParam & 0xFFF0) == SC_CLOSE);
        }
        // ASSERT stops the loop here, so the later cases never run against a window that has gone.
        ASSERT_TRUE(IsWindow(window->m_hWnd));
    }
}

TEST_F(HostWindows, CharactersCarryAltFromTheContextCode)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    // AltGr: Ctrl and Alt held, a character typed (WM_CHAR with lParam's bit 29).
    Win32Test::PressKey(VK_CONTROL);
    Win32Test::PressKey(VK_MENU);
    Win32Test::PressKey('E', u"\u20ac");
    Win32Test::ReleaseKey('E');
    Win32Test::ReleaseKey(VK_MENU);
    Win32Test::ReleaseKey(VK_CONTROL);
    Drain();
    // CharactersOf drops the key words of Ctrl, Alt and E, leaving only the character word. That
    // word is 0x01000000 Ctrl | 0x04000000 Alt | 0x20AC = 0x050020AC, with no down bit 0x20000000.
    const Names characters = CharactersOf(Take());
    // The character word: U+20AC with Ctrl and Alt; never down, never repeated.
    EXPECT_EQ(characters, Names{"p:key 50020ac side 0"});

    // Shift+a typed: the character with Shift, no Alt.
    Win32Test::PressKey(VK_SHIFT);
    Win32Test::PressKey('A');
    Win32Test::ReleaseKey('A');
    Win32Test::ReleaseKey(VK_SHIFT);
    Drain();
    // Shift and a give 0x02000000 | 0x41 = 0x2000041: Shift and the character, with no Alt bit.
    EXPECT_EQ(CharactersOf(Take()), Names{"p:key 2000041 side 0"});
}

TEST_F(HostWindows, KeysWithoutAVirtualKeyCarryOnlyTheirModifiers)
{
    Orv::OSWindow* window = Open(u"p", kX, kY, 200, 150);
    ASSERT_NE(window, nullptr);
    const HWND handle = window->m_hWnd;
    struct Case
    {
        UINT message;
        std::vector<int> held;
        Names expected;
    };
    // In these rows, a WM_KEYDOWN without a virtual key is logged only when Ctrl and Alt are both
    // held, while the system key messages are logged each time. The word holds just the held
    // modifiers and no down bit, as 0x01000000 | 0x04000000 = 0x5000000 for Ctrl and Alt.
    const Case cases[] = {
        {WM_KEYDOWN, {}, {}},
        {WM_KEYDOWN, {VK_CONTROL}, {}},
        {WM_KEYDOWN, {VK_CONTROL, VK_MENU}, {"p:key 5000000 side 0"}},
        {WM_SYSKEYDOWN, {}, {"p:key 0 side 0"}},
        {WM_SYSKEYDOWN, {VK_MENU}, {"p:key 4000000 side 0"}},
        {WM_SYSKEYUP, {VK_SHIFT, VK_MENU}, {"p:key 6000000 side 0"}},
    };
    for (const Case& c : cases) {
        for (int key : c.held) {
            Win32Test::PressKey(key);
        }
        Drain();
        Take();
        // Bit 29 of lParam, the context code, is set only when Alt is among the held keys. Bit 0
        // makes the repeat count 1.
        const bool alt = std::find(c.held.begin(), c.held.end(), VK_MENU) != c.held.end();
        // SendMessageW is handled before it returns, so the log is taken without a Drain.
        SendMessageW(handle, c.message, 0, static_cast<LPARAM>(1u | (alt ? 1u << 29 : 0u)));
        EXPECT_EQ(Take(), c.expected) << std::hex << c.message;
        for (int key : c.held) {
            Win32Test::ReleaseKey(key);
        }
        // Releasing the held keys and discarding their key words keeps them out of the next case's
        // comparison.
        Drain();
        Take();
    }
}

}  // namespace

namespace {

using namespace HostWindowTest;

TEST_F(HostWindows, AFrameClickRefocusesTheTreeAndLosingTheFocusDropsTheCapture)
{
    Orv::OSWindow* window = Open(u"p", 100, 80, 200, 150);
    Orv::OSWindow* other = Open(u"o", 400, 80, 100, 100);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(window->m_hWnd);
    ::SetFocus(window->m_hWnd);
    // Each non-client button press on the caption, sent with HTCAPTION as its hit-test code, gives
    // the tree its focus back. The probe logs "focus", and the root window has a focus control
    // again.
    for (const UINT message : {WM_NCLBUTTONDOWN, WM_NCMBUTTONDOWN, WM_NCRBUTTONDOWN}) {
        // The focus control is cleared on every pass, so each of the three messages must restore
        // it by itself.
        window->GetRootWindow()->SetFocusControl(RCPtr<LControl>());
        Take();
        SendMessageW(window->m_hWnd, message, 2 /* HTCAPTION */, MAKELPARAM(150, 70));
        EXPECT_EQ(Take(), (std::vector<std::string>{"p:focus"})) << std::hex << message;
        EXPECT_TRUE(window->GetRootWindow()->GetFocusControl());
    }

    // The press inside the client area takes the capture, which the focus change below must drop.
    Win32Test::PressButton(Win32Test::Button::Left, 110, 90);
    Drain();
    ASSERT_EQ(GetCapture(), window->m_hWnd);
    ::SetFocus(other->m_hWnd);
    Drain();
    EXPECT_EQ(GetCapture(), nullptr) << "a window without the focus holds no capture";
    // The button is released after the check, so nothing stays held.
    Win32Test::ReleaseButton(Win32Test::Button::Left, 110, 90);
    Drain();
}

// A probe that takes typed text, as a text box does.
class TextProbe : public Probe, public Orv::ITextInputControl
{
public:
    using Probe::Probe;
    // Answering true makes this probe a control that takes typed text, which SetTextInputActive
    // requires before it opens text input.
    bool AcceptsTextInput() const override { return true; }
};

TEST_F(HostWindows, TextInputOfTheWindowFollowsTheTextControlsRequests)
{
    Orv::OSWindow* window = Open(u"root", 10, 10, 200, 100);
    ASSERT_NE(window, nullptr);
    const RCPtr<LControl> typing(new TextProbe(nullptr, u"typing", &log));
    const RCPtr<LControl> plain(new Probe(nullptr, u"plain", &log));
    const RCPtr<Orv::LRootWindow> root = window->GetRootWindow();
    // Turning text input off while it is already off leaves the window without it.
    root->SetTextInputActive(false, typing, nullptr);
    EXPECT_FALSE(Win32Test::IsTextInputActive(window->m_hWnd));
    // A control that takes no typed text does not open it.
    root->SetTextInputActive(true, plain, nullptr);
    EXPECT_FALSE(Win32Test::IsTextInputActive(window->m_hWnd));
    root->SetTextInputActive(true, typing, nullptr);
    EXPECT_TRUE(Win32Test::IsTextInputActive(window->m_hWnd));
    root->SetTextInputActive(false, typing, nullptr);
    EXPECT_FALSE(Win32Test::IsTextInputActive(window->m_hWnd));
    // ImmAssociateContextEx on a null window fails and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(ImmAssociateContextEx(nullptr, nullptr, IACE_DEFAULT), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A context the layer never made, or a flag it does not know, is refused and changes nothing.
    int notAContext = 0;
    // The address of a local int is passed as a context handle the layer never made.
    EXPECT_EQ(ImmAssociateContextEx(window->m_hWnd, &notAContext, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ImmAssociateContextEx(window->m_hWnd, nullptr, IACE_DEFAULT | 0x0001), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // After the refused calls the window still has no text input, so no failed call changed it.
    EXPECT_FALSE(Win32Test::IsTextInputActive(window->m_hWnd));
}

}  // namespace
