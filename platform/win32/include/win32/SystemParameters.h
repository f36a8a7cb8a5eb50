#pragma once
// System parameters: the work area of the desktop and the icon title font.

#include "win32/Window.h"

inline constexpr UINT SPI_GETWORKAREA = 0x0030;

inline constexpr UINT SPI_GETICONTITLELOGFONT = 0x001F;

inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92, "Windows' layout");
// SPI_GETICONTITLELOGFONT: uiParam is sizeof(LOGFONTW) (0 is taken as that too) and pvParam a
// LOGFONTW; the font is "Arial", lfHeight -12, regular (tests set it: Win32Test/SystemFont.h).

// SPI_GETWORKAREA: the work area (a RECT, screen coordinates) into pvParam. SPI_GETICONTITLELOGFONT
// as above. FALSE with ERROR_INVALID_PARAMETER for any other action or a null pvParam.
BOOL WINAPI SystemParametersInfoW(UINT action, UINT uiParam, void* pvParam, UINT winIni);

#define SystemParametersInfo SystemParametersInfoW
