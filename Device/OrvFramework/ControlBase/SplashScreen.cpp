/*
 * Shows a splash image in a borderless popup window run by its own thread, with an optional
 * progress bar near the bottom. The UI thread sets the image and the title, and Start copies them
 * into a Shared block that both threads hold through shared_ptr, then waits for the thread to show
 * the window. Progress commands travel as thread messages, which the thread's loop turns into bar
 * updates, partly through the window procedure, which creates the bar on first use. Stop sets the
 * quit flag, posts WM_QUIT and waits briefly, and Shared is freed by whichever side lets go last.
 */
#include "ControlBase/SplashScreen.h"

#include <process.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "Utilities/Graphics/Bitmap.h"
#include "Utilities/Storage/ResourceModule.h"
#include "gdiplus.h"

namespace {

// Posted with no window, these three are commands for the thread's loop, which tells them from
// window messages by their null hwnd; 1026 is also sent to the splash window to place the bar.
constexpr UINT kSetPosition = 1026;  // PBM_SETPOS
constexpr UINT kAnimate = 1028;      // PBM_SETSTEP
constexpr UINT kSetBarColor = 1033;  // PBM_SETBARCOLOR
constexpr UINT_PTR kAnimationTimer = 10;
// Four ticks of 250 ms make one second of animation.
constexpr UINT kTickMs = 250;
constexpr int kTicksPerSecond = 4;
// Start waits at most 5 seconds for the window to appear, and Stop waits at most 1 second for the
// thread to end.
constexpr DWORD kStartWaitMs = 5000;
constexpr DWORD kStopWaitMs = 1000;
// Places the bar in the client area: for a 400 by 300 image, the bar is at x 4 and y 280, 392 wide
// and 16 high.
constexpr int kBarInset = 4;
constexpr int kBarBottom = 20;  // above the client bottom
constexpr int kBarHeight = 16;
const char16_t* const kClassName = u"SplashWnd";

}  // namespace

// What the splash thread uses. The UI thread writes the image and the title before the thread
// starts and afterwards touches only `quit` and the ready event; the rest is the thread's.
struct SplashScreen::Shared
{
    // Runs with the last owner, either the UI object or the thread, and frees the image copy and
    // the event.
    ~Shared()
    {
        if (image != nullptr) {
            Gdiplus::GdipDisposeImage(image);
        }
        if (ready != nullptr) {
            CloseHandle(ready);
        }
    }

    // A 32-bit ARGB copy made by SetImage and owned here; WindowProc draws it at width by height.
    Gdiplus::GpBitmap* image = nullptr;
    int width = 0;
    int height = 0;
    Orv::WideString title;
    // Auto-reset; closed by the last owner, so the thread never sets a handle Stop closed.
    HANDLE ready = nullptr;
    // Stop asked: kept for a thread that had no queue yet to post WM_QUIT to.
    std::atomic<bool> quit{false};
    // The window, the bar and the tick count are used only on the splash thread.
    HWND window = nullptr;
    HWND bar = nullptr;
    int remainingTicks = 0;
};

SplashScreen::SplashScreen() = default;

// A running thread is stopped first; otherwise the shared block simply goes with the member.
SplashScreen::~SplashScreen()
{
    if (thread != nullptr) {
        Stop();
    }
}

// Ignored for a null bitmap, when an image is already set, or while the thread runs. The bitmap's
// area at GetX, GetY, of its width and height, is cloned as 32-bit ARGB, so the splash no longer
// depends on the LBitmap. If the area is empty or the clone fails, nothing changes. After Stop, an
// image can be set again.
void SplashScreen::SetImage(const Orv::RCPtr<Orv::LBitmap>& bitmap)
{
    if (!bitmap || (shared && shared->image != nullptr) || thread != nullptr) {
        return;
    }
    Gdiplus::GpBitmap* source = bitmap->GetGdiplusBitmap();
    Gdiplus::GpBitmap* copy = nullptr;
    if (source == nullptr || bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0 ||
        Gdiplus::GdipCloneBitmapAreaI(bitmap->GetX(), bitmap->GetY(), bitmap->GetWidth(),
                                      bitmap->GetHeight(), Gdiplus::PixelFormat32bppARGB, source,
                                      &copy) != Gdiplus::Ok) {
        return;
    }
    if (!shared) {
        shared = std::make_shared<Shared>();
    }
    shared->image = copy;
    shared->width = bitmap->GetWidth();
    shared->height = bitmap->GetHeight();
}

// The title is kept on this object and copied into Shared only by Start, so setting it while the
// splash shows changes nothing on screen.
void SplashScreen::SetTitle(const Orv::WideString& text)
{
    title = text;
}

// Does nothing while a thread exists. It returns once the thread signals ready, after 5 seconds,
// or at once when the thread cannot be created; in the last two cases it writes a debug message.
void SplashScreen::Start()
{
    if (thread != nullptr) {
        return;
    }
    if (!shared) {
        shared = std::make_shared<Shared>();
    }
    shared->title = title;
    shared->quit = false;
    // An event left in this block by an earlier Start is closed before a new one is made.
    if (shared->ready != nullptr) {
        CloseHandle(shared->ready);
    }
    shared->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The thread's own reference, released by the thread.
    auto* parameter = new std::shared_ptr<Shared>(shared);
    unsigned id = 0;
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadProc, parameter, 0, &id));
    // Without a thread, nothing else will release the copied reference.
    if (thread == nullptr) {
        delete parameter;
    } else {
        threadId = id;
    }
    if (thread == nullptr || WaitForSingleObject(shared->ready, kStartWaitMs) != WAIT_OBJECT_0) {
        OutputDebugStringW(u"Error starting SplashThread\n");
    }
}

// Posted, not sent: the call returns at once, and the loop applies positions in order. The bar's
// range is 0 to 100, and setting a position cancels any running animation.
void SplashScreen::SetProgress(int position)
{
    PostThreadMessageW(threadId, kSetPosition, static_cast<WPARAM>(position), 0);
}

// Packs the range into one WPARAM, with from in the low 16 bits and to in the high 16 bits, each
// cut to 16 bits; from 20 to 80 gives (80 << 16) | 20. Animate unpacks them with LOWORD and
// HIWORD.
void SplashScreen::AnimateProgress(int from, int to, int seconds)
{
    const WPARAM range = (static_cast<WPARAM>(static_cast<WORD>(to)) << 16) |
                         static_cast<WPARAM>(static_cast<WORD>(from));
    PostThreadMessageW(threadId, kAnimate, range, static_cast<LPARAM>(seconds));
}

// The flag is set before WM_QUIT, so a thread whose queue did not exist yet still stops. The
// handle is closed even when the wait runs out, and such a thread keeps its own reference to
// Shared.
void SplashScreen::Stop()
{
    if (thread != nullptr) {
        shared->quit = true;
        PostThreadMessageW(threadId, WM_QUIT, 0, 0);
        WaitForSingleObject(thread, kStopWaitMs);
        CloseHandle(thread);
        thread = nullptr;
        threadId = 0;
    }
    // The image goes with the last owner: now, or when a thread that outlived the wait ends.
    shared.reset();
    title = Orv::WideString();
}

namespace {

using Shared = SplashScreen::Shared;

// 1026 through the window: creates the bar when needed, then sets its position.
void SetBarPosition(Shared& state, WPARAM position)
{
    SendMessageW(state.window, kSetPosition, position, 0);
}

// Replaces any running animation. Positioning at from first also creates the bar, so the step
// message below reaches a window. The step is the whole distance divided by seconds times four
// ticks, with seconds capped so that the product fits an int. Example: 0 to 100 over 5 seconds
// gives 20 ticks of step 5.
void Animate(Shared& state, WPARAM range, LPARAM seconds)
{
    KillTimer(state.window, kAnimationTimer);
    state.remainingTicks = 0;
    const int from = LOWORD(range);
    const int to = HIWORD(range);
    if (seconds <= 0) {
        // No time to animate over: straight to the end, nothing divided by zero.
        SetBarPosition(state, static_cast<WPARAM>(to));
        return;
    }
    SetBarPosition(state, static_cast<WPARAM>(from));
    const int ticks =
        static_cast<int>(std::min<LPARAM>(seconds, INT_MAX / kTicksPerSecond)) * kTicksPerSecond;
    SendMessageW(state.bar, PBM_SETSTEP, static_cast<WPARAM>((to - from) / ticks), 0);
    state.remainingTicks = ticks;
    SetTimer(state.window, kAnimationTimer, kTickMs, nullptr);
}

// Steps the bar once per timer tick and stops the timer on the last one. With 20 remaining ticks,
// ticks 1 to 19 count down to 1 and tick 20 ends the animation, 20 steps in all.
void Tick(Shared& state)
{
    SendMessageW(state.bar, PBM_STEPIT, 0, 0);
    if (state.remainingTicks >= 2) {
        --state.remainingTicks;
    } else {
        KillTimer(state.window, kAnimationTimer);
        state.remainingTicks = 0;
    }
}

// A registration that finds the class already there counts as success, so a later splash in the
// same process can start.
bool RegisterSplashClass(HINSTANCE instance)
{
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &SplashScreen::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_APPSTARTING);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = kClassName;
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// Takes over the heap-held reference from Start and keeps its own copy, so Shared lives until the
// thread returns. Without an image the thread ends at once and never sets ready.
unsigned WINAPI SplashScreen::ThreadProc(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<Shared>> owned(
        static_cast<std::shared_ptr<Shared>*>(parameter));
    const std::shared_ptr<Shared> state = *owned;
    if (state->image == nullptr) {
        return 0;
    }
    // The queue first: from here on Stop's WM_QUIT reaches the loop; before, its flag is seen.
    MSG message{};
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    if (state->quit) {
        return 0;
    }
    const HINSTANCE instance = Orv::GetResourceModule();
    if (!RegisterSplashClass(instance)) {
        OutputDebugStringW(u"Unable to register class SplashWnd\n");
        return 0;
    }
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Signed halves: an image larger than the work area overhangs it evenly on both sides.
    const int x =
        static_cast<int>((static_cast<int64_t>(work.left) + work.right - state->width) / 2);
    const int y =
        static_cast<int>((static_cast<int64_t>(work.top) + work.bottom - state->height) / 2);
    // An empty title makes a tool window, which the taskbar does not show.
    const DWORD exStyle = state->title.IsEmpty() ? WS_EX_TOOLWINDOW : 0;
    state->window =
        CreateWindowExW(exStyle, kClassName, state->title.GetText(), WS_POPUP | WS_CLIPCHILDREN, x,
                        y, state->width, state->height, nullptr, nullptr, instance, nullptr);
    if (state->window == nullptr) {
        OutputDebugStringW(u"Unable to create SplashWnd\n");
        return 0;
    }
    // From here on, WindowProc finds the state; messages sent during CreateWindowExW got the
    // default handling.
    SetWindowLongPtrW(state->window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    // A Stop that arrived during creation is honoured before the window is shown.
    if (state->quit) {
        DestroyWindow(state->window);
        return 0;
    }
    ShowWindow(state->window, SW_SHOWNOACTIVATE);
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    // Ready is signalled only after the window is shown, so Start returns with the splash on
    // screen.
    SetEvent(state->ready);
    for (;;) {
        // GetMessageW returns 0 for WM_QUIT, which ends the loop, and -1 on error, which is
        // skipped.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            break;
        }
        if (got == -1) {
            continue;
        }
        if (message.hwnd == nullptr) {
            switch (message.message) {
                // An explicit position ends any animation before it is applied.
                case kSetPosition:
                    KillTimer(state->window, kAnimationTimer);
                    state->remainingTicks = 0;
                    SetBarPosition(*state, message.wParam);
                    break;
                case kAnimate:
                    Animate(*state, message.wParam, message.lParam);
                    break;
                // When no bar exists yet, it is first created at position 0, so the colour has a
                // window to go to.
                case kSetBarColor:
                    if (state->bar == nullptr) {
                        SetBarPosition(*state, 0);
                    }
                    SendMessageW(state->bar, PBM_SETBARCOLOR, message.wParam, message.lParam);
                    break;
                default:
                    break;
            }
        } else if (message.message == WM_TIMER && message.wParam == kAnimationTimer &&
                   message.hwnd == state->window) {
            // Only the animation timer of the splash window advances the bar.
            Tick(*state);
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Destroying the window also destroys its child bar, and both handles are cleared.
    DestroyWindow(state->window);
    state->window = nullptr;
    state->bar = nullptr;
    return 0;
}

// Until ThreadProc stores the state, every message takes the default path.
LRESULT CALLBACK SplashScreen::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<Shared*>(GetWindowLongPtrW(window, GWL_USERDATA));
    if (state == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    switch (message) {
        // Draws the image at its own size at the client origin. The window is validated even when
        // drawing fails, so WM_PAINT does not repeat.
        case WM_PAINT: {
            Gdiplus::GpGraphics* graphics = nullptr;
            if (state->image != nullptr &&
                Gdiplus::GdipCreateFromHWND(window, &graphics) == Gdiplus::Ok) {
                Gdiplus::GdipDrawImageRectRectI(graphics, state->image, 0, 0, state->width,
                                                state->height, 0, 0, state->width, state->height,
                                                Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
                Gdiplus::GdipDeleteGraphics(graphics);
            }
            ValidateRect(window, nullptr);
            return 0;
        }
        // The bar is created on the first position, stretched along the bottom of the client area,
        // with a range of 0 to 100; the maximum goes in the high word of the LPARAM.
        case kSetPosition: {
            if (state->bar == nullptr) {
                RECT client{};
                GetClientRect(window, &client);
                state->bar =
                    CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, kBarInset,
                                    client.bottom - kBarBottom, client.right - 2 * kBarInset,
                                    kBarHeight, window, nullptr, Orv::GetResourceModule(), nullptr);
                SendMessageW(state->bar, PBM_SETRANGE, 0, static_cast<LPARAM>(100 << 16));
            }
            SendMessageW(state->bar, PBM_SETPOS, wParam, 0);
            return 0;
        }
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}
