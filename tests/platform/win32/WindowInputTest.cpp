// Pointer, keys, capture, focus and activation of the headless windowing model.

#include "WindowingFixture.h"

#include <limits>

namespace {

using namespace MessageSequence;
using WindowingFixture::Hooks;
using WindowingFixture::Windowing;

// Left out of comparisons, so the sequences check the input messages and not the activation,
// focus, cursor and paint traffic around them.
const std::set<UINT> kNotInput{WM_SETCURSOR, WM_NCACTIVATE, WM_ACTIVATE,
                               WM_SETFOCUS,  WM_KILLFOCUS,  WM_PAINT};

// One click pattern: class style, time between clicks, horizontal distance between clicks, and the
// messages the window must see.
struct ClickCase
{
    const char* name;
    UINT classStyle;
    DWORD gap;  // ms between clicks
    int step;   // pixels each click lies right of the last
    std::vector<UINT> expected;
};

class Clicks : public Windowing, public ::testing::WithParamInterface<ClickCase>
{
};

TEST_P(Clicks, ThreeClicksMakeTheseMessages)
{
    // Clicks land at x = 10, 10 + step and 10 + 2 * step. The second turns into WM_LBUTTONDBLCLK
    // only with CS_DBLCLKS and within both the time and distance limits. The third starts over as
    // a plain press, because a double click ends the run.
    const ClickCase& c = GetParam();
    Register(u"Clicked", c.classStyle);
    HWND window = Open(u"Clicked", 0, 0, 100, 100);
    // Handles the creation messages before logging starts, so they are not counted.
    Drain();
    Win32Test::StartMessageLog(window);
    for (int i = 0; i < 3; ++i) {
        Win32Test::PressButton(Win32Test::Button::Left, 10 + i * c.step, 10);
        Win32Test::ReleaseButton(Win32Test::Button::Left, 10 + i * c.step, 10);
        Sleep(c.gap);
    }
    Drain();
    std::vector<UINT> seen;
    for (const auto& m : Win32Test::TakeMessages(window)) {
        if (kNotInput.count(m.message) == 0) {
            seen.push_back(m.message);
        }
    }
    EXPECT_EQ(seen, c.expected);
}

const std::vector<UINT> kDouble{WM_LBUTTONDOWN, WM_LBUTTONUP,   WM_LBUTTONDBLCLK,
                                WM_LBUTTONUP,   WM_LBUTTONDOWN, WM_LBUTTONUP};
const std::vector<UINT> kSingles{WM_LBUTTONDOWN, WM_LBUTTONUP,   WM_LBUTTONDOWN,
                                 WM_LBUTTONUP,   WM_LBUTTONDOWN, WM_LBUTTONUP};

// The cases straddle the limits: a 500 ms gap and a 4-pixel step still make a double click, while
// 501 ms or 5 pixels do not. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(Windowing, Clicks,
                         ::testing::Values(ClickCase{"Quick", CS_DBLCLKS, 100, 1, kDouble},
                                           ClickCase{"AtTheLimits", CS_DBLCLKS, 500, 4, kDouble},
                                           ClickCase{"WithoutTheClassStyle", 0, 100, 0, kSingles},
                                           ClickCase{"PastTheTime", CS_DBLCLKS, 501, 0, kSingles},
                                           ClickCase{"PastTheDistance", CS_DBLCLKS, 100, 5,
                                                     kSingles}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Windowing, PointsAreClientCoordinatesNegativeWhileCaptured)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 100, 200, 50, 50);
    Drain();
    Win32Test::StartMessageLog(window);
    // The client area spans (100,200) to (150,250), so (90,195) lies outside it, and without
    // capture no message arrives.
    Win32Test::MovePointer(90, 195);
    Drain();
    EXPECT_TRUE(Win32Test::TakeMessages(window).empty()) << "outside and not captured";
    // Under capture, the same screen point arrives in client coordinates as (90 - 100, 195 - 200)
    // = (-10,-5). The right press at (60,180) becomes (-40,-20) and carries MK_RBUTTON in wParam.
    SetCapture(window);
    Win32Test::MovePointer(90, 195);
    Win32Test::PressButton(Win32Test::Button::Right, 60, 180);
    Drain();
    EXPECT_TRUE(MatchSequence(
        Win32Test::TakeMessages(window),
        {{WM_MOUSEMOVE, kPosted | kWParam | kLParam, 0, MAKELPARAM(-10, -5)},
         {WM_RBUTTONDOWN, kPosted | kWParam | kLParam, MK_RBUTTON, MAKELPARAM(-40, -20)}},
        kNotInput));
    // MAKELPARAM keeps 16 bits per coordinate, so a reader must cast LOWORD to short to get the
    // negative value back.
    EXPECT_EQ(static_cast<short>(LOWORD(MAKELPARAM(-10, -5))), -10);
}

TEST_F(Windowing, WheelCarriesItsDeltaAndTheScreenPoint)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 100, 100, 50, 50);
    Drain();
    Win32Test::StartMessageLog(window);
    // With Shift held, each wheel message carries MK_SHIFT in the low word of wParam and the
    // signed delta in the high word. Unlike the button messages, lParam keeps the screen point as
    // given.
    Win32Test::PressKey(VK_LSHIFT);
    Win32Test::Wheel(120, 110, 120);
    Win32Test::Wheel(-240, 111, 121);
    Win32Test::HorizontalWheel(-120, 112, 122);
    Drain();
    EXPECT_TRUE(MatchSequence(
        Win32Test::TakeMessages(window),
        {{WM_KEYDOWN, kPosted | kWParam, VK_SHIFT},
         {WM_MOUSEWHEEL, kWParam | kLParam, MAKEWPARAM(MK_SHIFT, 120), MAKELPARAM(110, 120)},
         {WM_MOUSEWHEEL, kWParam | kLParam, MAKEWPARAM(MK_SHIFT, -240), MAKELPARAM(111, 121)},
         {WM_MOUSEHWHEEL, kWParam | kLParam, MAKEWPARAM(MK_SHIFT, -120), MAKELPARAM(112, 122)}},
        kNotInput));
    // The high word of the wParam read back as a signed short gives -240.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(MAKEWPARAM(0, -240)), -240);
}

TEST_F(Windowing, KeyStateIsThatOfTheMessageBeingHandled)
{
    Register(u"Plain", 0);
    ASSERT_NE(Open(u"Plain", 0, 0, 50, 50), nullptr);
    Drain();
    std::vector<SHORT> inside;
    // These hooks sample GetKeyState inside the handlers for the press and for the release.
    Hooks()[WM_LBUTTONDOWN] = [&](HWND, WPARAM, LPARAM, LRESULT*) {
        inside.push_back(GetKeyState(VK_LBUTTON));
        return true;
    };
    Hooks()[WM_LBUTTONUP] = [&](HWND, WPARAM, LPARAM, LRESULT*) {
        inside.push_back(GetKeyState(VK_LBUTTON));
        return true;
    };
    // Both events are queued before either is handled.
    Win32Test::PressButton(Win32Test::Button::Left, 5, 5);
    Win32Test::ReleaseButton(Win32Test::Button::Left, 5, 5);
    // GetKeyState follows the messages taken from the queue, so the button reads up while nothing
    // has been handled. GetAsyncKeyState follows the latest event, the release.
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0) << "nothing taken yet";
    EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0x8000) << "released by now";
    Drain();
    ASSERT_EQ(inside.size(), 2u);
    // A negative value means the high bit is set, so the button reads as pressed.
    EXPECT_LT(inside[0], 0) << "down while the press is handled";
    EXPECT_GE(inside[1], 0);

    Win32Test::PressKey(VK_CAPITAL);
    Win32Test::ReleaseKey(VK_CAPITAL);
    Drain();
    // Bit 0 is the toggle. After one press and release of Caps Lock it reads 1, with the high bit
    // clear.
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 1) << "toggled, up";
    Win32Test::PressKey(VK_RCONTROL);
    Drain();
    // Right Control sets both VK_CONTROL and VK_RCONTROL, but not VK_LCONTROL.
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
    EXPECT_GE(GetKeyState(VK_LCONTROL), 0);
}

TEST_F(Windowing, KeyMessagesCarryTheirFlagsAndCharacters)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 0, 0, 50, 50);
    Drain();
    Win32Test::StartMessageLog(window);
    // The lParam bits checked: a repeat count of 1 in the low word, bit 29 set while Alt is down,
    // bit 30 for a key that was already down, and bit 31 for a release.
    constexpr LPARAM kRepeat = 1;
    constexpr LPARAM kAlt = 1 << 29;
    constexpr LPARAM kWasDown = 1 << 30;
    constexpr LPARAM kUp = static_cast<LPARAM>(0x80000000u);
    Win32Test::PressKey(VK_LSHIFT);
    Win32Test::PressKey('A');
    Win32Test::PressKey('A');  // held: auto-repeat
    Win32Test::ReleaseKey('A');
    Win32Test::ReleaseKey(VK_LSHIFT);
    Win32Test::PressKey(VK_LMENU);
    Win32Test::PressKey('X');
    Win32Test::ReleaseKey('X');
    Win32Test::ReleaseKey(VK_LMENU);
    Win32Test::PressKey(VK_F10);
    Win32Test::PressKey('Q', u"\xD83D\xDE00");  // a character outside the BMP
    Win32Test::PressKey(0, u"\u00e9");          // a key without a virtual key
    Drain();
    // Left-side keys are reported under their generic codes VK_SHIFT and VK_MENU, and the second
    // 'A' press is a repeat with kWasDown. Alt+X gives system key messages and a lowercase
    // WM_SYSCHAR, while F10 alone is a system key without kAlt. The character outside the BMP
    // arrives as two surrogate WM_CHARs, and the key without a virtual key sends keydown 0 and
    // then its character.
    EXPECT_TRUE(MatchSequence(
        Win32Test::TakeMessages(window),
        {{WM_KEYDOWN, kPosted | kWParam | kLParam, VK_SHIFT, kRepeat},
         {WM_KEYDOWN, kPosted | kWParam | kLParam, 'A', kRepeat},
         {WM_CHAR, kPosted | kWParam, 'A'},
         {WM_KEYDOWN, kPosted | kWParam | kLParam, 'A', kRepeat | kWasDown},
         {WM_CHAR, kPosted | kWParam, 'A'},
         {WM_KEYUP, kPosted | kWParam | kLParam, 'A', kRepeat | kWasDown | kUp},
         {WM_KEYUP, kPosted | kWParam | kLParam, VK_SHIFT, kRepeat | kWasDown | kUp},
         {WM_SYSKEYDOWN, kPosted | kWParam | kLParam, VK_MENU, kRepeat | kAlt},
         {WM_SYSKEYDOWN, kPosted | kWParam | kLParam, 'X', kRepeat | kAlt},
         {WM_SYSCHAR, kPosted | kWParam, 'x'},
         {WM_SYSKEYUP, kPosted | kWParam | kLParam, 'X', kRepeat | kAlt | kWasDown | kUp},
         {WM_SYSKEYUP, kPosted | kWParam | kLParam, VK_MENU, kRepeat | kAlt | kWasDown | kUp},
         {WM_SYSKEYDOWN, kPosted | kWParam | kLParam, VK_F10, kRepeat},
         {WM_KEYDOWN, kPosted | kWParam, 'Q'},
         {WM_CHAR, kPosted | kWParam, 0xD83D},
         {WM_CHAR, kPosted | kWParam, 0xDE00},
         {WM_KEYDOWN, kPosted | kWParam | kLParam, 0, kRepeat},
         {WM_CHAR, kPosted | kWParam, 0xE9}},
        kNotInput));
}

TEST_F(Windowing, CaptureFocusAndActivationMessagesInOrder)
{
    Register(u"Plain", 0);
    HWND a = Open(u"Plain", 0, 0, 50, 50);
    HWND b = Open(u"Plain", 100, 0, 50, 50);
    ASSERT_EQ(GetActiveWindow(), b) << "shown last";
    SetFocus(a);
    Drain();
    Win32Test::StartMessageLog(nullptr);
    // SetCapture returns the previous capture window: none first, then a.
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(SetFocus(b), a);
    // Each capture change is sent to the window losing capture, with the new owner in lParam, or 0
    // when released. Focusing b, a different top-level window, first activates it: a is
    // deactivated and told b, then b is activated and told a. After that, focus moves, and
    // WM_KILLFOCUS and WM_SETFOCUS each name the other window.
    EXPECT_TRUE(MatchSequence(
        Win32Test::TakeMessages(nullptr),
        {{WM_CAPTURECHANGED, kSent | kLParam, 0, reinterpret_cast<LPARAM>(b), a},
         {WM_CAPTURECHANGED, kSent | kLParam, 0, 0, b},
         {WM_NCACTIVATE, kSent | kWParam, FALSE, 0, a},
         {WM_ACTIVATE, kSent | kWParam | kLParam, WA_INACTIVE, reinterpret_cast<LPARAM>(b), a},
         {WM_NCACTIVATE, kSent | kWParam, TRUE, 0, b},
         {WM_ACTIVATE, kSent | kWParam | kLParam, WA_ACTIVE, reinterpret_cast<LPARAM>(a), b},
         {WM_KILLFOCUS, kSent | kWParam, reinterpret_cast<WPARAM>(b), 0, a},
         {WM_SETFOCUS, kSent | kWParam, reinterpret_cast<WPARAM>(a), 0, b}}));
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetForegroundWindow(), b);

    // A press on the inactive window activates it before the press is delivered.
    Win32Test::PressButton(Win32Test::Button::Left, 10, 10);
    Drain();
    // The press at (10,10) lies inside a, which sits at (0,0) with size 50x50. Activation and
    // focus move before WM_SETCURSOR, and the press itself is posted last.
    EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(nullptr),
                              {{WM_NCACTIVATE, kSent | kWParam, FALSE, 0, b},
                               {WM_ACTIVATE, kSent | kWParam, WA_INACTIVE, 0, b},
                               {WM_NCACTIVATE, kSent | kWParam, TRUE, 0, a},
                               {WM_ACTIVATE, kSent | kWParam, WA_CLICKACTIVE, 0, a},
                               {WM_KILLFOCUS, kSent, 0, 0, b},
                               {WM_SETFOCUS, kSent, 0, 0, a},
                               {WM_SETCURSOR, kSent, 0, 0, a},
                               {WM_LBUTTONDOWN, kPosted, 0, 0, a}}));

    // Activation leaves the application entirely: the active window is deactivated, receives
    // WM_ACTIVATEAPP FALSE and loses focus, and afterwards nothing is active or focused.
    Win32Test::LoseActivation();
    EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(nullptr),
                              {{WM_NCACTIVATE, kSent | kWParam, FALSE, 0, a},
                               {WM_ACTIVATE, kSent | kWParam | kLParam, WA_INACTIVE, 0, a},
                               {WM_ACTIVATEAPP, kSent | kWParam, FALSE, 0, a},
                               {WM_KILLFOCUS, kSent | kWParam, 0, 0, a}}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Windowing, CursorFollowsTheClassOfTheWindowUnderThePointer)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 0, 0, 50, 50);
    Drain();
    Win32Test::MovePointer(5, 5);
    Drain();
    // The class cursor starts as the arrow, as the return of SetClassLongW below confirms.
    EXPECT_EQ(Win32Test::GetShownCursor(), LoadCursorW(nullptr, IDC_ARROW));
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    // SetClassLongW returns the previous class cursor. The cursor shown changes only at the next
    // pointer move.
    EXPECT_EQ(
        SetClassLongW(window, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<ULONG_PTR>(hand))),
        static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_ARROW))));
    Win32Test::MovePointer(6, 6);
    Drain();
    EXPECT_EQ(Win32Test::GetShownCursor(), hand);
    // SetCursor returns the cursor that was shown before the call.
    EXPECT_EQ(SetCursor(nullptr), hand);
    // An id that names no system cursor gives null.
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(102)), nullptr);
    POINT at{};
    GetCursorPos(&at);
    // x * 100 + y = 606 places the pointer at (6,6), where it was last moved.
    EXPECT_EQ(at.x * 100 + at.y, 606);
}

TEST_F(Windowing, DisabledWindowsTakeNoInput)
{
    Register(u"Plain", 0);
    HWND window = Open(u"Plain", 0, 0, 50, 50);
    Drain();
    Win32Test::StartMessageLog(window);
    // EnableWindow returns whether the window was already disabled: FALSE the first time, TRUE the
    // second. Disabling the focused window sends WM_KILLFOCUS before WM_ENABLE, and the press and
    // key that follow produce no message.
    EXPECT_FALSE(EnableWindow(window, FALSE));
    EXPECT_TRUE(EnableWindow(window, FALSE)) << "was disabled";
    Win32Test::PressButton(Win32Test::Button::Left, 5, 5);
    Win32Test::PressKey('K');
    Drain();
    EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(window),
                              {{WM_KILLFOCUS, kSent}, {WM_ENABLE, kSent | kWParam, FALSE}}));
    EXPECT_FALSE(IsWindowEnabled(window));
}

TEST_F(Windowing, WindowManagerActs)
{
    Register(u"Framed", CS_HREDRAW | CS_VREDRAW);
    // With margins of 4, 20, 4 and 4, the 208x124 window leaves a 200x100 client area whose origin
    // is (100 + 4, 100 + 20).
    Win32Test::SetFrameMargins(4, 20, 4, 4);
    HWND window = CreateWindowExW(0, u"Framed", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                  208, 124, nullptr, nullptr, nullptr, nullptr);
    Drain();
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right * 1000 + client.bottom, 200 * 1000 + 100);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x * 1000 + origin.y, 104 * 1000 + 120);
    EXPECT_EQ(WindowFromPoint(POINT{101, 101}), window) << "the frame is the window's";

    // The window keeps its sizing proposal within 300 pixels.
    Hooks()[WM_SIZING] = [](HWND, WPARAM edge, LPARAM rect, LRESULT* result) {
        EXPECT_EQ(edge, WMSZ_BOTTOMRIGHT);
        auto* proposed = reinterpret_cast<RECT*>(rect);
        // Dragging to 400x224 proposes a 400-wide frame, which is cut to 300. That leaves a client
        // area of 300 - 8 = 292 by 224 - 24 = 200.
        proposed->right = std::min(proposed->right, proposed->left + 300);
        *result = TRUE;
        return true;
    };
    Win32Test::StartMessageLog(window);
    Win32Test::DragFrame(window, 400, 224);
    Drain();
    EXPECT_TRUE(
        MatchSequence(Win32Test::TakeMessages(window),
                      {{WM_SIZING, kSent},
                       {WM_GETMINMAXINFO, kSent},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(292, 200)},
                       {WM_PAINT, kPosted}}));

    // A frame at (10,20) puts the client origin at (14,40), which WM_MOVE reports.
    Win32Test::MoveFrame(window, 10, 20);
    Win32Test::Minimise(window);
    EXPECT_TRUE(IsIconic(window));
    GetClientRect(window, &client);
    EXPECT_EQ(client.right + client.bottom, 0) << "a minimised window has no client area";
    Win32Test::Restore(window);
    EXPECT_FALSE(IsIconic(window));
    Drain();
    // Minimising sends WM_SIZE SIZE_MINIMIZED, then deactivates the window with the minimised flag
    // in the high word of the WM_ACTIVATE wParam and drops focus. Restoring reverses this, and the
    // size returns to 292x200.
    EXPECT_TRUE(
        MatchSequence(Win32Test::TakeMessages(window),
                      {{WM_MOVE, kSent | kLParam, 0, MAKELPARAM(14, 40)},
                       {WM_SYSCOMMAND, kSent | kWParam, SC_MINIMIZE},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_MINIMIZED, 0},
                       {WM_NCACTIVATE, kSent | kWParam, FALSE},
                       {WM_ACTIVATE, kSent | kWParam, MAKEWPARAM(WA_INACTIVE, 1)},
                       {WM_KILLFOCUS, kSent},
                       {WM_SYSCOMMAND, kSent | kWParam, SC_RESTORE},
                       {WM_SIZE, kSent | kWParam | kLParam, SIZE_RESTORED, MAKELPARAM(292, 200)},
                       {WM_NCACTIVATE, kSent | kWParam, TRUE},
                       {WM_ACTIVATE, kSent | kWParam, WA_ACTIVE},
                       {WM_SETFOCUS, kSent},
                       {WM_PAINT, kPosted}}));

    const RECT uncovered{10, 10, 30, 40};
    // The uncovered rectangle becomes the update region: 10 + 10 * 100 + 30 * 10000 = 301010.
    Win32Test::Uncover(window, uncovered);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(window, &update, FALSE));
    EXPECT_EQ(update.left + update.top * 100 + update.right * 10000, 10 + 1000 + 300000);
    Drain();

    Win32Test::ChangeDisplay(1024, 768);
    Win32Test::PowerEvent(7, 0);
    // The log still holds the WM_PAINT posted by Uncover. The display change and the power event
    // are sent at once, with no Drain needed.
    EXPECT_TRUE(MatchSequence(Win32Test::TakeMessages(window),
                              {{WM_PAINT, kPosted},
                               {WM_DISPLAYCHANGE, kSent | kLParam, 0, MAKELPARAM(1024, 768)},
                               {WM_POWERBROADCAST, kSent | kWParam, 7}}));
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    // The work area follows the new 1024x768 display.
    EXPECT_EQ(work.right * 10000 + work.bottom, 1024 * 10000 + 768);
}

// SetWindowPos and MoveWindow keep a window within the bounds it answers to WM_GETMINMAXINFO,
// as DefWindowProc's size validation does for WS_OVERLAPPED and WS_THICKFRAME windows; a pop-up
// without a sizing border takes any size.
TEST_F(Windowing, ProgramSizingKeepsWithinTheWindowsTrackSizes)
{
    Register(u"Bounded", CS_HREDRAW | CS_VREDRAW);
    // Every window of the class answers a minimum of 150x100 and a maximum of 400x300.
    Hooks()[WM_GETMINMAXINFO] = [](HWND, WPARAM, LPARAM bounds, LRESULT* result) {
        auto* info = reinterpret_cast<MINMAXINFO*>(bounds);
        info->ptMinTrackSize = POINT{150, 100};
        info->ptMaxTrackSize = POINT{400, 300};
        *result = 0;
        return true;
    };
    struct Case
    {
        DWORD style;
        int width, height;  // asked
        int expectWidth, expectHeight;
    };
    // Each axis is clamped on its own, so 60x500 becomes 150x300 and 700x40 on a thick-frame
    // pop-up becomes 400x100. A plain WS_POPUP keeps 50x40.
    const Case cases[] = {
        {WS_OVERLAPPEDWINDOW, 50, 40, 150, 100},
        {WS_OVERLAPPEDWINDOW, 700, 500, 400, 300},
        {WS_OVERLAPPEDWINDOW, 60, 500, 150, 300},
        {WS_OVERLAPPEDWINDOW, 250, 180, 250, 180},
        {WS_OVERLAPPED | WS_CAPTION, 50, 40, 150, 100},
        {WS_POPUP | WS_THICKFRAME, 700, 40, 400, 100},
        {WS_POPUP, 50, 40, 50, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.style << std::dec << ", " << c.width << " x " << c.height);
        HWND window = CreateWindowExW(0, u"Bounded", u"", c.style | WS_VISIBLE, 10, 10, 200, 150,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Each size is applied by both calls, with a reset to 200x150 after each, so MoveWindow
        // starts from the same size as SetWindowPos did.
        for (const bool move : {false, true}) {
            ASSERT_TRUE(move ? MoveWindow(window, 20, 30, c.width, c.height, TRUE)
                             : SetWindowPos(window, nullptr, 0, 0, c.width, c.height,
                                            SWP_NOMOVE | SWP_NOZORDER));
            RECT rect{};
            GetWindowRect(window, &rect);
            EXPECT_EQ(rect.right - rect.left, c.expectWidth) << (move ? "MoveWindow" : "");
            EXPECT_EQ(rect.bottom - rect.top, c.expectHeight) << (move ? "MoveWindow" : "");
            SetWindowPos(window, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER);
        }
        DestroyWindow(window);
    }
}

TEST_F(Windowing, PlacementRoundTripsIn44Bytes)
{
    Register(u"Plain", 0);
    // The work area starts 30 pixels down, so a window at screen y = 80 has a normal-position top
    // of 50.
    Win32Test::SetScreen(RECT{0, 0, 800, 600}, RECT{0, 30, 800, 600});
    HWND window = Open(u"Plain", 50, 80, 200, 100);
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    // 44 bytes: three UINT fields, two POINTs and a RECT, which is 12 + 16 + 16.
    EXPECT_EQ(placement.length, 44u);
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(placement.rcNormalPosition.top, 50) << "work-area coordinates";
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    EXPECT_EQ(placement.rcNormalPosition.left, 50);

    WINDOWPLACEMENT moved = placement;
    moved.showCmd = SW_SHOWNORMAL;
    // Work-area top 10 becomes screen top 10 + 30 = 40. SW_SHOWNORMAL also brings the window back
    // from minimised.
    moved.rcNormalPosition = RECT{10, 10, 110, 60};
    ASSERT_TRUE(SetWindowPlacement(window, &moved));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left * 1000 + rect.top, 10 * 1000 + 40);
    EXPECT_EQ(rect.right - rect.left, 100);
    EXPECT_FALSE(IsIconic(window));
    // A length other than 44 is refused with ERROR_INVALID_PARAMETER.
    moved.length = 40;
    EXPECT_FALSE(SetWindowPlacement(window, &moved));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A stored placement is four numbers from a file: one whose edges or sizes leave 32 bits once in
// screen coordinates is refused, and the window keeps its rectangle.
TEST_F(Windowing, APlacementBeyondThirtyTwoBitsIsRefusedAndChangesNothing)
{
    Register(u"Plain", 0);
    Win32Test::SetScreen(RECT{0, 0, 800, 600}, RECT{0, 30, 800, 600});
    HWND window = Open(u"Plain", 50, 80, 200, 100);
    constexpr LONG kMin = std::numeric_limits<LONG>::min();
    constexpr LONG kMax = std::numeric_limits<LONG>::max();
    const struct
    {
        const char* name;
        RECT normal;
    } cases[] = {
        {"widest", RECT{kMin, 0, kMax, 100}},
        {"tallest", RECT{0, kMin, 100, kMax}},
        {"bottom past the top of 32 bits once moved into the work area", RECT{0, 0, 100, kMax}},
        {"inverted past 32 bits", RECT{kMax, 0, kMin, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOWPLACEMENT placement{};
        ASSERT_TRUE(GetWindowPlacement(window, &placement));
        placement.showCmd = SW_SHOWNORMAL;
        placement.rcNormalPosition = RECT{10, 10, 110, 60};
        // Every case starts from the same rectangle, so the refused call can be shown to leave the
        // window at screen (10,40), 100 wide.
        ASSERT_TRUE(SetWindowPlacement(window, &placement));
        placement.rcNormalPosition = c.normal;
        EXPECT_FALSE(SetWindowPlacement(window, &placement));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left * 1000 + rect.top, 10 * 1000 + 40);
        EXPECT_EQ(rect.right - rect.left, 100);
    }
}

// A program's coordinates are any ints: a window made, moved or sized so far out that its far
// edge would pass 32 bits keeps the size asked, moved in to end at the last coordinate.
TEST_F(Windowing, AWindowAtTheFarEndOfThirtyTwoBitsKeepsItsSize)
{
    Register(u"Plain", 0);
    // Each case puts a 100x50 window at kFar - 5 on one or both axes, where it would end past the
    // int range. It is shifted to end at kFar with its size kept, while an axis at 0 ends at 100
    // or 50.
    constexpr int kFar = std::numeric_limits<int>::max();
    enum class How
    {
        kCreate,
        kSetWindowPos,
        kMoveOnly,  // SetWindowPos with SWP_NOSIZE
        kMoveWindow,
    };
    const struct
    {
        const char* what;
        How how;
        DWORD style;
        int x, y;
    } cases[] = {
        {"made at the far right", How::kCreate, WS_POPUP, kFar - 5, 0},
        {"made at the far corner, overlapped", How::kCreate, WS_OVERLAPPED, kFar - 5, kFar - 5},
        {"placed at the far bottom", How::kSetWindowPos, WS_POPUP, 0, kFar - 5},
        {"moved to the far right", How::kMoveOnly, WS_POPUP, kFar - 5, 0},
        {"moved and sized to the far corner", How::kMoveWindow, WS_OVERLAPPED, kFar - 5, kFar - 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool create = c.how == How::kCreate;
        // Only kCreate uses the far position at creation; the other cases create the window at the
        // origin and move it afterwards.
        HWND window = CreateWindowExW(0, u"Plain", u"", c.style, create ? c.x : 0, create ? c.y : 0,
                                      100, 50, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        if (c.how == How::kSetWindowPos) {
            ASSERT_TRUE(SetWindowPos(window, nullptr, c.x, c.y, 100, 50, SWP_NOZORDER));
        } else if (c.how == How::kMoveOnly) {
            ASSERT_TRUE(SetWindowPos(window, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
        } else if (c.how == How::kMoveWindow) {
            ASSERT_TRUE(MoveWindow(window, c.x, c.y, 100, 50, FALSE));
        }
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.right - rect.left, 100);
        EXPECT_EQ(rect.bottom - rect.top, 50);
        EXPECT_EQ(rect.right, c.x == 0 ? 100 : kFar);
        EXPECT_EQ(rect.bottom, c.y == 0 ? 50 : kFar);
        DestroyWindow(window);
    }

    // A stored placement may be inverted: moved while minimised, it has no size to carry along.
    HWND window = Open(u"Plain", 0, 0, 100, 50);
    ShowWindow(window, SW_MINIMIZE);
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    placement.rcNormalPosition = RECT{100, 0, 10, 50};
    // The inverted rectangle is 100 - 10 = 90 pixels reversed, and it is accepted while the window
    // is minimised.
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    ASSERT_TRUE(IsIconic(window));
    ASSERT_TRUE(SetWindowPos(window, nullptr, kFar, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    // The move puts left at kFar, and right ends there as well, rather than 90 short of it.
    EXPECT_EQ(placement.rcNormalPosition.left, kFar);
    EXPECT_EQ(placement.rcNormalPosition.right, kFar);
}

TEST_F(Windowing, ZOrderTopmostAndWindowFromPoint)
{
    Register(u"Plain", 0);
    HWND below = Open(u"Plain", 0, 0, 100, 100);
    HWND above = Open(u"Plain", 50, 50, 100, 100);
    // At (60,60) the windows overlap, and the one opened later is on top.
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), above);
    BringWindowToTop(below);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), below);
    EXPECT_EQ(GetActiveWindow(), below);
    // HWND_TOPMOST keeps the window above normal windows brought to the top. HWND_NOTOPMOST
    // returns it to the normal order.
    SetWindowPos(above, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BringWindowToTop(below);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), above) << "topmost stays above";
    SetWindowPos(above, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    BringWindowToTop(below);
    EXPECT_EQ(WindowFromPoint(POINT{60, 60}), below);
    HWND child = CreateWindowExW(0, u"Plain", u"", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, below,
                                 nullptr, nullptr, nullptr);
    // The visible child covers (10,10) to (30,30) inside below, which sits at the origin, so it is
    // found first. Once hidden, it is skipped for its parent, and (500,500) is covered by no
    // window.
    EXPECT_EQ(WindowFromPoint(POINT{15, 15}), child);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{15, 15}), below);
    EXPECT_EQ(WindowFromPoint(POINT{500, 500}), nullptr);
}

}  // namespace
