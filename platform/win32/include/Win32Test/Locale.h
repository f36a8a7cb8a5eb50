#pragma once
// Tests: the languages the locale functions answer, in place of LANG.

#include "win32/Locale.h"

namespace Win32Test {

void SetUserDefaultLanguage(LANGID language);
void SetSystemDefaultLanguage(LANGID language);
// Both from LANG again.
void ResetDefaultLanguages();

}  // namespace Win32Test
