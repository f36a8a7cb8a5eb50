// Message boxes. On an X display the box is a small modal window of its own class: the caption
// as its title, the text, and OK, painted by the drawing layer's painter (GDI+); the owner is
// disabled while it shows and the box's own loop runs until OK, Enter, Escape, Space or the close
// box. Without a display nothing is shown. The text and caption always go to stderr too, so a
// box nobody sees is still read in the log.

#include <atomic>
#include <cstdio>
#include <string>

#include "Utf16.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/Windowing.h"
#include "WindowModel.h"
#include "win32/Input.h"
#include "win32/MessageBox.h"
#include "win32/MessageBoxPainter.h"
#include "win32/Messages.h"
#include "win32/SystemParameters.h"

namespace {

constexpr const char16_t* kBoxClass = u"QuorvelMessageBox";
constexpr int kWidth = 380;
constexpr int kHeight = 160;
constexpr RECT kOkButton{kWidth - 96, kHeight - 44, kWidth - 16, kHeight - 16};

std::atomic<Win32Test::MessageBoxRecorder*> recorder{nullptr};
std::atomic<Win32MessageBoxPainter> painter{nullptr};

struct BoxState
{
    std::u16string text;
    bool pressed = false;
    bool done = false;
};

bool InOkButton(LPARAM lParam)
{
    const int x = static_cast<SHORT>(LOWORD(lParam));
    const int y = static_cast<SHORT>(HIWORD(lParam));
    return x >= kOkButton.left && x < kOkButton.right && y >= kOkButton.top && y < kOkButton.bottom;
}

LRESULT CALLBACK BoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(box, GWLP_USERDATA));
    if (state == nullptr) {
        return DefWindowProcW(box, message, wParam, lParam);
    }
    switch (message) {
        case WM_PAINT:
            if (const Win32MessageBoxPainter paint = painter.load()) {
                paint(box, state->text.c_str(), kOkButton, state->pressed);
            }
            ValidateRect(box, nullptr);
            return 0;
        case WM_LBUTTONDOWN:
            state->pressed = InOkButton(lParam);
            InvalidateRect(box, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP:
            if (state->pressed && InOkButton(lParam)) {
                state->done = true;
            }
            state->pressed = false;
            InvalidateRect(box, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_SPACE) {
                state->done = true;
            }
            return 0;
        case WM_CLOSE:
            state->done = true;  // destroyed by the box's caller once its loop has ended
            return 0;
        default:
            return DefWindowProcW(box, message, wParam, lParam);
    }
}

void Print(std::u16string_view caption, std::u16string_view text)
{
    std::fprintf(stderr, "%s: %s\n", Win32Internal::Utf16ToUtf8(caption).c_str(),
                 Win32Internal::Utf16ToUtf8(text).c_str());
}

int ShowBox(HWND owner, std::u16string_view text, std::u16string_view caption)
{
    WNDCLASSW existing{};
    if (!GetClassInfoW(nullptr, kBoxClass, &existing)) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = BoxProcedure;
        windowClass.lpszClassName = kBoxClass;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        RegisterClassW(&windowClass);
    }
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT around = area;
    if (owner != nullptr && IsWindow(owner)) {
        GetWindowRect(owner, &around);
    }
    const int x = (around.left + around.right - kWidth) / 2;
    const int y = (around.top + around.bottom - kHeight) / 2;
    BoxState state{std::u16string(text)};
    const std::u16string title(caption.empty() ? u"Error" : caption);
    const HWND box =
        CreateWindowExW(WS_EX_TOPMOST, kBoxClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                        x, y, kWidth, kHeight, owner, nullptr, nullptr, nullptr);
    if (box == nullptr) {
        return IDOK;  // no box can be shown: it was printed, and OK is the only answer
    }
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    const bool ownerWasEnabled = owner != nullptr && IsWindow(owner) && IsWindowEnabled(owner);
    if (ownerWasEnabled) {
        EnableWindow(owner, FALSE);
    }
    ShowWindow(box, SW_SHOW);
    UpdateWindow(box);
    MSG message{};
    bool quit = false;
    while (!state.done && IsWindow(box)) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            quit = got == 0;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (ownerWasEnabled) {
        EnableWindow(owner, TRUE);
    }
    if (IsWindow(box)) {
        SetWindowLongPtrW(box, GWLP_USERDATA, 0);
        DestroyWindow(box);
    }
    if (quit) {
        // The loop that called the box must still see the quit request.
        PostQuitMessage(static_cast<int>(message.wParam));
    }
    return IDOK;
}

}  // namespace

void Win32SetMessageBoxPainter(Win32MessageBoxPainter newPainter)
{
    painter = newPainter;
}

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::u16string_view textView = Win32Internal::TerminatedView(text);
    const std::u16string_view captionView = Win32Internal::TerminatedView(caption);
    Print(captionView, textView);
    if (Win32Test::MessageBoxRecorder* hook = recorder.load()) {
        hook->calls.push_back({owner, std::u16string(textView), std::u16string(captionView), type});
        return hook->answer;
    }
    // The start-up error box may come before any window: the display is chosen here then.
    Win32Detail::ChooseBackend();
    if (!Win32Test::UsesDisplay()) {
        return IDOK;  // nobody could answer: never wait
    }
    return ShowBox(owner, textView, captionView);
}

namespace Win32Test {

void SetMessageBoxRecorder(MessageBoxRecorder* newRecorder)
{
    recorder = newRecorder;
}

}  // namespace Win32Test
