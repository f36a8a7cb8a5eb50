#pragma once
// Tests: the pixels per logical inch that GetDeviceCaps(LOGPIXELSX/LOGPIXELSY) answers (96 by
// default), for high-resolution screens.

namespace Win32Test {

void SetScreenDpi(int dotsPerInch);

}  // namespace Win32Test
