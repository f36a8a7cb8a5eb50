#pragma once
// The system's text for an error code (FormatMessageW), and the local memory it is handed out in.

#include <cstdarg>

#include "win32/Types.h"

using HLOCAL = void*;

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

// Only FORMAT_MESSAGE_FROM_SYSTEM: the text of the error code, ending in "\r\n", with its length
// (without the terminating zero) as the result. With FORMAT_MESSAGE_ALLOCATE_BUFFER `buffer` is
// really an LPWSTR* that receives a block for LocalFree; else the text is copied into `buffer` of
// `size` characters. 0 with the last error set when the code has no text (317), the flags ask for
// another source (87) or the buffer is too small (122). The language is not looked at: the texts
// are English.
DWORD WINAPI FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                            LPWSTR buffer, DWORD size, va_list* arguments);

// Frees a block that FormatMessageW allocated; null on success (and for null).
HLOCAL WINAPI LocalFree(HLOCAL memory);
