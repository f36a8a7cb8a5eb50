#pragma once
// Top-level windows of other processes. Each top-level window of a registered class is published
// on a Unix socket in the run folder (see win32/Synchronization.h); FindWindowW in another process
// gets a proxy handle for it, and the calls below on a proxy are requests that the owner's
// message loop answers (the caller waits at most 5 s; no answer is a failure).

#include "win32/Resources.h"
#include "win32/Window.h"

// A proxy's owner did not answer in time (or is gone).
inline constexpr DWORD ERROR_TIMEOUT = 1460;

// The first top-level window of the class (and title, when given) of this process, else of
// another process of the machine (the one that published the class first and is still running);
// null when there is none. Class names compare without regard to case; atoms are refused.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The window's owned pop-up that is active, else its frontmost visible and enabled one, else the
// window itself; null for no window.
HWND WINAPI GetLastActivePopup(HWND window);

#define FindWindow FindWindowW
