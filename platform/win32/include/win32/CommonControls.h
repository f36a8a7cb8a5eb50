#pragma once
// The common controls library: the panel draws its own controls, so registering the library's
// classes does nothing here.

#include "win32/Types.h"

void WINAPI InitCommonControls();
