#pragma once
// The version resource (VS_VERSIONINFO) of the program's own file. The build generates the block
// (orv_add_version_resource in cmake/OrvVersionResource.cmake); no other file has one here.

#include "win32/Resources.h"
#include "win32/Types.h"

// The fixed part of the block, at "\".
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "the block's layout");

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
inline constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
inline constexpr DWORD VOS_NT_WINDOWS32 = 0x00040004;
inline constexpr DWORD VFT_APP = 0x00000001;

// The size of the program's block when fileName names the program's own file (as
// GetModuleFileNameW gives it, or its host path); 0 with ERROR_FILE_NOT_FOUND for any other file,
// with ERROR_RESOURCE_TYPE_NOT_FOUND for a program without a version resource. handle, when
// given, is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
// Copies the block (at most size bytes; a smaller size cuts it, as Windows does) into data.
// FALSE as GetFileVersionInfoSizeW fails, and with ERROR_INVALID_PARAMETER for a null data.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Finds subBlock in a block GetFileVersionInfoW copied: "\" gives the VS_FIXEDFILEINFO,
// "\VarFileInfo\Translation" the translations (pairs of language id and code page, WORD each),
// "\StringFileInfo\llllcccc\Name" the text (length in characters with its NUL). Names compare
// without regard to case. The buffer points into block. FALSE when not found, and for a block
// whose sizes do not hold together: nothing is read outside the block's own length, nor past what
// GetFileVersionInfoW copied to that address.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);

#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW
