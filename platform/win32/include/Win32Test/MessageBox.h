#pragma once
// Tests: MessageBoxW records its calls here instead of showing a box while a recorder is
// installed, and answers what the test sets.

#include <string>
#include <vector>

#include "win32/MessageBox.h"

namespace Win32Test {

struct MessageBoxCall
{
    HWND owner = nullptr;
    std::u16string text;     // empty for a null text
    std::u16string caption;  // as given; empty for a null caption
    UINT type = 0;
};

struct MessageBoxRecorder
{
    std::vector<MessageBoxCall> calls;
    int answer = IDOK;
};

// Null: boxes are shown again.
void SetMessageBoxRecorder(MessageBoxRecorder* recorder);

}  // namespace Win32Test
