#pragma once
// Tests: the state of a progress bar ("msctls_progress32"), readable from any thread.

#include "win32/CommonControls.h"
#include "win32/Window.h"

namespace Win32Test {

struct ProgressBarState
{
    int low;
    int high;
    int position;
    int step;
    COLORREF barColor;  // as set: CLR_DEFAULT until PBM_SETBARCOLOR
};

// False for a window that is not a progress bar.
bool GetProgressBarState(HWND bar, ProgressBarState* state);

}  // namespace Win32Test
