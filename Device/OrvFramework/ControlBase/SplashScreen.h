#pragma once
// The splash screen: a borderless picture with a progress bar, shown while the program starts,
// on a thread of its own so that it keeps painting while the UI thread is busy. The UI thread
// only posts thread messages to it (1026 set the position, 1028 animate, 1033 the bar colour,
// WM_QUIT end) and, in Stop, waits a while for it.
//
// Lifetime: what the splash thread touches (the image, its window, the bar, the animation) is
// shared between this object and the thread and freed by the last of them, so that Stop may give
// up waiting (1000 ms) and the object be deleted while the thread still runs.
//
// UI thread only, except ThreadProc and WindowProc, which run on the splash thread.

#include <memory>

#include <windows.h>

#include "ObjectBase/RCPtr.h"
#include "ObjectBase/StringT.h"

namespace Orv {
class LBitmap;
}

class SplashScreen
{
public:
    SplashScreen();
    // Stops a splash that is still running.
    ~SplashScreen();
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    // Takes a copy of the bitmap's image, only when none is held yet; a null bitmap, or one whose
    // pixels cannot be copied, is ignored.
    void SetImage(const Orv::RCPtr<Orv::LBitmap>& bitmap);
    // The window's text, before Start. A titled splash gets a taskbar button; an untitled one is
    // a tool window.
    void SetTitle(const Orv::WideString& text);
    // Starts the thread and waits up to 5000 ms for its window to show; nothing while a thread
    // exists.
    void Start();
    // 0-100.
    void SetProgress(int position);
    // From `from` to `to` in steps every 250 ms over `seconds`; seconds not above 0 go to `to` at
    // once.
    void AnimateProgress(int from, int to, int seconds);
    // Ends the thread (waiting up to 1000 ms for it), then drops the image and clears the title.
    void Stop();

    static unsigned WINAPI ThreadProc(void* parameter);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    struct Shared;

private:
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::shared_ptr<Shared> shared;  // the image, and what the thread shares while it runs
    Orv::WideString title;
};
