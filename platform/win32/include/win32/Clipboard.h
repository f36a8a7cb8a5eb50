#pragma once
// The system clipboard as the panel uses it: one opener at a time, an owner window that hears
// WM_DESTROYCLIPBOARD when its content goes, a sequence number that every change raises, and
// global blocks the clipboard owns once they are put on it. CF_TEXT is UTF-8 here and stands in
// for CF_UNICODETEXT and back.

#include "win32/GlobalMemory.h"
#include "win32/Types.h"

struct HWND__;
using HWND = HWND__*;

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_PRIVATEFIRST = 0x0200;

// FALSE while another opener holds the clipboard (last error ERROR_ACCESS_DENIED).
BOOL WINAPI OpenClipboard(HWND owner);
// FALSE when this thread has not opened it.
BOOL WINAPI CloseClipboard();
// Drops every format; the previous owner window of this program hears WM_DESTROYCLIPBOARD before
// this returns; the opener's window becomes the owner. FALSE when this thread has not opened it.
BOOL WINAPI EmptyClipboard();
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
// The block of the format, owned by the clipboard; null without one (a delayed format asks its
// owner with WM_RENDERFORMAT first). Needs the clipboard open on this thread.
HANDLE WINAPI GetClipboardData(UINT format);
// The clipboard takes the block (a null one lists the format for delayed rendering). The handle
// back (null for a delayed format, last error 0); null with a last error on failure.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE data);
DWORD WINAPI GetClipboardSequenceNumber();
