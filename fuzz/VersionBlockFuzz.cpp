// Arbitrary bytes as the program's version block: every query either fails or answers a value
// that lies wholly inside the copy GetFileVersionInfoW made (an exact-size buffer, watched by
// AddressSanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Win32Test/VersionInfo.h"
#include "windows.h"

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::u16string program = [] {
        char16_t buffer[4096] = {};
        return std::u16string(buffer, GetModuleFileNameW(nullptr, buffer, 4096));
    }();
    Win32Test::SetVersionBlock(std::vector<BYTE>(data, data + size));
    const DWORD blockSize = GetFileVersionInfoSizeW(program.c_str(), nullptr);
    if (blockSize == 0) {
        return 0;
    }
    Check(blockSize == size);
    std::vector<BYTE> block(blockSize);
    Check(GetFileVersionInfoW(program.c_str(), 0, blockSize, block.data()) == TRUE);
    for (const char16_t* query :
         {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\CompanyName",
          u"\\StringFileInfo\\040904b0\\ProductName", u"\\StringFileInfo\\040704e4\\ProductVersion",
          u"\\A\\B\\C\\D"}) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), query, &value, &length)) {
            const auto* at = static_cast<const BYTE*>(value);
            Check(at >= block.data() && at <= block.data() + block.size());
            // At most characters (2 bytes) of what is left.
            Check(static_cast<size_t>(length) <=
                  static_cast<size_t>(block.data() + block.size() - at));
        }
    }
    return 0;
}
