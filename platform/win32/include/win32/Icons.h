#pragma once
// The program's icons and cursors from its resources: an icon group (RT_GROUP_ICON) whose images
// are PNG (RT_ICON), a cursor group (RT_GROUP_CURSOR) of PNG images with their hot spots
// (RT_CURSOR); cmake/OrvIconResources.cmake builds them. WM_SETICON (DefWindowProcW) keeps a
// window's small and big icon and answers the previous one; WM_GETICON reads them. On X11 a
// window's icons become its _NET_WM_ICON.

#include "win32/Resources.h"
#include "win32/Window.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

#define IDI_APPLICATION (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32512)))

inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// An icon group of the program's resources (instance: the program's module); the same handle on
// every call, never destroyed. With a null instance only IDI_APPLICATION, the system's. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND when the group is missing, ERROR_RESOURCE_DATA_NOT_FOUND when it
// or its images do not read (each image a PNG of 1 to 256 pixels a side).
HICON WINAPI LoadIconW(HINSTANCE instance, LPCWSTR name);

#define LoadIcon LoadIconW
