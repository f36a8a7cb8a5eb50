#pragma once
// How the layer that draws (GDI+) paints the message boxes of this one, which cannot call it: it
// hands its painter over when it starts. Without a painter a box shows plain.

#include "win32/Window.h"

// Paints the whole client area of the box: the text above, the OK button in okButton (client
// coordinates), pressed or not.
using Win32MessageBoxPainter = void (*)(HWND box, LPCWSTR text, const RECT& okButton, bool pressed);

void Win32SetMessageBoxPainter(Win32MessageBoxPainter painter);
