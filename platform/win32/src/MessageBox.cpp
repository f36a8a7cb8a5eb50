#include "win32/MessageBox.h"

#include <cstdio>

#include "Utf16.h"
#include "Win32Test/MessageBox.h"

namespace {

Win32Test::MessageBoxRecorder* recorder = nullptr;

}  // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::u16string_view textView = Win32Internal::TerminatedView(text);
    const std::u16string_view captionView = Win32Internal::TerminatedView(caption);
    std::fprintf(stderr, "%s: %s\n", Win32Internal::Utf16ToUtf8(captionView).c_str(),
                 Win32Internal::Utf16ToUtf8(textView).c_str());
    if (recorder != nullptr) {
        recorder->calls.push_back(
            {owner, std::u16string(textView), std::u16string(captionView), type});
        return recorder->answer;
    }
    return IDOK;
}

namespace Win32Test {

void SetMessageBoxRecorder(MessageBoxRecorder* newRecorder)
{
    recorder = newRecorder;
}

}  // namespace Win32Test
