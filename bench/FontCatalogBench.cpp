// The font catalogue's build over a Fonts folder holding one hostile font file, against the same
// build over a folder holding one real font of the catalogue (Liberation Sans, which the build's
// packages install), in one run: a name table of 65,535 records that all name one string, alone
// and as the face every entry of a 256-face collection names. And a catalogue of 8,000 families
// registered one by one against four of 2,000: linear registration takes about the same time.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PairedTiming.h"
#include "Renderer/FontRenderer/FontFileInfo.h"
#include "Win32Test/FontsFolder.h"

namespace {

constexpr char kRealFont[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// A face at faceOffset with one "name" table of 65,535 records whose string is the 65,535 bytes
// of the records themselves, family and subfamily by turns.
std::string LargestNameTable(uint32_t faceOffset)
{
    std::string face;
    Put32(face, 0x00010000);
    Put16(face, 1);
    Put16(face, 16);
    Put16(face, 0);
    Put16(face, 0);
    face += "name";
    Put32(face, 0);
    Put32(face, faceOffset + 28);
    Put32(face, 6 + 12 * 65535);
    Put16(face, 0);
    Put16(face, 65535);
    Put16(face, 6);
    for (uint32_t i = 0; i < 65535; ++i) {
        Put16(face, 3);
        Put16(face, 1);
        Put16(face, 0x0409);
        Put16(face, 1 + (i & 1));
        Put16(face, 0xFFFF);
        Put16(face, 0x0102);
    }
    return face;
}

std::string SharedFaceCollection()
{
    std::string file = "ttcf";
    Put32(file, 0x00010000);
    Put32(file, 256);
    const uint32_t faceAt = 12 + 4 * 256;
    for (int i = 0; i < 256; ++i) {
        Put32(file, faceAt);
    }
    return file + LargestNameTable(faceAt);
}

class Folder
{
public:
    explicit Folder(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("quorvel-font-bench-" + std::to_string(getpid()) + "-" + name))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::filesystem::path path;
};

double TimeBuild(const Folder& folder)
{
    Win32Test::SetFontsFolder(folder.path.string());
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(Orv::BuildFontCatalog());
    const double seconds = BenchSupport::SecondsSince(start);
    Orv::ClearFontCatalog();
    return seconds;
}

void Run(benchmark::State& state, const std::string& fileName, const std::string& bytes)
{
    Folder real("real");
    std::filesystem::copy_file(kRealFont, real.path / "LiberationSans-Regular.ttf");
    Folder hostile("hostile");
    hostile.Write(fileName, bytes);
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return TimeBuild(real); },
        [&](std::size_t) { return TimeBuild(hostile); });
    times.Report(state, "real_us", "hostile_us", 1e6);
    Win32Test::ResetFontsFolder();
}

void BM_CatalogueOfTheLargestNameTable(benchmark::State& state)
{
    Run(state, "Hostile.ttf", LargestNameTable(0));
}
BENCHMARK(BM_CatalogueOfTheLargestNameTable)->Unit(benchmark::kMicrosecond);

void BM_CatalogueOfACollectionSharingThatFace(benchmark::State& state)
{
    Run(state, "Hostile.ttc", SharedFaceCollection());
}
BENCHMARK(BM_CatalogueOfACollectionSharingThatFace)->Unit(benchmark::kMicrosecond);

std::vector<Orv::WideString> FamilyNames(uint32_t count)
{
    std::vector<Orv::WideString> names;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string text = "Family " + std::to_string(i);
        names.emplace_back(std::u16string(text.begin(), text.end()).c_str());
    }
    return names;
}

// Registers every name `rounds` times over, each round into an empty catalogue.
double TimeRegistering(const std::vector<Orv::WideString>& names, uint32_t rounds)
{
    Orv::FontCatalog& catalog = Orv::GetFontCatalog();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t round = 0; round < rounds; ++round) {
        for (const Orv::WideString& name : names) {
            benchmark::DoNotOptimize(catalog.FindOrAdd(name));
        }
        Orv::ClearFontCatalog();
    }
    return BenchSupport::SecondsSince(start);
}

void BM_CatalogueOf8000FamiliesAgainstFourOf2000(benchmark::State& state)
{
    const std::vector<Orv::WideString> small = FamilyNames(2000);
    const std::vector<Orv::WideString> large = FamilyNames(8000);
    const BenchSupport::PairedTimes times = BenchSupport::TimeInTurns(
        state, [&](std::size_t) { return TimeRegistering(small, 4); },
        [&](std::size_t) { return TimeRegistering(large, 1); });
    times.Report(state, "four_of_2000_us", "one_of_8000_us", 1e6);
}
BENCHMARK(BM_CatalogueOf8000FamiliesAgainstFourOf2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
