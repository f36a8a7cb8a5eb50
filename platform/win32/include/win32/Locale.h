#pragma once
// The user's and the system's languages, from the environment's LANG ("de_DE.UTF-8" is German,
// Germany: 0x0407); "C", "POSIX", an empty or unknown LANG is English, United States (0x0409).
// Tests set them (Win32Test/Locale.h).

#include "win32/Types.h"

using LCID = DWORD;
using LANGID = WORD;

#define MAKELANGID(primary, sub) \
    (static_cast<WORD>((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary)))
#define PRIMARYLANGID(language) (static_cast<WORD>(language) & 0x3FF)
#define SUBLANGID(language) (static_cast<WORD>(language) >> 10)
#define MAKELCID(language, sort)                                              \
    (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(sort)) << 16) | \
                        static_cast<DWORD>(static_cast<WORD>(language))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0A;
inline constexpr WORD LANG_FRENCH = 0x0C;
inline constexpr WORD LANG_ITALIAN = 0x10;
inline constexpr WORD LANG_JAPANESE = 0x11;
inline constexpr WORD SUBLANG_NEUTRAL = 0x00;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;
inline constexpr WORD SORT_DEFAULT = 0x0;

// The user's language with the default sort order.
LCID WINAPI GetUserDefaultLCID();
LANGID WINAPI GetUserDefaultLangID();
LANGID WINAPI GetSystemDefaultLangID();
