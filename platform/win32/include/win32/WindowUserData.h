#pragma once
// A window's user data slot (Get/SetWindowLongPtrW) by the name code written for 32-bit Windows
// gives it: the same slot as GWLP_USERDATA, which the window keeps until it is destroyed.

#include "win32/Window.h"

#ifndef GWL_USERDATA
#define GWL_USERDATA GWLP_USERDATA
#endif
