#pragma once
// The program's command line as one text: the program's path as GetModuleFileNameW gives it
// (with "\" separators, so that no "/" in it reads as a switch), then each argument after a
// space, quoted as the C runtime splits it again (in double quotes when it is empty or holds a
// space or tab; a double quote and the backslashes before one escaped with backslashes).

#include "win32/Types.h"

// Valid for the program's life; built on the first call.
LPWSTR WINAPI GetCommandLineW();

#define GetCommandLine GetCommandLineW
