// The common controls' progress bar: range, position, step and bar colour per window, painted
// by the drawing layer's painter. Its state has a lock of its own, so a test may read it while
// the bar's thread changes it.

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "Win32Test/ProgressBar.h"
#include "win32/CommonControls.h"
#include "win32/LastError.h"
#include "win32/Messages.h"
#include "win32/ProgressPainter.h"

namespace {

using State = Win32Test::ProgressBarState;

// Each bar's state, keyed by window, lives from WM_NCCREATE until WM_NCDESTROY, and every read or
// write of it holds the lock.
struct Bars
{
    std::mutex lock;
    std::map<HWND, State> states;
};

Bars& TheBars()
{
    static Bars bars;
    return bars;
}

// Null until a painter is set, and while it is null WM_PAINT draws nothing.
std::atomic<Win32ProgressPainter> painter{nullptr};

// Past the end of the range the position starts over from the other end.
int Wrapped(int position, int low, int high)
{
    // Wide arithmetic keeps high minus low from overflowing an int. For example, with a range of
    // 0..100, position 105 gives 0 + 105 % 100 = 5 and position -5 gives 100 - 5 % 100 = 95; an
    // empty or reversed range gives low.
    const int64_t span = static_cast<int64_t>(high) - low;
    if (span <= 0) {
        return low;
    }
    if (position > high) {
        return static_cast<int>(low + (static_cast<int64_t>(position) - low) % span);
    }
    if (position < low) {
        return static_cast<int>(high - (static_cast<int64_t>(low) - position) % span);
    }
    return position;
}

// Copies the state under the lock and calls the painter only after letting the lock go, so the
// painter never runs with it held.
void Paint(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    State state{};
    {
        Bars& bars = TheBars();
        std::lock_guard guard(bars.lock);
        const auto it = bars.states.find(window);
        if (it == bars.states.end()) {
            return;
        }
        state = it->second;
    }
    // Inside a one-pixel edge.
    RECT filled{std::min<LONG>(1, client.right), std::min<LONG>(1, client.bottom),
                std::max<LONG>(client.right - 1, 0), std::max<LONG>(client.bottom - 1, 0)};
    const int64_t span = static_cast<int64_t>(state.high) - state.low;
    const int64_t inner = std::max<int64_t>(0, filled.right - filled.left);
    // For example, a client 102 pixels wide gives an inner width of 100, and with a range of
    // 0..100 and position 40 the filled part is 40 pixels.
    const int64_t width =
        span > 0 ? inner * (static_cast<int64_t>(state.position) - state.low) / span : 0;
    filled.right = filled.left + static_cast<LONG>(std::clamp<int64_t>(width, 0, inner));
    const COLORREF color =
        state.barColor == CLR_DEFAULT ? kDefaultProgressBarColor : state.barColor;
    if (const Win32ProgressPainter paint = painter.load()) {
        paint(window, client, filled, color);
    }
}

}  // namespace

namespace Win32Internal {

LRESULT CALLBACK ProgressBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Bars& bars = TheBars();
    LRESULT result = 0;
    bool repaint = false;
    {
        std::lock_guard guard(bars.lock);
        if (message == WM_NCCREATE) {
            // Defaults are a range of 0 to 100, position 0, step 10 and the default colour.
            bars.states[window] = State{0, 100, 0, 10, CLR_DEFAULT};
            return TRUE;
        }
        const auto it = bars.states.find(window);
        if (message == WM_NCDESTROY) {
            if (it != bars.states.end()) {
                bars.states.erase(it);
            }
            return 0;
        }
        if (it != bars.states.end()) {
            State& state = it->second;
            const int before = state.position;
            switch (message) {
                case PBM_SETRANGE:
                    result = MAKELONG(state.low, state.high);
                    state.low = LOWORD(lParam);
                    state.high = HIWORD(lParam);
                    // LOWORD and HIWORD give 0 to 65535. Taking the larger bound keeps clamp's low
                    // bound from rising above its high one when the new range is reversed.
                    state.position =
                        std::clamp(state.position, state.low, std::max(state.low, state.high));
                    repaint = true;
                    break;
                case PBM_SETPOS:
                    result = state.position;
                    state.position = std::clamp(static_cast<int>(wParam), state.low,
                                                std::max(state.low, state.high));
                    repaint = state.position != before;
                    break;
                case PBM_SETSTEP:
                    result = state.step;
                    state.step = static_cast<int>(wParam);
                    break;
                case PBM_STEPIT:
                    result = state.position;
                    // Unlike PBM_SETPOS, a step wraps around instead of clamping.
                    state.position = Wrapped(state.position + state.step, state.low, state.high);
                    repaint = state.position != before;
                    break;
                case PBM_GETRANGE:
                    if (lParam != 0) {
                        *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{state.low, state.high};
                    }
                    // The whole range goes into the PBRANGE when one is given. The result is the
                    // low bound when wParam is nonzero and the high bound otherwise.
                    return wParam != 0 ? state.low : state.high;
                case PBM_GETPOS:
                    return state.position;
                case PBM_SETBARCOLOR:
                    result = static_cast<LRESULT>(state.barColor);
                    state.barColor = static_cast<COLORREF>(lParam);
                    repaint = true;
                    break;
                default:
                    break;
            }
        }
    }
    // Runs after the lock is let go, because Paint takes the lock again and the lock is not
    // recursive. A window with no bar state gets 0 for these messages and is not repainted.
    switch (message) {
        case PBM_SETRANGE:
        case PBM_SETPOS:
        case PBM_SETSTEP:
        case PBM_STEPIT:
        case PBM_SETBARCOLOR:
            if (repaint) {
                InvalidateRect(window, nullptr, FALSE);
            }
            return result;
        // Nonzero marks the background as erased, leaving all the drawing to the painter.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            Paint(window);
            // Validating the whole window keeps the system from sending WM_PAINT again for the
            // same region.
            ValidateRect(window, nullptr);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace Win32Internal

void Win32SetProgressPainter(Win32ProgressPainter paint)
{
    painter.store(paint);
}

namespace Win32Test {

// Returns false for a window with no bar state or a null destination; the copy is taken under the
// lock.
bool GetProgressBarState(HWND bar, ProgressBarState* state)
{
    Bars& bars = TheBars();
    std::lock_guard guard(bars.lock);
    const auto it = bars.states.find(bar);
    if (it == bars.states.end() || state == nullptr) {
        return false;
    }
    *state = it->second;
    return true;
}

}  // namespace Win32Test
