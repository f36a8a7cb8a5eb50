// Arbitrary bytes as another program's clipboard block, CF_UNICODETEXT or CF_TEXT as the first
// byte chooses, read back through the clipboard service: the text never reaches past the block
// nor its first zero, and text from the narrow form is legal UTF-16. The same bytes go through
// the service's narrow reader directly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "Win32Test/Clipboard.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

bool LegalUtf16(const char16_t* text, size_t length)
{
    for (size_t index = 0; index < length; ++index) {
        const char16_t unit = text[index];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (index + 1 >= length || text[index + 1] < 0xDC00 || text[index + 1] > 0xDFFF) {
                return false;
            }
            ++index;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool unicode = (data[0] & 1) != 0;
    const std::vector<uint8_t> block(data + 1, data + size);
    Check(Win32Test::PutOtherProgramBlock(unicode ? CF_UNICODETEXT : CF_TEXT, block));
    const Orv::RCPtr<Orv::LClipboard> clipboard = Orv::LClipboard::Create();
    const Orv::RCPtr<Orv::LRefCountedObject> payload = clipboard->GetData();
    const auto* text = dynamic_cast<const Orv::LWrapperStringable<Orv::WideString>*>(payload.Get());
    Check(text != nullptr);
    const char16_t* units = text->GetValue().GetText();
    const size_t length = static_cast<size_t>(text->GetValue().GetLength());
    if (unicode) {
        // Exactly the whole units before the first zero.
        size_t expected = 0;
        while (2 * expected + 1 < block.size() &&
               (block[2 * expected] != 0 || block[2 * expected + 1] != 0)) {
            ++expected;
        }
        Check(length == expected);
        Check(expected == 0 || std::memcmp(units, block.data(), 2 * expected) == 0);
    } else {
        Check(LegalUtf16(units, length));
        Check(length <= block.size());
    }
    // The service's own reader of a narrow block, for a system that lists no Unicode form.
    const Orv::WideString narrow = Orv::ClipboardTextFromUtf8(block.data(), block.size());
    Check(LegalUtf16(narrow.GetText(), static_cast<size_t>(narrow.GetLength())));
    Check(static_cast<size_t>(narrow.GetLength()) <= block.size());
    Win32Test::ResetClipboard();
    return 0;
}
