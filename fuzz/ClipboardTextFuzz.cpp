// Arbitrary bytes as another program's clipboard block, CF_UNICODETEXT or CF_TEXT as the first
// byte chooses, read back through the clipboard service: the text never reaches past the block
// nor its first zero, text from the narrow form is legal UTF-16, and a block whose Unicode form
// passes the service's limit gives nothing. A flag grows the block to a size the next three bytes
// give (the rest repeated; a power of two up to 16 MiB, nudged), so that short inputs reach both
// sides of the limit and most grown ones stay small. The same bytes go through the service's
// narrow reader directly, and through the count an X display's reader keeps of a text arriving in
// pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>

#include "ClipboardText.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "Win32Test/Clipboard.h"

namespace {

// The largest block the clipboard service reads.
constexpr size_t kMostBlockBytes = size_t{16} << 20;
// Past it on both sides (a narrow block's Unicode form is twice its size), and no further: each
// input stays linear in work and within the per-input time limit.
constexpr int64_t kMostGrownBytes = int64_t{17} << 20;
// Blocks past this go through the service only: the other checks take every byte again, and a
// fuzzing build spends seconds a megabyte on them.
constexpr size_t kMostCheckedBytes = size_t{1} << 20;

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

// The block: the bytes after the flags, or, grown, those bytes repeated to 2^(scale % 25) bytes
// and a signed 16-bit nudge, no further than the largest grown size.
std::vector<uint8_t> BlockOf(const uint8_t* data, size_t size, bool grow)
{
    if (!grow) {
        return std::vector<uint8_t>(data + 1, data + size);
    }
    if (size < 5) {
        return {};
    }
    const int64_t wanted = (int64_t{1} << (data[1] % 25)) +
                           static_cast<int16_t>(static_cast<uint16_t>(data[2] << 8 | data[3]));
    const uint8_t* pattern = data + 4;
    const size_t patternSize = size - 4;
    std::vector<uint8_t> block(std::clamp<int64_t>(wanted, 0, kMostGrownBytes));
    for (size_t at = 0; at < block.size(); at += patternSize) {
        std::memcpy(block.data() + at, pattern, std::min(patternSize, block.size() - at));
    }
    return block;
}

// The X display's reader counts the UTF-16 of a text as its pieces come: never back, never past
// the whole, and the whole once the end is known.
void CheckCountInPieces(const std::vector<uint8_t>& block, size_t whole, size_t piece)
{
    Win32Internal::Utf16LengthOfUtf8 length;
    size_t last = 0;
    for (size_t size = 0; size < block.size(); size += piece) {
        const size_t units = length.Feed(block.data(), size);
        Check(units >= last && units <= whole);
        last = units;
    }
    // Over the whole text, behind the conversion by at most the one sequence its end cuts.
    const size_t units = length.Feed(block.data(), block.size());
    Check(units <= whole && units + 1 >= whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool unicode = (data[0] & 1) != 0;
    const std::vector<uint8_t> block = BlockOf(data, size, (data[0] & 2) != 0);
    // What the service is handed as CF_UNICODETEXT: the block, or the Unicode form the system
    // makes of a narrow one (its units and the zero).
    const size_t narrowUnits =
        unicode ? 0 : Win32Internal::Utf8ToUtf16Lossy(block.data(), block.size()).size();
    const size_t unicodeBlock = unicode ? block.size() : (narrowUnits + 1) * sizeof(char16_t);
    Check(Win32Test::PutOtherProgramBlock(unicode ? CF_UNICODETEXT : CF_TEXT, block));
    const Orv::RCPtr<Orv::LClipboard> clipboard = Orv::LClipboard::Create();
    const Orv::RCPtr<Orv::LRefCountedObject> payload = clipboard->GetData();
    const auto* text = dynamic_cast<const Orv::LWrapperStringable<Orv::WideString>*>(payload.Get());
    if (unicodeBlock > kMostBlockBytes) {
        Check(!payload);
    } else {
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
            Check(length == narrowUnits);
        }
    }
    Win32Test::ResetClipboard();
    if (block.size() > kMostCheckedBytes) {
        // Grown for the limit alone: the readers below do the same per byte at any size.
        return 0;
    }
    // The service's own reader of a narrow block, for a system that lists no Unicode form.
    const Orv::WideString narrow = Orv::ClipboardTextFromUtf8(block.data(), block.size());
    Check(LegalUtf16(narrow.GetText(), static_cast<size_t>(narrow.GetLength())));
    Check(static_cast<size_t>(narrow.GetLength()) <= block.size());
    const size_t whole =
        unicode ? Win32Internal::Utf8ToUtf16Lossy(block.data(), block.size()).size() : narrowUnits;
    // Pieces of one to 64 bytes on small blocks, of the size an X server hands on larger ones.
    CheckCountInPieces(block, whole, block.size() < 4096 ? 1 + data[0] / 4 : 64 * 1024 - 1);
    return 0;
}
