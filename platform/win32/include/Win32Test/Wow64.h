#pragma once
// Tests: whether the program runs as a 32-bit program on 64-bit Windows (WOW64). While it does,
// kernel32 exports "IsWow64Process", which answers TRUE; by default it has no such export.

namespace Win32Test {

void SetUnderWow64(bool under);

}  // namespace Win32Test
