// Where a minimised window comes back to: the maximised place when it was maximised as it was
// minimised (or its placement says so), else its normal rectangle; and what its placement reports
// meanwhile.

#include <set>

#include "WindowingFixture.h"

namespace {

using namespace MessageSequence;
using WindowingFixture::Hooks;
using WindowingFixture::Windowing;

// The work area starts 40 below the top of the 1280 x 1024 screen set below, so work-area
// coordinates differ from screen ones by 40 in y; kNormal (10, 60, 210, 210) becomes (10, 20, 210,
// 170) in a placement.
constexpr RECT kWorkArea{0, 40, 1280, 1024};
// 200 x 150 lies between the 150 x 100 and 400 x 300 track sizes, so neither creation nor
// restoring changes it.
constexpr RECT kNormal{10, 60, 210, 210};  // as made: within the track sizes
// Answered as ptMaxPosition, so every maximised window rectangle begins here, as kMaximised does.
constexpr POINT kMaximisedAt{5, 45};
// The maximised size answered, 500 x 350, held to the largest track size.
constexpr RECT kMaximised{5, 45, 405, 345};

// Installs the WM_GETMINMAXINFO answer for windows of the test; the sizes are fixed, so every ask
// within a sequence gets the same answer.
void AnswerTrackSizes()
{
    Hooks()[WM_GETMINMAXINFO] = [](HWND, WPARAM, LPARAM bounds, LRESULT* result) {
        auto* info = reinterpret_cast<MINMAXINFO*>(bounds);
        info->ptMinTrackSize = POINT{150, 100};
        info->ptMaxTrackSize = POINT{400, 300};
        // Together with the 500 x 350 size held to 400 x 300, this gives kMaximised: right 5 + 400
        // = 405, bottom 45 + 300 = 345.
        info->ptMaxPosition = kMaximisedAt;
        info->ptMaxSize = POINT{500, 350};
        *result = 0;
        return true;
    };
}

// The actions Take performs, one per row.
enum class Step
{
    kMaximise,           // ShowWindow SW_SHOWMAXIMIZED
    kMinimise,           // ShowWindow SW_MINIMIZE
    kRestore,            // ShowWindow SW_RESTORE
    kShowNormal,         // ShowWindow SW_SHOWNORMAL
    kUserRestore,        // the window manager's restore: WM_SYSCOMMAND SC_RESTORE
    kPlaceMinimised,     // SetWindowPlacement SW_SHOWMINIMIZED, flags 0, the normal rectangle
    kPlaceToMaximised,   // the same with WPF_RESTORETOMAXIMIZED
    kPlaceWhatWasTaken,  // SetWindowPlacement of what GetWindowPlacement gave after the last step
};

// What the window is after a step; the two minimised states differ only in where the next restore
// takes the window and in the WPF_RESTORETOMAXIMIZED flag its placement reports.
enum class State
{
    kNormal,
    kMaximised,
    kMinimisedToNormal,     // minimised, coming back to the normal rectangle
    kMinimisedToMaximised,  // minimised, coming back maximised
};

// One step of a sequence with what must hold after it.
struct Row
{
    // The action Take performs.
    Step step;
    // The state the window must be in once the step is done.
    State state;
    // The WM_GETMINMAXINFO and WM_SIZE the step sends, in order.
    std::vector<Expected> messages;
};

// Only kSent is checked for the ask; the WM_SIZE entries below also check wParam through kWParam.
const Expected kAsks{WM_GETMINMAXINFO, kSent};
const Expected kSizeRestored{WM_SIZE, kSent | kWParam, SIZE_RESTORED};
const Expected kSizeMinimised{WM_SIZE, kSent | kWParam, SIZE_MINIMIZED};
const Expected kSizeMaximised{WM_SIZE, kSent | kWParam, SIZE_MAXIMIZED};

// Performs one step; taken is read only by kPlaceWhatWasTaken.
void Take(HWND window, Step step, WINDOWPLACEMENT* taken)
{
    // Zero-initialised, so flags stay 0 unless kPlaceToMaximised sets them and the other position
    // fields are zero.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // rcNormalPosition is in work-area coordinates, so kNormal is shifted by the work area's
    // origin to land back on kNormal on screen.
    placement.rcNormalPosition =
        RECT{kNormal.left - kWorkArea.left, kNormal.top - kWorkArea.top,
             kNormal.right - kWorkArea.left, kNormal.bottom - kWorkArea.top};
    // Both placement steps place the window minimised.
    placement.showCmd = SW_SHOWMINIMIZED;
    switch (step) {
        case Step::kMaximise:
            ShowWindow(window, SW_SHOWMAXIMIZED);
            break;
        case Step::kMinimise:
            ShowWindow(window, SW_MINIMIZE);
            break;
        case Step::kRestore:
            ShowWindow(window, SW_RESTORE);
            break;
        case Step::kShowNormal:
            ShowWindow(window, SW_SHOWNORMAL);
            break;
        case Step::kUserRestore:
            SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
            break;
        case Step::kPlaceMinimised:
            // ASSERT_TRUE in a void function returns from Take only; the test goes on to check the
            // row.
            ASSERT_TRUE(SetWindowPlacement(window, &placement));
            break;
        case Step::kPlaceToMaximised:
            placement.flags = WPF_RESTORETOMAXIMIZED;
            ASSERT_TRUE(SetWindowPlacement(window, &placement));
            break;
        case Step::kPlaceWhatWasTaken:
            // taken holds what GetWindowPlacement read after the previous step, e.g. after a
            // minimise from maximised: SW_SHOWMINIMIZED with WPF_RESTORETOMAXIMIZED.
            ASSERT_TRUE(SetWindowPlacement(window, taken));
            break;
    }
}

// Minimised from maximised a window comes back maximised, by the program's SW_RESTORE or
// SW_SHOWNORMAL or the user's restore, asked for its maximised place as a maximise asks and told
// SIZE_MAXIMIZED; restored once more it takes its normal rectangle. Minimised from its normal
// rectangle it comes back there. GetWindowPlacement reports the first with WPF_RESTORETOMAXIMIZED,
// and a placement with that flag, as a profile stores it, brings another window back maximised.
TEST_F(Windowing, AWindowMinimisedFromMaximisedComesBackMaximised)
{
    Register(u"Bounded", 0);
    AnswerTrackSizes();
    // Screen and work area differ at the top, so the normal-rectangle checks tell work-area
    // coordinates from screen ones.
    Win32Test::SetScreen(RECT{0, 0, 1280, 1024}, kWorkArea);
    // Each sequence is a named list of rows run in order on one new window.
    const struct
    {
        const char* what;
        std::vector<Row> rows;
    } sequences[] = {
        {"maximised, minimised, restored twice",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kRestore, State::kNormal, {kAsks, kSizeRestored}}}},
        {"maximised, minimised, shown normal twice",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kShowNormal, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kShowNormal, State::kNormal, {kAsks, kSizeRestored}}}},
        {"maximised, minimised, restored by the user",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kUserRestore, State::kMaximised, {kAsks, kSizeMaximised}}}},
        {"minimised from normal, restored",
         {{Step::kMinimise, State::kMinimisedToNormal, {kSizeMinimised}},
          {Step::kRestore, State::kNormal, {kSizeRestored}}}},
        {"the restore uses the maximised place up: minimised again from normal",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kRestore, State::kNormal, {kAsks, kSizeRestored}},
          {Step::kMinimise, State::kMinimisedToNormal, {kSizeMinimised}},
          {Step::kRestore, State::kNormal, {kSizeRestored}}}},
        {"minimised from maximised twice",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}}}},
        {"maximised, minimised, maximised",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kRestore, State::kNormal, {kAsks, kSizeRestored}}}},
        {"placed minimised to come back maximised",
         {{Step::kPlaceToMaximised, State::kMinimisedToMaximised, {kAsks, kSizeMinimised}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kRestore, State::kNormal, {kAsks, kSizeRestored}}}},
        {"placed minimised without the flag",
         {{Step::kPlaceMinimised, State::kMinimisedToNormal, {kAsks, kSizeMinimised}},
          {Step::kRestore, State::kNormal, {kSizeRestored}}}},
        {"a placement without the flag keeps what the minimise remembered",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kPlaceMinimised, State::kMinimisedToMaximised, {}},
          {Step::kRestore, State::kMaximised, {kAsks, kSizeMaximised}}}},
        {"the taken placement put back on the window, restored",
         {{Step::kMaximise, State::kMaximised, {kAsks, kSizeMaximised}},
          {Step::kMinimise, State::kMinimisedToMaximised, {kSizeMinimised}},
          {Step::kPlaceWhatWasTaken, State::kMinimisedToMaximised, {}},
          {Step::kUserRestore, State::kMaximised, {kAsks, kSizeMaximised}}}},
    };
    // A fresh window per sequence at kNormal, so nothing one sequence remembers carries into the
    // next.
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.what);
        HWND window =
            CreateWindowExW(0, u"Bounded", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kNormal.left,
                            kNormal.top, kNormal.right - kNormal.left, kNormal.bottom - kNormal.top,
                            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // GetWindowPlacement needs length set; taken stays the same across the steps of a
        // sequence.
        WINDOWPLACEMENT taken{};
        taken.length = sizeof taken;
        int index = 0;
        for (const Row& row : sequence.rows) {
            // Steps are numbered from 0 in failure messages.
            SCOPED_TRACE(testing::Message() << "step " << index++);
            // Logging starts just before the step so only that step's messages are compared.
            Win32Test::StartMessageLog(window);
            Take(window, row.step, &taken);
            const std::vector<Win32Test::Message> received = Win32Test::TakeMessages(window);
            // Rows name only WM_GETMINMAXINFO and WM_SIZE; every other kind of message the step
            // produced is gathered here and passed to MatchSequence with them.
            std::set<UINT> others;
            for (const auto& m : received) {
                if (m.message != WM_GETMINMAXINFO && m.message != WM_SIZE) {
                    others.insert(m.message);
                }
            }
            EXPECT_TRUE(MatchSequence(received, row.messages, others));

            // Either minimised state; both must report iconic and the WS_MINIMIZE style.
            const bool minimised =
                row.state == State::kMinimisedToNormal || row.state == State::kMinimisedToMaximised;
            // IsIconic and IsZoomed return BOOL, compared with FALSE to get a bool.
            EXPECT_EQ(IsIconic(window) != FALSE, minimised);
            EXPECT_EQ(IsZoomed(window) != FALSE, row.state == State::kMaximised);
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
            EXPECT_EQ((style & WS_MAXIMIZE) != 0, row.state == State::kMaximised);
            EXPECT_EQ((style & WS_MINIMIZE) != 0, minimised);
            RECT client{};
            GetClientRect(window, &client);
            if (!minimised) {
                const RECT& expected = row.state == State::kMaximised ? kMaximised : kNormal;
                RECT rect{};
                GetWindowRect(window, &rect);
                // Packs two coordinates into one number so one EXPECT checks both, e.g. kMaximised
                // gives 5 * 1000 + 45 = 5045 and kNormal 10060; this holds while each second
                // coordinate lies in 0..999.
                EXPECT_EQ(rect.left * 1000 + rect.top, expected.left * 1000 + expected.top);
                EXPECT_EQ(rect.right * 1000 + rect.bottom, expected.right * 1000 + expected.bottom);
                // The client area must span the whole window rectangle, e.g. 200 x 150 at kNormal
                // gives 200150.
                EXPECT_EQ(client.right * 1000 + client.bottom,
                          (rect.right - rect.left) * 1000 + (rect.bottom - rect.top));
            } else {
                // A minimised window reports an empty client area.
                EXPECT_EQ(client.right * 1000 + client.bottom, 0);
            }

            // Read after every step, for the checks below and for a later kPlaceWhatWasTaken step.
            ASSERT_TRUE(GetWindowPlacement(window, &taken));
            // Minimised wins over maximised: a window minimised from maximised still reports
            // SW_SHOWMINIMIZED.
            const int showCmd = minimised                        ? SW_SHOWMINIMIZED
                                : row.state == State::kMaximised ? SW_SHOWMAXIMIZED
                                                                 : SW_SHOWNORMAL;
            EXPECT_EQ(taken.showCmd, static_cast<UINT>(showCmd));
            // Only a window minimised with the maximised place to come back to carries the flag;
            // maximised and normal windows report 0.
            EXPECT_EQ(taken.flags,
                      row.state == State::kMinimisedToMaximised ? WPF_RESTORETOMAXIMIZED : 0u);
            const RECT& normal = taken.rcNormalPosition;
            // Expected (10, 20) in work-area coordinates, 10020 packed, in every state, since
            // kNormal lies within the track sizes and is never changed.
            EXPECT_EQ(normal.left * 1000 + normal.top,
                      (kNormal.left - kWorkArea.left) * 1000 + kNormal.top - kWorkArea.top)
                << "the normal rectangle, in work-area coordinates, whatever the state";
            // The normal size stays 200 x 150 whether the window is normal, maximised or
            // minimised.
            EXPECT_EQ(normal.right - normal.left, kNormal.right - kNormal.left);
            EXPECT_EQ(normal.bottom - normal.top, kNormal.bottom - kNormal.top);
        }
        // Destroyed before the next sequence makes its own window.
        DestroyWindow(window);
    }
}

}  // namespace
