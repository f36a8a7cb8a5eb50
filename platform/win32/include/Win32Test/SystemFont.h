#pragma once
// Tests: the icon title font SystemParametersInfoW(SPI_GETICONTITLELOGFONT) answers, and its
// failure.

#include "win32/SystemParameters.h"

namespace Win32Test {

void SetIconTitleFont(const LOGFONTW& font);
// Fails SPI_GETICONTITLELOGFONT (FALSE, ERROR_INVALID_PARAMETER) while true.
void FailIconTitleFont(bool fail);
// "Arial", lfHeight -12, regular, working again.
void ResetIconTitleFont();

}  // namespace Win32Test
