#pragma once
// The common controls library. The panel draws its own controls; of the library's classes only
// the progress bar "msctls_progress32" is offered, always registered (as the library's classes are
// once it is loaded) and painted by the drawing layer (win32/ProgressPainter.h).

#include "win32/Messages.h"
#include "win32/Types.h"

void WINAPI InitCommonControls();

// 0x00BBGGRR.
using COLORREF = DWORD;
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

#define PROGRESS_CLASSW u"msctls_progress32"

// Progress bar messages. The range is 0..100 and the step 10 when created; the position always
// lies in the range.
// The range from LOWORD(lParam) to HIWORD(lParam); returns the previous one the same way.
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
// The position wParam, clamped to the range; returns the previous position.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
// Returns the previous step.
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
// Advances by the step; past the end of the range it starts over from the beginning (and past the
// beginning, for a negative step, from the end). Returns the previous position.
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
// wParam TRUE: the low end, else the high end; both into lParam's PBRANGE when not null.
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
// The bar's colour lParam (CLR_DEFAULT: the default); returns the previous one.
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;

struct PBRANGE
{
    int iLow;
    int iHigh;
};
