#pragma once
// Windows of other processes, inside this layer only (see win32/FindWindow.h).

#include "win32/Window.h"

namespace Win32Internal {

// Publishes the class of a new top-level window of this process, once per class.
void PublishWindowClass(HWND window);

// Whether the handle is a proxy FindWindowW gave for another process's window.
bool IsRemoteWindow(HWND window);
// The calls on a proxy, as requests answered by the owner's message loop (at most 5 s).
HWND RemoteLastActivePopup(HWND window);
BOOL RemoteBringWindowToTop(HWND window);
BOOL RemoteIsIconic(HWND window);
BOOL RemoteShowWindow(HWND window, int command);
// WM_COPYDATA only; any other message is refused (ERROR_NOT_SUPPORTED).
LRESULT RemoteSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace Win32Internal
