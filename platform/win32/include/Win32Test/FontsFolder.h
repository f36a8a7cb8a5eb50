#pragma once
// Tests: SHGetFolderPathW(CSIDL_FONTS) answers with this host folder (a fixture of font files the
// test wrote) instead of the machine's Fonts folder; nothing is linked into it.

#include <string>

namespace Win32Test {

void SetFontsFolder(const std::string& hostFolder);
// The machine's Fonts folder again.
void ResetFontsFolder();

}  // namespace Win32Test
