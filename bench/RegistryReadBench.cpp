// The machine registry's reader against a plain read of the same file, in one run: a generated
// Registry.reg of about 50 MB (keys of a few typed values each, as the driver and the program
// leave them, and one key holding many values) loaded as a process loads it at its start, and
// the same bytes read into memory with nothing parsed. The file is as the registry writes it, its
// keys in order; the same keys out of order (a file made by hand) are read too, apart. Then one
// value changed in that registry with no other writer in between, against writing the same number
// of bytes aside and renaming them: the change costs a write of the whole file and no parse. Last,
// the three changes of a pick written at once against the same deferred to one write, as the host's
// writer does.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PairedTiming.h"
#include "Registry/MachineRegistry.h"
#include "Registry/RegFile.h"

namespace {

using namespace Platform::Registry;
namespace fs = std::filesystem;

constexpr size_t kKeys = 72000;
constexpr size_t kValuesOfTheLargeKey = 100000;

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

Value Text(const std::u16string& text)
{
    Value value{kRegSz, {}};
    for (const char16_t c : text + u'\0') {
        value.data.push_back(static_cast<uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return value;
}

std::vector<uint8_t> GeneratedFile()
{
    std::vector<RegFileKey> keys;
    for (size_t k = 0; k < kKeys; ++k) {
        RegFileKey key;
        key.path = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Group" + Wide(std::to_string(k % 97)) +
                   u"\\Endpoint" + Wide(std::to_string(k));
        key.values.emplace_back(u"FriendlyName", Text(u"Line Out " + Wide(std::to_string(k))));
        key.values.emplace_back(u"State", Value{kRegDword, {1, 0, 0, 0}});
        key.values.emplace_back(u"Format", Value{kRegBinary, std::vector<uint8_t>(40, 0x5A)});
        key.values.emplace_back(u"", Text(u"{6242F6B0-04E7-497F-AE8D-287E12D19420}"));
        keys.push_back(std::move(key));
    }
    RegFileKey large{u"HKEY_CURRENT_USER\\Software\\Bench\\Many", {}};
    for (size_t v = 0; v < kValuesOfTheLargeKey; ++v) {
        large.values.emplace_back(u"Value" + Wide(std::to_string(v)),
                                  Value{kRegDword, {uint8_t(v), 0, 0, 0}});
    }
    keys.push_back(std::move(large));
    return WriteRegFile(keys);
}

class BenchRoot
{
public:
    // As the registry writes it (its keys in order), or as generated (out of order).
    explicit BenchRoot(bool asTheRegistryWritesIt = true)
        : path(fs::temp_directory_path() / ("quorvel-registry-" + std::to_string(getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
        const std::vector<uint8_t> bytes = GeneratedFile();
        const int fd = ::open((path / "Registry.reg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            size_ =
                ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) ? bytes.size() : 0;
            ::close(fd);
        }
        if (size_ != 0 && asTheRegistryWritesIt) {
            MachineRegistry registry;
            if (!registry.Open(path).empty() ||
                registry.SetValue(Hive::CurrentUser, u"Software", u"Written",
                                  Value{kRegDword, {1, 0, 0, 0}}) != Result::Ok) {
                size_ = 0;
                return;
            }
            size_ = fs::file_size(path / "Registry.reg");
        }
    }
    ~BenchRoot() { fs::remove_all(path); }

    fs::path path;
    size_t size_ = 0;
};

// The file's bytes into memory, as any reader must have them first: a buffer of the file's size
// filled by read(). At a process's start that buffer is memory the process has not touched yet,
// which the kernel maps and clears as the read fills it, as it does the tree the registry builds:
// the plain read is measured so, into a block of its own each time. Into a buffer already mapped
// by an earlier turn it is a copy from the page cache and nothing else: measured too, apart.
double PlainRead(const fs::path& file, std::vector<uint8_t>* reused)
{
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY);
    const size_t size = fs::file_size(file);
    std::unique_ptr<uint8_t[]> fresh;
    uint8_t* buffer = nullptr;
    if (reused != nullptr) {
        reused->resize(size);
        buffer = reused->data();
    } else {
        fresh.reset(new uint8_t[size]);  // not cleared: the read fills it
        buffer = fresh.get();
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
    return BenchSupport::SecondsSince(start);
}

void RegistryOpenAgainstAPlainRead(benchmark::State& state)
{
    const BenchRoot root(state.range(0) != 0);
    if (root.size_ == 0) {
        state.SkipWithError("the generated file could not be written");
        return;
    }
    std::vector<uint8_t> buffer;
    std::vector<double> rereads;
    const auto times = BenchSupport::TimeInTurns(
        state,
        [&](size_t) {
            const double seconds = PlainRead(root.path / "Registry.reg", nullptr);
            rereads.push_back(PlainRead(root.path / "Registry.reg", &buffer));
            return seconds;
        },
        [&](size_t) {
            double seconds = 0;
            {
                MachineRegistry registry;
                const auto start = std::chrono::steady_clock::now();
                const std::string problem = registry.Open(root.path);
                seconds = BenchSupport::SecondsSince(start);
                if (!problem.empty()) {
                    state.SkipWithError(problem.c_str());
                }
            }
            // The last turn's million small blocks, freed, are merged by the allocator at the
            // next large allocation: settled here, untimed, as a process at its start has none.
            ::malloc_trim(0);
            return seconds;
        });
    times.Report(state, "plain_read_ms", "registry_open_ms", 1e3);
    // Against the copy alone, for what is left to the parse itself.
    state.counters["reread_ms"] = BenchSupport::Median(rereads) * 1e3;
    state.counters["ratio_to_reread"] =
        state.counters["registry_open_ms"] / state.counters["reread_ms"];
    state.counters["file_MB"] = static_cast<double>(root.size_) / 1e6;
}
// 1: as the registry writes it; 0: the same keys out of order.
BENCHMARK(RegistryOpenAgainstAPlainRead)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

// Aside and rename of the same bytes, flushed as the registry flushes them.
double PlainWrite(const fs::path& folder, const std::vector<uint8_t>& bytes)
{
    const auto start = std::chrono::steady_clock::now();
    const fs::path aside = folder / "Plain.tmp";
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    fs::rename(aside, folder / "Plain.reg");
    return BenchSupport::SecondsSince(start);
}

void OneValueChangedAgainstAPlainWrite(benchmark::State& state)
{
    const BenchRoot root;
    MachineRegistry registry;
    if (root.size_ == 0 || !registry.Open(root.path).empty()) {
        state.SkipWithError("the generated file could not be loaded");
        return;
    }
    std::vector<uint8_t> bytes;
    PlainRead(root.path / "Registry.reg", &bytes);
    const auto times = BenchSupport::TimeInTurns(
        state, [&](size_t) { return PlainWrite(root.path, bytes); },
        [&](size_t iteration) {
            const auto start = std::chrono::steady_clock::now();
            const Result result =
                registry.SetValue(Hive::CurrentUser, u"Software\\Bench\\Many", u"Value7",
                                  Value{kRegDword, {uint8_t(iteration), 1, 2, 3}});
            const double seconds = BenchSupport::SecondsSince(start);
            if (result != Result::Ok) {
                state.SkipWithError("the change was not written");
            }
            return seconds;
        });
    times.Report(state, "plain_write_ms", "set_value_ms", 1e3);
}
BENCHMARK(OneValueChangedAgainstAPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(7);

// The host's three writes of one pick (the rate the panel set and the driver's persisted settings):
// each written at once against the three deferred and written by one Flush, as the host's writer
// writes them.
void ThreeChangesOfAPickDeferredAgainstWrittenAtOnce(benchmark::State& state)
{
    const BenchRoot root;
    MachineRegistry registry;
    if (root.size_ == 0 || !registry.Open(root.path).empty()) {
        state.SkipWithError("the generated file could not be loaded");
        return;
    }
    const auto pick = [&](size_t iteration) {
        for (const char16_t* name : {u"Value7", u"Value8", u"Value9"}) {
            if (registry.SetValue(Hive::CurrentUser, u"Software\\Bench\\Many", name,
                                  Value{kRegDword, {uint8_t(iteration), 1, 2, 3}}) != Result::Ok) {
                state.SkipWithError("the change was not written");
            }
        }
    };
    const auto times = BenchSupport::TimeInTurns(
        state,
        [&](size_t iteration) {
            const auto start = std::chrono::steady_clock::now();
            pick(iteration);
            return BenchSupport::SecondsSince(start);
        },
        [&](size_t iteration) {
            const auto start = std::chrono::steady_clock::now();
            registry.DeferWrites([] {});
            pick(iteration);
            registry.DeferWrites(nullptr);
            if (registry.Flush() != Result::Ok) {
                state.SkipWithError("the changes were not written");
            }
            return BenchSupport::SecondsSince(start);
        });
    times.Report(state, "at_once_ms", "deferred_ms", 1e3);
}
BENCHMARK(ThreeChangesOfAPickDeferredAgainstWrittenAtOnce)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
