// The WAV reader against a table of files, good and bad: each good one reads back the samples it
// was written with, each bad one is refused with its reason; and what the writer makes the
// reader takes back unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "WavFile.h"

namespace {

using Host::ParseWav;
using Host::WavAudio;

// Samples are interleaved, frames times channels of them. With span = 2^(bits-1), sample i is
// (i*7919 mod 2*span) - span, which lies in [-span, span-1]. For 16 bits, i = 0 gives -32768 and i
// = 1 gives 7919 - 32768 = -24849.
WavAudio Audio(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t valid, size_t frames)
{
    WavAudio audio;
    audio.channels = channels;
    audio.rate = rate;
    audio.containerBits = bits;
    audio.validBits = valid;
    const int64_t span = int64_t{1} << (bits - 1);
    for (size_t i = 0; i < frames * channels; ++i) {
        // Both signs and the extremes of the container.
        const int64_t v = static_cast<int64_t>((i * 7919) % static_cast<uint64_t>(2 * span)) - span;
        audio.samples.push_back(static_cast<int32_t>(v));
    }
    return audio;
}

// Little-endian, with no bounds check: bytes at through at+3 must already exist.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int b = 0; b < 4; ++b) {
        bytes[at + b] = static_cast<uint8_t>(v >> (8 * b));
    }
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t v)
{
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Offsets in a plain PCM image as the writer makes it.
constexpr size_t kRiffSize = 4;
// The 12-byte RIFF/WAVE header puts the fmt chunk's header at 12 and its body at 20.
constexpr size_t kFmt = 20;  // the fmt chunk's body
// A 16-byte plain fmt body from 20 puts the data chunk's header at 36, its size field at 40 and
// its samples at 44.
constexpr size_t kDataHeader = 36;

// 10 frames of two 16-bit channels make 40 data bytes, so the image is 44 + 40 = 84 bytes.
std::vector<uint8_t> Stereo16()
{
    return Host::WavBytes(Audio(2, 48000, 16, 16, 10));
}

struct GoodCase
{
    const char* name;
    WavAudio audio;
};

class WavGoodFiles : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(WavGoodFiles, ReadBackTheSamplesTheyWereWrittenWith)
{
    const WavAudio& written = GetParam().audio;
    WavAudio read;
    std::string error;
    // The round trip goes through WavBytes, so each good case tests the writer and the reader
    // together.
    ASSERT_TRUE(ParseWav(Host::WavBytes(written), &read, &error)) << error;
    EXPECT_EQ(read.channels, written.channels);
    EXPECT_EQ(read.rate, written.rate);
    EXPECT_EQ(read.containerBits, written.containerBits);
    EXPECT_EQ(read.validBits, written.validBits);
    EXPECT_EQ(read.samples, written.samples);
}

// The 24-in-32 case checks that valid bits differ from the container. Mono 24-bit with 3 frames
// gives 9 data bytes, an odd count that needs a pad byte. Zero frames give an empty data chunk.
// The last argument names each instance by its name field.
INSTANTIATE_TEST_SUITE_P(
    Formats, WavGoodFiles,
    ::testing::Values(GoodCase{"Pcm16Stereo48000", Audio(2, 48000, 16, 16, 100)},
                      GoodCase{"Pcm24Stereo48000", Audio(2, 48000, 24, 24, 100)},
                      GoodCase{"Pcm32Stereo96000", Audio(2, 96000, 32, 32, 100)},
                      GoodCase{"Pcm24In32Extensible", Audio(2, 44100, 32, 24, 100)},
                      GoodCase{"Pcm24MonoOddData", Audio(1, 44100, 24, 24, 3)},
                      GoodCase{"EmptyData", Audio(2, 48000, 16, 16, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, SkipsOtherChunksAndTheirPadding)
{
    std::vector<uint8_t> bytes = Stereo16();
    // A "LIST" chunk of odd length (padded) between the header and fmt.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // Inserted just after the 12-byte header: 8 bytes of header, 3 of body and 1 pad byte, so the
    // reader must step over 4 body bytes, not 3, to land on fmt.
    bytes.insert(bytes.begin() + 12, list.begin(), list.end());
    // The RIFF size is rewritten so that only the extra chunk differs from a valid file.
    Put32(bytes, kRiffSize, static_cast<uint32_t>(bytes.size() - 8));
    WavAudio read;
    std::string error;
    ASSERT_TRUE(ParseWav(bytes, &read, &error)) << error;
    EXPECT_EQ(read.Frames(), 10u);
}

struct BadCase
{
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;  // a part of the error text
};

class WavBadFiles : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(WavBadFiles, AreRefusedWithTheirReason)
{
    std::vector<uint8_t> bytes = Stereo16();
    GetParam().spoil(bytes);
    WavAudio read;
    std::string error;
    // Exactly the file's size: a read one past its end is caught by the address sanitizer.
    const std::vector<uint8_t> exact(bytes);
    EXPECT_FALSE(ParseWav(exact, &read, &error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    // The reason must be a single line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavBadFiles,
    ::testing::Values(
        BadCase{"Empty", [](auto& b) { b.clear(); }, "not a WAV file"},
        BadCase{"NotRiff", [](auto& b) { b[0] = 'X'; }, "not a WAV file"},
        BadCase{"NotWave", [](auto& b) { b[8] = 'X'; }, "not a WAV file"},
        BadCase{"CutShort", [](auto& b) { b.resize(b.size() - 5); }, "truncated"},
        BadCase{"RiffSizeTooSmall", [](auto& b) { Put32(b, kRiffSize, 2); }, "truncated"},
        BadCase{"DataSizeBeyondTheFile", [](auto& b) { Put32(b, kDataHeader + 4, 1000); },
                "truncated: chunk 'data'"},
        BadCase{"DataSizeHuge", [](auto& b) { Put32(b, kDataHeader + 4, 0xFFFFFFFF); },
                "truncated: chunk 'data'"},
        BadCase{"FmtSizeBeyondTheFile", [](auto& b) { Put32(b, kFmt - 4, 0x7FFFFFF0); },
                "truncated: chunk 'fmt '"},
        BadCase{"FmtTooShort",
                [](auto& b) {
                    // With 14 the body ends at 34: still inside the file, but two bytes short of
                    // the 16 a PCM fmt needs.
                    Put32(b, kFmt - 4, 14);  // the two bytes after it become a chunk header
                },
                "fewer than the 16"},
        BadCase{"DataNotWholeFrames",
                [](auto& b) {
                    // 38 bytes of 4-byte stereo frames is 9.5 frames.
                    Put32(b, kDataHeader + 4, 38);
                    // Cutting 2 bytes makes the file end where 38 data bytes end, so the only
                    // fault left is the partial frame.
                    b.resize(b.size() - 2);
                    Put32(b, kRiffSize, static_cast<uint32_t>(b.size() - 8));
                },
                "not whole frames"},
        BadCase{"NoData",
                [](auto& b) {
                    // Keeps only the header and fmt; the RIFF size becomes 36 - 8 = 28.
                    b.resize(kDataHeader);
                    Put32(b, kRiffSize, static_cast<uint32_t>(b.size() - 8));
                },
                "no data chunk"},
        BadCase{"NoFmt", [](auto& b) { std::memcpy(&b[kFmt - 8], "junk", 4); }, "before any fmt"},
        BadCase{"Float", [](auto& b) { Put16(b, kFmt, 3); }, "IEEE float"},
        BadCase{"ALaw", [](auto& b) { Put16(b, kFmt, 6); }, "format tag 6"},
        BadCase{"Bits8", [](auto& b) { Put16(b, kFmt + 14, 8); }, "8-bit samples"},
        BadCase{"ZeroChannels", [](auto& b) { Put16(b, kFmt + 2, 0); }, "0 channels"},
        BadCase{"ZeroRate", [](auto& b) { Put32(b, kFmt + 4, 0); }, "0 Hz"},
        BadCase{"BlockAlignWrong", [](auto& b) { Put16(b, kFmt + 12, 6); }, "block align"},
        BadCase{"ByteRateWrong", [](auto& b) { Put32(b, kFmt + 8, 1234); }, "byte rate"},
        BadCase{"ChunkHeaderCut",
                [](auto& b) {
                    // Four bytes after the data are fewer than the 8 a chunk header needs.
                    b.insert(b.end(), {'a', 'b', 'c', 'd'});
                    Put32(b, kRiffSize, static_cast<uint32_t>(b.size() - 8));
                },
                "chunk header is cut short"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavFile, ExtensibleWithAnotherSubFormatIsRefused)
{
    // 32-bit containers holding 24 valid bits make WavBytes write the extensible layout.
    std::vector<uint8_t> bytes = Host::WavBytes(Audio(2, 48000, 32, 24, 4));
    // Offset 24 in the body is 16 bytes of plain fmt, then cbSize 2, valid bits 2 and channel mask
    // 4, so this is the GUID's first byte.
    bytes[kFmt + 24] = 3;  // the sub-format GUID of IEEE float
    WavAudio read;
    std::string error;
    EXPECT_FALSE(ParseWav(bytes, &read, &error));
    EXPECT_NE(error.find("sub-format is not PCM"), std::string::npos) << error;
}

TEST(WavFile, TwoFmtChunksAreRefused)
{
    std::vector<uint8_t> bytes = Stereo16();
    // Copies fmt's header and body, bytes 12 to 35, and inserts the copy right before the data
    // chunk.
    const std::vector<uint8_t> fmt(bytes.begin() + kFmt - 8, bytes.begin() + kDataHeader);
    bytes.insert(bytes.begin() + kDataHeader, fmt.begin(), fmt.end());
    Put32(bytes, kRiffSize, static_cast<uint32_t>(bytes.size() - 8));
    WavAudio read;
    std::string error;
    EXPECT_FALSE(ParseWav(bytes, &read, &error));
    EXPECT_NE(error.find("two fmt chunks"), std::string::npos) << error;
}

// A file that cannot be opened is named with why: the user can tell a typing error from a
// permission to ask for.
TEST(WavFile, AFileThatCannotBeOpenedIsNamedWithWhy)
{
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "wav-cannot-open";
    std::filesystem::create_directories(folder);
    const std::string locked = (folder / "locked.wav").string();
    const std::string plain = (folder / "plain.wav").string();
    std::ofstream(locked, std::ios::binary) << "RIFF";
    std::ofstream(plain, std::ios::binary) << "RIFF";
    // With no permissions left, opening locked fails with EACCES for any user but the superuser.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // The superuser reads whatever the permissions say: that case then rests on the table below.
    const bool permissionsHold = geteuid() != 0;
    struct Case
    {
        std::string path;
        std::string reason;
        bool applies;
    };
    const Case cases[] = {
        {(folder / "nosuch.wav").string(), "no such file", true},
        {plain + "/inner.wav", "no such file (a folder on its path is a file)", true},
        {locked, "no permission to read it", permissionsHold},
    };
    for (const Case& c : cases) {
        if (!c.applies) {
            continue;
        }
        WavAudio read;
        std::string error;
        EXPECT_FALSE(Host::ReadWavFile(c.path, &read, &error));
        // The error is the path, a colon and space, then the reason.
        EXPECT_EQ(error, c.path + ": " + c.reason);
    }
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(folder);
}

TEST(WavFile, TheReasonAFileCannotBeOpenedComesFromTheSystemsError)
{
    // EMFILE has no text of its own, so it is expected in the general sentence with the system's
    // message in parentheses.
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "no such file"},
        {ENOTDIR, "no such file (a folder on its path is a file)"},
        {EACCES, "no permission to read it"},
        {EPERM, "no permission to read it"},
        {EMFILE, "cannot open the file (Too many open files)"},
    };
    for (const auto& [error, reason] : cases) {
        EXPECT_EQ(Host::OpenFailureReason(error), reason) << error;
    }
}

}  // namespace
