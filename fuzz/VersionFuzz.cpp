// Arbitrary bytes as the program's version block, read as the application reads its names: the
// reader either answers texts or raises its runtime error, never reads outside the block (an
// exact-size copy, watched by AddressSanitizer) and never raises anything else.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Application/Version.h"
#include "Win32Test/VersionInfo.h"

namespace {

void ReadNames(const Orv::Version& version)
{
    const Orv::WideString texts[] = {version.GetCompanyName(), version.GetProductName(),
                                     version.GetProductVersion()};
    for (const Orv::WideString& text : texts) {
        if (text.GetLength() < 0) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<BYTE> block(data, data + size);
    // As the program's own file serves it.
    Win32Test::SetVersionBlock(block);
    try {
        ReadNames(Orv::Version(nullptr));
    } catch (const std::runtime_error&) {
    }
    Win32Test::ResetVersionBlock();
    // As bytes handed over directly.
    try {
        ReadNames(Orv::Version(block.data(), block.size()));
    } catch (const std::runtime_error&) {
    }
    return 0;
}
