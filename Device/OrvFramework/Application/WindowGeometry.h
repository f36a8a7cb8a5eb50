#pragma once
// The arithmetic of the application's windows, apart from the windows themselves: the frame
// style a layout asks for, a remembered placement worth applying, a main window moved onto the
// desktop and a dialog moved into the work area.

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include "ControlBase/LayoutDescriptor.h"
#include "Utilities/Graphics/Geometry.h"

namespace Orv {

inline constexpr DWORD kFixedMainWindowStyle = 0x00CA0000;       // caption, system menu, minimize
inline constexpr DWORD kSizableMainWindowStyle = 0x00CE0000;     // and a sizing border
inline constexpr DWORD kOverlappedMainWindowStyle = 0x00CF0000;  // and a maximize box

// A layout's window: fixed when it has a minimum equal to its maximum or all four limits name a
// control; else sizable, with a maximize box when it sets no maximum.
bool IsResizableLayout(const LayoutValues& layout);
DWORD MainWindowStyle(const LayoutValues& layout);

// The most a window's coordinates and sizes reach on any desktop (the system's own limit of a
// window's extent); a stored placement beyond it was not stored by a window.
inline constexpr LONG kMostPlacementExtent = 32767;

// A "WP" entry as the main window's destruction stores it: exactly a WINDOWPLACEMENT whose
// normal rectangle is neither empty nor inverted and lies within the most extent on each axis.
// Anything else is not applied.
bool IsUsablePlacement(const void* data, size_t bytes);

// The main window's rectangle after its remembered placement: cut to the desk where it is
// larger, then moved so it starts inside the desk. width and height are what the window allows
// of the cut size.
RECT FitOntoDesk(RECT window, const RECT& desk, LONG width, LONG height);

// A dialog's outer rectangle moved (never resized) so its left and top edges lie in the work
// area, then its right and bottom edges where there is room.
RECT FitIntoWorkArea(RECT window, const RectL& workArea);

}  // namespace Orv
