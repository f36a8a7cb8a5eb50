/*
 * Turns PCM WAV images into WavAudio and WavAudio back into WAV bytes. ParseWav checks the
 * RIFF/WAVE header, then walks the chunks inside the RIFF size. It hands the fmt chunk to
 * ParseFormat and the data chunk to ParseData, and skips every other chunk. ParseData needs the
 * channel count and container width that ParseFormat stored, so fmt must come first. Each failure
 * returns false with a one-line reason in *error, and the fields already set stay in audio.
 * ReadWavFile loads a file and puts its path before the reason; WavBytes builds the image that
 * WriteWavFile saves.
 */
#include "WavFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace Host {
namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr size_t kChunkHeader = 8;
constexpr size_t kPlainFmtBytes = 16;
constexpr size_t kExtensibleFmtBytes = 40;
constexpr uint16_t kMaxChannels = 64;
// The PCM sub-format's GUID after its first two bytes (which repeat the tag, 1).
constexpr uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Get16(const uint8_t* p)
{
    // Little-endian: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Low byte first; bits above 16 are dropped, so Put32 below writes its low half and then its high
// half, little-endian.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Quotes the four id bytes for an error text, with each byte outside printable ASCII shown as '?',
// whether char is signed or not.
std::string ChunkName(const uint8_t* id)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id[i]);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return "'" + name + "'";
}

// Stores the reason and returns false, so a caller can write return Fail(...).
bool Fail(std::string* error, std::string text)
{
    *error = std::move(text);
    return false;
}

// The first 16 bytes are tag, channels, rate, byte rate, block align and bits. The extensible form
// adds the extension size at 16, valid bits at 18 and the sub-format GUID at 24, leaving the
// channel mask at 20 unread. audio is written only after every check passes; e.g. 2 channels of 24
// bits at 48000 Hz need block align 6 and byte rate 288000.
bool ParseFormat(std::span<const uint8_t> chunk, WavAudio* audio, std::string* error)
{
    if (chunk.size() < kPlainFmtBytes) {
        return Fail(error, "the fmt chunk holds " + std::to_string(chunk.size()) +
                               " bytes, fewer than the 16 of a PCM format");
    }
    const uint8_t* p = chunk.data();
    const uint16_t tag = Get16(p);
    const uint16_t channels = Get16(p + 2);
    const uint32_t rate = Get32(p + 4);
    const uint32_t byteRate = Get32(p + 8);
    const uint16_t blockAlign = Get16(p + 12);
    const uint16_t bits = Get16(p + 14);
    uint16_t validBits = bits;
    if (tag == kTagExtensible) {
        // 40 bytes is the 18 of the base format plus a 22-byte extension; the declared extension
        // size must cover those 22 too.
        if (chunk.size() < kExtensibleFmtBytes || Get16(p + 16) < 22) {
            return Fail(error, "the extensible fmt chunk is too short for its extension");
        }
        validBits = Get16(p + 18);
        if (Get16(p + 24) != kTagPcm || std::memcmp(p + 26, kPcmSubFormatTail, 14) != 0) {
            return Fail(error,
                        "the extensible format's sub-format is not PCM: the device "
                        "carries PCM only");
        }
    } else if (tag == kTagFloat) {
        return Fail(error, "the samples are IEEE float: the device carries PCM only");
    } else if (tag != kTagPcm) {
        return Fail(error, "format tag " + std::to_string(tag) +
                               " is not PCM: the device "
                               "carries PCM only");
    }
    // These are exactly the widths ReadSample and WavBytes handle.
    if (bits != 16 && bits != 24 && bits != 32) {
        return Fail(error, std::to_string(bits) + "-bit samples: the device takes 16, 24 or 32");
    }
    // Without the extensible form validBits equals bits, so only the extensible path can fail
    // here.
    if (validBits < 8 || validBits > bits) {
        return Fail(error, std::to_string(validBits) + " valid bits in a " + std::to_string(bits) +
                               "-bit container");
    }
    if (channels == 0 || channels > kMaxChannels) {
        return Fail(error, std::to_string(channels) + " channels");
    }
    if (rate == 0) {
        return Fail(error, "a sample rate of 0 Hz");
    }
    if (blockAlign != channels * (bits / 8)) {
        return Fail(error, "block align " + std::to_string(blockAlign) + " does not match " +
                               std::to_string(channels) + " channels of " + std::to_string(bits) +
                               " bits");
    }
    // Widened to 64 bits so the product can't wrap: a rate near 2^32 times a block of up to 256
    // bytes.
    if (byteRate != static_cast<uint64_t>(rate) * blockAlign) {
        return Fail(error, "byte rate " + std::to_string(byteRate) + " does not match " +
                               std::to_string(rate) + " Hz x " + std::to_string(blockAlign) +
                               " bytes");
    }
    audio->channels = channels;
    audio->rate = rate;
    audio->containerBits = bits;
    audio->validBits = validBits;
    return true;
}

// Sign-extends one little-endian sample of the container's width into 32 bits.
int32_t ReadSample(const uint8_t* p, uint16_t bits)
{
    if (bits == 16) {
        return static_cast<int16_t>(Get16(p));
    }
    if (bits == 24) {
        // Three bytes, placed in the top of a 32-bit value and shifted back down.
        const uint32_t raw = static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 24;
        // The arithmetic shift carries the sign down: bytes FF FF FF give raw 0xFFFFFF00 and then
        // -1; bytes 00 00 80 give -8388608.
        return static_cast<int32_t>(raw) >> 8;
    }
    return static_cast<int32_t>(Get32(p));
}

// Needs ParseFormat's fields, so block is at least 2 bytes and never zero. An empty data chunk
// succeeds with no samples.
bool ParseData(std::span<const uint8_t> chunk, WavAudio* audio, std::string* error)
{
    const size_t block = static_cast<size_t>(audio->channels) * (audio->containerBits / 8);
    // E.g. 2 channels of 24 bits make 6-byte frames; a 13-byte chunk is refused.
    if (chunk.size() % block != 0) {
        return Fail(error, "the data chunk's " + std::to_string(chunk.size()) +
                               " bytes are not whole frames of " + std::to_string(block) +
                               " bytes");
    }
    const size_t bytesPerSample = audio->containerBits / 8;
    const size_t count = chunk.size() / bytesPerSample;
    audio->samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // Samples stay interleaved, in file order.
        audio->samples[i] = ReadSample(chunk.data() + i * bytesPerSample, audio->containerBits);
    }
    return true;
}

}  // namespace

bool ParseWav(std::span<const uint8_t> bytes, WavAudio* audio, std::string* error)
{
    *audio = WavAudio{};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return Fail(error, "not a WAV file (no RIFF/WAVE header)");
    }
    // The RIFF size counts the bytes after its 8-byte header; widened so adding 8 can't wrap.
    // Under 4 bytes there is no room for "WAVE".
    const uint64_t riffSize = Get32(bytes.data() + 4);
    if (riffSize < 4 || riffSize + 8 > bytes.size()) {
        return Fail(error, "truncated: the RIFF chunk says " + std::to_string(riffSize + 8) +
                               " bytes, the file has " + std::to_string(bytes.size()));
    }
    // Bytes past the RIFF chunk are ignored.
    const std::span<const uint8_t> riff = bytes.subspan(0, static_cast<size_t>(riffSize) + 8);
    bool haveFormat = false;
    bool haveData = false;
    size_t offset = 12;
    // Only a whole 8-byte header starts a chunk; a shorter remainder is judged after the loop.
    while (offset + kChunkHeader <= riff.size()) {
        const uint8_t* header = riff.data() + offset;
        const uint64_t size = Get32(header + 4);
        const size_t body = offset + kChunkHeader;
        // Compared with what remains rather than body + size, so a huge size can't wrap; body
        // never exceeds riff.size() here.
        if (size > riff.size() - body) {
            return Fail(error, "truncated: chunk " + ChunkName(header) + " says " +
                                   std::to_string(size) + " bytes, " +
                                   std::to_string(riff.size() - body) + " remain");
        }
        const std::span<const uint8_t> chunk = riff.subspan(body, static_cast<size_t>(size));
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (haveFormat) {
                return Fail(error, "two fmt chunks");
            }
            if (!ParseFormat(chunk, audio, error)) {
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // ParseData needs the frame size from the format.
            if (!haveFormat) {
                return Fail(error, "the data chunk comes before any fmt chunk");
            }
            if (haveData) {
                return Fail(error, "two data chunks");
            }
            if (!ParseData(chunk, audio, error)) {
                return false;
            }
            haveData = true;
        }
        // E.g. a 5-byte chunk at 12 has its body at 20 and the next header at 26. When only the
        // final pad byte is missing, offset passes the end and the loop stops without an error.
        offset = body + static_cast<size_t>(size) + (size & 1);  // chunks are padded to even
    }
    // One to seven bytes left over are a header cut short.
    if (offset < riff.size() && offset + kChunkHeader > riff.size()) {
        return Fail(error,
                    "truncated: a chunk header is cut short at byte " + std::to_string(offset));
    }
    if (!haveFormat) {
        return Fail(error, "no fmt chunk");
    }
    if (!haveData) {
        return Fail(error, "no data chunk");
    }
    return true;
}

bool ReadWavFile(const std::string& path, WavAudio* audio, std::string* error)
{
    std::error_code ignored;
    // Any error from the check is ignored; the open below reports it instead.
    if (std::filesystem::is_directory(path, ignored)) {
        return Fail(error, path + ": is a folder, not a WAV file");
    }
    // Opened once by the system first, for its error number: the stream's open tells none.
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        return Fail(error, path + ": " + OpenFailureReason(errno));
    }
    ::close(opened);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return Fail(error, path + ": cannot open the file");
    }
    std::vector<uint8_t> bytes;
    // The stream buffer throws when the system refuses a read, whatever the stream's mask.
    try {
        // Reads every byte to the end of the file.
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return Fail(error, path + ": cannot read the file");
    }
    // Catches a read failure that ended the copy without an exception.
    if (file.bad()) {
        return Fail(error, path + ": cannot read the file");
    }
    if (!ParseWav(bytes, audio, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

// EACCES and EPERM both read as a missing permission; any other number uses the system's own
// message.
std::string OpenFailureReason(int error)
{
    switch (error) {
        case ENOENT:
            return "no such file";
        case ENOTDIR:
            return "no such file (a folder on its path is a file)";
        case EACCES:
        case EPERM:
            return "no permission to read it";
        default:
            return "cannot open the file (" + std::generic_category().message(error) + ")";
    }
}

// Takes the fields as ParseWav leaves them: 16, 24 or 32-bit containers and valid bits no wider.
std::vector<uint8_t> WavBytes(const WavAudio& audio)
{
    const bool extensible = audio.validBits != audio.containerBits;
    const uint32_t bytesPerSample = audio.containerBits / 8u;
    const uint32_t blockAlign = audio.channels * bytesPerSample;
    const auto dataBytes = static_cast<uint32_t>(audio.samples.size() * bytesPerSample);
    const uint32_t fmtBytes = extensible ? kExtensibleFmtBytes : kPlainFmtBytes;
    std::vector<uint8_t> out;
    // 80 covers the largest header, 68 bytes with the extensible format, plus a pad byte.
    out.reserve(dataBytes + 80);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts "WAVE", both chunk headers, both bodies and the pad byte. E.g. 3 stereo
    // frames of 16 bits: 12 data bytes, so 4 + 8 + 16 + 8 + 12 = 48, in a 56-byte image.
    Put32(out, 4 + kChunkHeader + fmtBytes + kChunkHeader + dataBytes + (dataBytes & 1));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, fmtBytes);
    Put16(out, extensible ? kTagExtensible : kTagPcm);
    Put16(out, audio.channels);
    Put32(out, audio.rate);
    Put32(out, audio.rate * blockAlign);
    Put16(out, blockAlign);
    Put16(out, audio.containerBits);
    if (extensible) {
        // Extension size 22, then valid bits, channel mask and the sub-format GUID that
        // ParseFormat checks for.
        Put16(out, 22);
        Put16(out, audio.validBits);
        Put32(out, 0);  // no speaker positions
        Put16(out, kTagPcm);
        out.insert(out.end(), std::begin(kPcmSubFormatTail), std::end(kPcmSubFormatTail));
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    // Each sample's low bytes go out little-endian; -1 in a 24-bit container becomes FF FF FF.
    for (const int32_t sample : audio.samples) {
        const auto v = static_cast<uint32_t>(sample);
        for (uint32_t b = 0; b < bytesPerSample; ++b) {
            out.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    // An odd data size arises only with 24-bit containers and an odd sample count; the pad byte
    // keeps the chunk even, as the RIFF size above counted.
    if ((dataBytes & 1) != 0) {
        out.push_back(0);
    }
    return out;
}

bool WriteWavFile(const std::string& path, const WavAudio& audio, std::string* error)
{
    // The whole image is built before the file is truncated.
    const std::vector<uint8_t> bytes = WavBytes(audio);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return Fail(error, path + ": cannot create the file");
    }
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // The stream's state after the flush also holds any failure of the write above.
    if (!file.flush()) {
        return Fail(error, path + ": cannot write the file");
    }
    return true;
}

}  // namespace Host
