#pragma once
// The C run-time's thread start-up as the panel calls it.

#include "win32/Threads.h"
