#pragma once
// How the layer that draws (GDI+) paints the progress bars of this one, which cannot call it: it
// hands its painter over when it starts. Without a painter a bar paints nothing.

#include "win32/CommonControls.h"
#include "win32/Window.h"

// Paints the bar's whole client area: the trough, and `filled` (client coordinates, empty at the
// low end of the range) in the bar's colour.
using Win32ProgressPainter = void (*)(HWND bar, const RECT& client, const RECT& filled,
                                      COLORREF barColor);

void Win32SetProgressPainter(Win32ProgressPainter painter);

// The colour of a bar whose colour is CLR_DEFAULT.
inline constexpr COLORREF kDefaultProgressBarColor = RGB(6, 176, 37);
