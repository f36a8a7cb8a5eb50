#pragma once
// Tests: whether a window takes text input through its input context (ImmAssociateContextEx).

#include "win32/Window.h"

namespace Win32Test {

// True for a new window, as every window starts with its default context; false for no window.
bool IsTextInputActive(HWND window);

}  // namespace Win32Test
