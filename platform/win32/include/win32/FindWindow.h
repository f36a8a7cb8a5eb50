#pragma once
// Top-level windows of other processes. Each top-level window of a registered class is published
// on a Unix socket in the run folder (see win32/Synchronization.h); FindWindowW in another process
// gets a proxy handle for it, and the calls below on a proxy are requests that the owner's
// message loop answers (the caller waits at most 5 s; no answer is a failure).

#include "win32/Window.h"

// The first top-level window of the class (and title, when given) of this process, else of
// another process of the machine; null when there is none.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The window's last active owned pop-up, the window itself when it has none; null for no window.
HWND WINAPI GetLastActivePopup(HWND window);

#define FindWindow FindWindowW
