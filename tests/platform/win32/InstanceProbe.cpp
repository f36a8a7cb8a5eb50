// A second process for the cross-process tests: holds a named mutex, or shows a window of a class
// and runs its message loop, reporting what reaches it on stdout, one line each.
//   InstanceProbe mutex NAME
//   InstanceProbe mutex-fork NAME    (then forks a child that outlives it: "child PID" on stdout)
//   InstanceProbe window CLASS [minimised] [popup]
//   InstanceProbe stalled CLASS      (a window whose thread never looks at its queue)
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Win32Test/Windowing.h"
#include "windows.h"

namespace {

std::u16string Wide(const char* text)
{
    return std::u16string(text, text + std::strlen(text));
}

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::string text(static_cast<const char*>(copy->lpData), copy->cbData);
        const bool terminated = !text.empty() && text.back() == '\0';
        if (terminated) {
            text.pop_back();
        }
        Say("copydata " + std::to_string(wParam) + " " + std::to_string(copy->dwData) + " " +
            std::to_string(copy->cbData) + (terminated ? " nul " : " ") + text);
        return 1;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int HoldMutex(const char* name)
{
    const std::u16string wide = Wide(name);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    Say(mutex == nullptr ? "failed" : GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "first");
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

// A child forked while the name is held shares this process's open files until it execs, or for
// good when it never does; it sleeps until it is killed.
int HoldMutexAndFork(const char* name)
{
    const std::u16string wide = Wide(name);
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    Say(mutex == nullptr ? "failed" : GetLastError() == ERROR_ALREADY_EXISTS ? "exists" : "first");
    const pid_t child = fork();
    if (child == 0) {
        for (;;) {
            pause();
        }
    }
    Say("child " + std::to_string(child));
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

int ShowWindowOf(const char* className, bool minimised, bool popup, bool stalled)
{
    Win32Test::UseHeadless();
    const std::u16string wide = Wide(className);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.lpszClassName = wide.c_str();
    RegisterClassW(&windowClass);
    const HWND window = CreateWindowExW(0, wide.c_str(), u"Probe", WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                        100, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, minimised ? SW_SHOWMINIMIZED : SW_SHOW);
    if (popup) {
        const HWND owned = CreateWindowExW(0, wide.c_str(), u"Popup", WS_POPUP | WS_VISIBLE, 20, 20,
                                           50, 50, window, nullptr, nullptr, nullptr);
        Say("popup " + std::to_string(reinterpret_cast<uintptr_t>(owned)));
    }
    Say("ready " + std::to_string(reinterpret_cast<uintptr_t>(window)));
    if (stalled) {
        char c = 0;
        while (read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "mutex") == 0) {
        return HoldMutex(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "mutex-fork") == 0) {
        return HoldMutexAndFork(argv[2]);
    }
    if (argc >= 3 &&
        (std::strcmp(argv[1], "window") == 0 || std::strcmp(argv[1], "stalled") == 0)) {
        bool minimised = false;
        bool popup = false;
        for (int i = 3; i < argc; ++i) {
            minimised = minimised || std::strcmp(argv[i], "minimised") == 0;
            popup = popup || std::strcmp(argv[i], "popup") == 0;
        }
        return ShowWindowOf(argv[2], minimised, popup, std::strcmp(argv[1], "stalled") == 0);
    }
    std::fprintf(stderr, "usage: InstanceProbe mutex NAME | window CLASS [minimised] [popup]\n");
    return 2;
}
