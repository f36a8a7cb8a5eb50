// Arbitrary bytes through the .reg reader: never a crash; whatever it accepts is written and read
// back to the same keys and values, and written again to the same bytes. The same bytes given in
// pieces (their size taken from the input) read to the same keys or the same refusal: the reader
// holds a window of the file, and a piece may end anywhere.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RegFilePieces.h"
#include "Registry/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Platform::Registry;
    const std::vector<uint8_t> bytes(data, data + size);
    RegFileError error;
    const auto keys = ReadRegFile(bytes, &error);

    const size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 13;
    const bool toldSize = size == 0 || data[0] % 2 == 0;
    Testing::PieceSource source(bytes, piece, toldSize);
    RegFileError piecesError;
    const auto pieces = ReadRegFile(source, &piecesError);
    if (pieces.has_value() != keys.has_value() ||
        (pieces.has_value() && !Testing::SameKeys(*pieces, *keys))) {
        std::abort();
    }
    // Without its size a file is judged odd only at its end, after the lines before it.
    if (!pieces && toldSize &&
        (piecesError.message != error.message || piecesError.line != error.line)) {
        std::abort();
    }

    if (!keys) {
        if (error.message.empty()) {
            std::abort();  // a refusal always says why
        }
        return 0;
    }
    const std::vector<uint8_t> written = WriteRegFile(*keys);
    const auto again = ReadRegFile(written, &error);
    if (!again || !Testing::SameKeys(*again, *keys)) {
        std::abort();
    }
    if (WriteRegFile(*again) != written) {
        std::abort();
    }
    return 0;
}
