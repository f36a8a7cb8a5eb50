/*
 * Supplies InitCommonControls, which returns at once without doing anything.
 */
#include "win32/CommonControls.h"

void WINAPI InitCommonControls() {}
