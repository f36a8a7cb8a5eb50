#pragma once
// The input-method subset (imm32) the panel calls: a window's text input is switched on and off
// by associating it with its default input context or with none.

#include "win32/Types.h"
#include "win32/Window.h"

using HIMC = void*;

// Associate the window with its default input context.
inline constexpr DWORD IACE_DEFAULT = 0x0010;

// context null with flags 0: the window takes no text input through an input method; flags
// IACE_DEFAULT: it takes it through its default context. FALSE with ERROR_INVALID_WINDOW_HANDLE
// for a window that does not exist, ERROR_INVALID_HANDLE for a context (the layer makes none) and
// ERROR_INVALID_PARAMETER for any other flag; the window's state is then left as it was.
BOOL WINAPI ImmAssociateContextEx(HWND window, HIMC context, DWORD flags);
