// The windowing model's test and host interface.

#include <atomic>
#include <cstdlib>

#include "Win32Test/Windowing.h"
#include "WindowModel.h"

using namespace Win32Detail;

namespace {

// Which windowing back end the process settled on. It leaves Undecided once, and after that it
// only moves from Headless to Display, through UseDisplay.
enum class Choice
{
    Undecided,
    Headless,
    Display,
};

// Atomic so that UsesDisplay and the first check in ChooseBackend can read it without the lock;
// every write is made while chooseLock is held.
std::atomic<Choice> chosen{Choice::Undecided};
std::mutex chooseLock;

// The text a US layout types for a virtual key, read from the current Shift, Ctrl and Caps Lock
// state. It is empty for keys that type nothing here, such as shifted digits or any key the switch
// does not list.
std::u16string UsKeyboardCharacters(int key)
{
    const bool shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
    const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    if (key >= 'A' && key <= 'Z') {
        if (ctrl) {
            // Ctrl with a letter gives its control character: key 'C' (67) gives 67 - 65 + 1 = 3.
            return std::u16string(1, static_cast<char16_t>(key - 'A' + 1));
        }
        // Shift and Caps Lock cancel each other: either one alone gives the capital, and both or
        // neither give the small letter, so 'A' becomes 'a'.
        return std::u16string(1, static_cast<char16_t>(shift != caps ? key : key - 'A' + 'a'));
    }
    // Shifted digits fall through to the switch and get no text.
    if (key >= '0' && key <= '9' && !shift) {
        return std::u16string(1, static_cast<char16_t>(key));
    }
    switch (key) {
        case VK_SPACE:
            return u" ";
        case VK_RETURN:
            return u"\r";
        case VK_TAB:
            return u"\t";
        case VK_BACK:
            return u"\b";
        case VK_ESCAPE:
            return u"\x1b";
        default:
            return u"";
    }
}

// A copy of the z-order taken under the lock. The callers send messages to each window after the
// lock has been released.
std::vector<HWND> TopLevelWindows()
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    return model.zOrder;
}

}  // namespace

namespace Win32Detail {

Backend* OpenX11Backend(const char* display);

// Runs its decision once per process. If QUORVEL_HEADLESS is unset, empty or starts with '0', it
// tries the default X11 display. Any other value, such as "1", or a display that does not open,
// leaves the process headless.
void ChooseBackend()
{
    // Checked again under the lock below, so two threads racing here open only one back end.
    if (chosen.load() != Choice::Undecided) {
        return;
    }
    std::lock_guard guard(chooseLock);
    if (chosen.load() != Choice::Undecided) {
        return;
    }
    const char* forced = std::getenv("QUORVEL_HEADLESS");
    if (forced == nullptr || forced[0] == 0 || forced[0] == '0') {
        if (Backend* backend = OpenX11Backend(nullptr)) {
            SetBackend(backend);
            chosen = Choice::Display;
            return;
        }
    }
    chosen = Choice::Headless;
}

}  // namespace Win32Detail

namespace Win32Test {

// Takes effect only while nothing is decided; a process already on a display stays on it.
void UseHeadless()
{
    std::lock_guard guard(chooseLock);
    if (chosen.load() == Choice::Undecided) {
        chosen = Choice::Headless;
    }
}

// Opens the named display even when the process is already headless, which switches the back end.
// If a display is already in use, it returns true at once and opens no second one.
bool UseDisplay(const char* name)
{
    std::lock_guard guard(chooseLock);
    if (chosen.load() == Choice::Display) {
        return true;
    }
    Backend* backend = OpenX11Backend(name);
    if (backend == nullptr) {
        return false;
    }
    SetBackend(backend);
    chosen = Choice::Display;
    return true;
}

bool UsesDisplay()
{
    return chosen.load() == Choice::Display;
}

// Brings the model back to a fresh state. It makes the process headless if nothing was decided,
// destroys the top-level windows, then clears the classes, the queue contents, focus and capture,
// and resets the screen to 1920 by 1080 with no frame margins.
void ResetWindowing()
{
    UseHeadless();
    Model& model = TheModel();
    // One top-level window is found under the lock in each pass and destroyed outside it, and the
    // scan starts over. The loop ends when only child windows, or none, remain.
    for (;;) {
        HWND any = nullptr;
        {
            std::lock_guard guard(model.lock);
            for (const auto& [key, window] : model.windows) {
                if ((window->style & WS_CHILD) == 0) {
                    any = window->handle;
                    break;
                }
            }
        }
        if (any == nullptr) {
            break;
        }
        DestroyAnyThread(any);
    }
    // Each thread's queue stays in the map and is emptied rather than removed.
    std::lock_guard guard(model.lock);
    model.classes.clear();
    for (auto& [thread, queue] : model.queues) {
        queue->posted.clear();
        queue->input.clear();
        queue->timers.Clear();
        queue->deliveries.clear();
        queue->quit = false;
        queue->keys = {};
        queue->lastCharacters.clear();
        queue->last = MSG{};
    }
    model.capture = nullptr;
    model.focus = nullptr;
    model.active = nullptr;
    model.keys = {};
    model.cursorPosition = POINT{0, 0};
    model.cursor = nullptr;
    model.screen = RECT{0, 0, 1920, 1080};
    model.workArea = model.screen;
    model.frame = Margins{0, 0, 0, 0};
    model.clickWindow = nullptr;
    model.clickWasDouble = false;
    model.logAll = false;
    model.allLog.clear();
}

void MovePointer(int x, int y)
{
    InputMouseMove(POINT{x, y});
}

void PressButton(Button button, int x, int y)
{
    InputMouseButton(static_cast<int>(button), true, POINT{x, y});
}

void ReleaseButton(Button button, int x, int y)
{
    InputMouseButton(static_cast<int>(button), false, POINT{x, y});
}

void Wheel(int delta, int x, int y)
{
    InputWheel(delta, false, POINT{x, y});
}

void HorizontalWheel(int delta, int x, int y)
{
    InputWheel(delta, true, POINT{x, y});
}

void PressKey(int virtualKey)
{
    // The characters follow the modifiers as they are before this key goes down.
    PressKey(virtualKey, UsKeyboardCharacters(virtualKey));
}

void PressKey(int virtualKey, const std::u16string& characters)
{
    InputKey(virtualKey, true, 0, characters);
}

void ReleaseKey(int virtualKey)
{
    InputKey(virtualKey, false, 0, u"");
}

// Posted rather than sent, so the close is handled when the window's message loop next reads its
// queue.
void ClickCloseBox(HWND window)
{
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Resizes as a drag of the bottom-right corner would. With left 100 and width 300, the proposal's
// right edge is 400. WM_SIZING lets the window procedure change the proposal, and SetWindowPos
// applies whatever size it leaves.
void DragFrame(HWND window, int width, int height)
{
    RECT proposed{};
    if (!GetWindowRect(window, &proposed)) {
        return;
    }
    proposed.right = proposed.left + width;
    proposed.bottom = proposed.top + height;
    SendMessageW(window, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&proposed));
    SetWindowPos(window, nullptr, 0, 0, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MoveFrame(HWND window, int x, int y)
{
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sent, so the minimise has been handled when this returns.
void Minimise(HWND window)
{
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void Restore(HWND window)
{
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
}

void Uncover(HWND window, const RECT& client)
{
    InvalidateRect(window, &client, TRUE);
}

// The screen and work area are set under the lock first. Then each top-level window gets
// WM_DISPLAYCHANGE, with the width in the low word of lParam and the height in the high word.
void ChangeDisplay(int width, int height)
{
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        model.screen = RECT{0, 0, width, height};
        model.workArea = model.screen;
    }
    for (HWND window : TopLevelWindows()) {
        SendMessageW(window, WM_DISPLAYCHANGE, 32, MAKELPARAM(width, height));
    }
}

void PowerEvent(WPARAM event, LPARAM data)
{
    for (HWND window : TopLevelWindows()) {
        SendMessageW(window, WM_POWERBROADCAST, event, data);
    }
}

void LoseActivation()
{
    DeactivateAll(true);
}

void SetScreen(const RECT& screen, const RECT& workArea)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    model.screen = screen;
    model.workArea = workArea;
}

// FollowClientSize runs for every window in the model, children included, while the lock is held.
void SetFrameMargins(LONG left, LONG top, LONG right, LONG bottom)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    model.frame = Margins{left, top, right, bottom};
    for (auto& [key, window] : model.windows) {
        FollowClientSize(model, *window);
    }
}

// A null window starts a fresh log of every window's messages; otherwise only that window's own
// log starts again. An unknown window is ignored.
void StartMessageLog(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (window == nullptr) {
        model.logAll = true;
        model.allLog.clear();
    } else if (WindowObject* object = Find(model, window)) {
        object->logging = true;
        object->log.clear();
    }
}

void StopMessageLogs()
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    model.logAll = false;
    model.allLog.clear();
    for (auto& [key, window] : model.windows) {
        window->logging = false;
        window->log.clear();
    }
}

// Drains a log and empties it. A null window takes the shared log, where each message keeps its
// own window; a window takes its own log. An unknown window gives an empty list.
std::vector<Message> TakeMessages(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    std::vector<Message> out;
    if (window == nullptr) {
        for (const auto& [handle, m] : model.allLog) {
            out.push_back(Message{handle, m.message, m.wParam, m.lParam, m.sent});
        }
        model.allLog.clear();
    } else if (WindowObject* object = Find(model, window)) {
        for (const LoggedMessage& m : object->log) {
            out.push_back(Message{window, m.message, m.wParam, m.lParam, m.sent});
        }
        object->log.clear();
    }
    return out;
}

HCURSOR GetShownCursor()
{
    return GetCursor();
}

// An unknown window gives an empty title.
std::u16string GetTitle(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr ? object->title : std::u16string();
}

uintptr_t GetNativeWindow(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr ? object->native : 0;
}

}  // namespace Win32Test

namespace Win32Test {

// Stores the name with only ASCII letters upper-cased, so "myClass" is kept as "MYCLASS"; each
// call replaces the name stored before.
void FailWindowsOfClass(const std::u16string& className)
{
    std::u16string folded = className;
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    Win32Detail::Model& model = Win32Detail::TheModel();
    std::lock_guard guard(model.lock);
    model.failingClass = std::move(folded);
}

}  // namespace Win32Test
