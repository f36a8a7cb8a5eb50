#include "Registry/MachineRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include "RegFileFormat.h"
#include "Registry/RegFile.h"
#include "RegistryTestApi.h"

namespace Platform::Registry {

namespace {

bool SameName(std::u16string_view a, std::u16string_view b);

}  // namespace

// Blocks that hold the names and bytes of the values read from a file, given out in order and
// freed together with the tree they were read into: a file of a million values costs a few
// hundred blocks, not a million. A value changed or deleted later leaves its bytes here unused, at
// most as many as the file held.
struct MachineRegistry::Pool
{
    static constexpr size_t kBlockBytes = size_t{1} << 20;

    // Room for bytes, aligned for 16-bit units.
    uint8_t* Take(size_t bytes)
    {
        bytes = (bytes + 1) & ~size_t{1};
        if (bytes > left) {
            const size_t size = std::max(bytes, kBlockBytes);
            std::unique_ptr<uint8_t[]> block(new uint8_t[size]);  // filled by the caller
            blocks.push_back(std::move(block));
            if (bytes >= kBlockBytes) {
                return blocks.back().get();  // a block of its own: the current one goes on
            }
            at = blocks.back().get();
            left = size;
        }
        uint8_t* taken = at;
        at += bytes;
        left -= bytes;
        return taken;
    }

    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    uint8_t* at = nullptr;
    size_t left = 0;
};

namespace {

// A value as the tree keeps it: its name and bytes in the tree's pool (read from a file) or in a
// block of its own (set since), which goes with it.
struct StoredValue : RegFileValueView
{
    std::unique_ptr<uint8_t[]> own;

    void CopyTo(Value* value) const
    {
        value->type = type;
        value->data.assign(data.begin(), data.end());
    }
};

// Name then bytes, in memory that holds both.
StoredValue Placed(uint8_t* memory, std::u16string_view name, uint32_t type,
                   std::span<const uint8_t> data)
{
    StoredValue value;
    auto* units = reinterpret_cast<char16_t*>(memory);
    std::copy(name.begin(), name.end(), units);
    uint8_t* bytes = memory + name.size() * sizeof(char16_t);
    std::copy(data.begin(), data.end(), bytes);
    value.name = std::u16string_view(units, name.size());
    value.type = type;
    value.data = std::span<const uint8_t>(bytes, data.size());
    return value;
}

StoredValue Pooled(MachineRegistry::Pool& pool, std::u16string_view name, uint32_t type,
                   std::span<const uint8_t> data)
{
    return Placed(pool.Take(name.size() * sizeof(char16_t) + data.size()), name, type, data);
}

StoredValue Owned(std::u16string_view name, const Value& value)
{
    std::unique_ptr<uint8_t[]> memory(
        new uint8_t[std::max<size_t>(name.size() * sizeof(char16_t) + value.data.size(), 1)]);
    StoredValue stored = Placed(memory.get(), name, value.type, value.data);
    stored.own = std::move(memory);
    return stored;
}

}  // namespace

struct MachineRegistry::Key
{
    std::u16string name;
    std::map<std::u16string, std::unique_ptr<Key>, std::less<>> subkeys;  // by folded name
    std::vector<StoredValue> values;                                      // in the order first set

    auto FindValue(std::u16string_view valueName)
    {
        return std::find_if(values.begin(), values.end(), [&](const StoredValue& entry) {
            return SameName(entry.name, valueName);
        });
    }
    // Sets or adds the value, in a block of its own.
    void Set(std::u16string_view valueName, const Value& value)
    {
        auto it = FindValue(valueName);
        if (it == values.end()) {
            values.push_back(Owned(valueName, value));
        } else {
            *it = Owned(it->name, value);  // the name as first written: a set keeps its case
        }
    }
};

struct MachineRegistry::Change
{
    enum class Kind
    {
        MakeKey,  // every component of path
        Set,
        Delete,
    };

    Kind kind;
    Hive hive;
    std::u16string path;  // resolved
    std::u16string name;
    Value value;
};

namespace {

// Whether two names are the same once folded, without making the folded copies.
bool SameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FoldChar(a[i]) != FoldChar(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace {

using Roots = std::unique_ptr<MachineRegistry::Key>[2];

constexpr char kFileName[] = "Registry.reg";
constexpr char kLockSuffix[] = ".lock";

std::vector<std::u16string_view> SplitPath(std::u16string_view path)
{
    std::vector<std::u16string_view> parts;
    while (!path.empty() && path.front() == u'\\') {
        path.remove_prefix(1);  // a leading separator means the same key
    }
    while (!path.empty()) {
        const size_t end = path.find(u'\\');
        parts.push_back(path.substr(0, end));
        if (end == std::u16string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
        if (path.empty()) {
            parts.push_back(path);  // a trailing separator: an empty name, refused below
        }
    }
    return parts;
}

// The subkey of that name, made when missing.
MachineRegistry::Key& Child(MachineRegistry::Key& parent, std::u16string_view name,
                            bool* created = nullptr)
{
    auto& subkeys = parent.subkeys;
    std::u16string folded = FoldName(name);
    auto it = subkeys.end();
    // Files list subkeys in folded order: a new last one goes at the end without a search.
    if (subkeys.empty() || std::prev(it)->first < folded) {
        it = subkeys.emplace_hint(it, std::move(folded), nullptr);
    } else {
        it = subkeys.try_emplace(std::move(folded)).first;
    }
    auto& child = it->second;
    if (created != nullptr) {
        *created = !child;
    }
    if (!child) {
        child = std::make_unique<MachineRegistry::Key>();
        child->name = std::u16string(name);
    }
    return *child;
}

bool ValidKeyName(std::u16string_view name)
{
    if (name.empty() || name.size() > RegFormat::kMaxKeyNameChars) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

bool ValidValueName(std::u16string_view name)
{
    return name.size() <= RegFormat::kMaxValueNameChars &&
           std::none_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

bool ValidPath(std::u16string_view path)
{
    const auto parts = SplitPath(path);
    return std::all_of(parts.begin(), parts.end(), ValidKeyName);
}

// The keys in the order of the file, each with its values in values; the spans are set once
// values holds them all.
void Collect(const MachineRegistry::Key& key, const std::u16string& path,
             std::vector<RegFileKeyView>& out, std::vector<size_t>& counts,
             std::vector<RegFileValueView>& values)
{
    out.push_back(RegFileKeyView{path, {}});
    counts.push_back(key.values.size());
    values.insert(values.end(), key.values.begin(), key.values.end());
    for (const auto& [folded, child] : key.subkeys) {
        Collect(*child, path + u'\\' + child->name, out, counts, values);
    }
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temporary file, flushed to disk, then renamed over the old one: a crash leaves one whole file.
bool WriteAtomically(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Held while the file is read for a merge and written: writers of other processes wait. The lock
// file also counts the writes, so a rewrite that happens to keep the file's size, time and inode
// is still seen.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        fd_ = ::open((file.string() + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return;
        }
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool Held() const { return fd_ >= 0; }

    uint64_t Generation() const
    {
        uint64_t generation = 0;
        if (fd_ < 0 || ::pread(fd_, &generation, sizeof generation, 0) != sizeof generation) {
            return 0;
        }
        return generation;
    }

    void SetGeneration(uint64_t generation) const
    {
        if (fd_ >= 0) {
            [[maybe_unused]] const ssize_t ignored =
                ::pwrite(fd_, &generation, sizeof generation, 0);
        }
    }

private:
    int fd_ = -1;
};

// The writers' count without taking their lock: a count read just before a writer bumps it only
// costs the next write one needless merge.
uint64_t ReadGeneration(const std::filesystem::path& file)
{
    uint64_t generation = 0;
    const int fd = ::open((file.string() + kLockSuffix).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::pread(fd, &generation, sizeof generation, 0) != sizeof generation) {
            generation = 0;
        }
        ::close(fd);
    }
    return generation;
}

// The whole file, read at once into a buffer of its size. A file beyond the reader's limit is read
// only far enough for the reader to refuse it. False when it cannot be opened or read.
std::atomic<uint64_t> filesRead{0};  // for the test API

bool ReadWhole(const std::filesystem::path& file, RegFileBuffer* bytes, struct stat* info)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (::fstat(fd, info) != 0) {
        ::close(fd);
        return false;
    }
    const size_t size = std::min(static_cast<size_t>(std::max<off_t>(info->st_size, 0)),
                                 RegFormat::kMaxFileBytes + 1);
    char* into = bytes->Allocate(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return false;  // not read: a part of the file is no file to judge or merge
        }
        if (n == 0) {
            break;  // shorter than it said: what is there is read
        }
        done += static_cast<size_t>(n);
    }
    bytes->size = done;
    ::close(fd);
    filesRead.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Keys of a file into a tree as the reader gives them, their values moved in. Files list a key's
// subkeys after it, so the keys met on the way to the last key are kept and a key under one of
// them starts there. A key's values are matched by folded name; through an index once there are
// many, so a key of many values loads in time linear in them.
class TreeLoader final : public RegFileSink
{
public:
    TreeLoader(Roots& roots, MachineRegistry::Pool& pool) : roots_(roots), pool_(pool) {}

    void TakeKey(std::u16string_view path) override
    {
        // The text this path shares with the last one, compared once.
        const size_t common = static_cast<size_t>(
            std::mismatch(path.begin(), path.end(), previous_.begin(), previous_.end()).first -
            path.begin());
        size_t kept = 0;
        while (kept < trail_.size()) {
            const size_t end = trail_[kept].first;
            if (end > common || (path.size() > end && path[end] != u'\\')) {
                break;
            }
            ++kept;
        }
        trail_.resize(kept);
        size_t at = 0;
        MachineRegistry::Key* key = nullptr;
        if (kept == 0) {
            const size_t separator = path.find(u'\\');
            const std::u16string_view hiveName = path.substr(0, separator);
            key = roots_[hiveName == RegFormat::kHives[0] ? 0 : 1].get();
            at = separator == std::u16string_view::npos ? path.size() : separator;
            trail_.emplace_back(at, key);
        } else {
            at = trail_.back().first;
            key = trail_.back().second;
        }
        while (at < path.size()) {
            const size_t start = at + 1;  // past the separator
            const size_t end = std::min(path.find(u'\\', start), path.size());
            key = &Child(*key, path.substr(start, end - start));
            at = end;
            trail_.emplace_back(at, key);
        }
        previous_ = path;
        key_ = key;
        indexed_ = false;
    }

    void TakeValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override
    {
        auto& values = key_->values;
        if (!indexed_ && values.size() >= kIndexFrom) {
            index_.assign(std::bit_ceil(values.size() * 4),
                          0);  // at most half full: probes end soon
            for (size_t i = 0; i < values.size(); ++i) {
                index_[Slot(values, values[i].name)] = i + 1;
            }
            indexed_ = true;
        }
        if (indexed_) {
            const size_t slot = Slot(values, name);
            if (index_[slot] != 0) {
                Replace(values[index_[slot] - 1], type, data);
                return;
            }
            values.push_back(Pooled(pool_, name, type, data));
            index_[slot] = values.size();
            if (values.size() * 2 > index_.size()) {
                index_.assign(index_.size() * 2, 0);
                for (size_t i = 0; i < values.size(); ++i) {
                    index_[Slot(values, values[i].name)] = i + 1;
                }
            }
            return;
        }
        auto it = std::find_if(values.begin(), values.end(), [name](const StoredValue& entry) {
            return SameName(entry.name, name);
        });
        if (it == values.end()) {
            if (values.capacity() == 0) {
                values.reserve(4);  // keys mostly hold a few values: one allocation, not three
            }
            values.push_back(Pooled(pool_, name, type, data));
        } else {
            Replace(*it, type, data);
        }
    }

private:
    static constexpr size_t kIndexFrom = 16;

    // A value the file gives again: the last one counts, under the name first given.
    void Replace(StoredValue& value, uint32_t type, std::span<const uint8_t> data)
    {
        value = Pooled(pool_, value.name, type, data);
    }

    Roots& roots_;
    MachineRegistry::Pool& pool_;
    std::u16string_view previous_;  // the text stays while the reader runs
    std::vector<std::pair<size_t, MachineRegistry::Key*>> trail_;  // end of each part in previous_
    MachineRegistry::Key* key_ = nullptr;
    // The key's values by folded name, without folded copies: open addressing over positions + 1
    // (0: free), kept at most half full.
    using Values = std::vector<StoredValue>;
    static size_t Hash(std::u16string_view name)
    {
        size_t hash = 14695981039346656037ull;
        for (const char16_t c : name) {
            hash = (hash ^ FoldChar(c)) * 1099511628211ull;
        }
        return hash;
    }
    // The slot that holds name, or the free slot where it goes.
    size_t Slot(const Values& values, std::u16string_view name) const
    {
        const size_t mask = index_.size() - 1;
        size_t slot = Hash(name) & mask;
        while (index_[slot] != 0 && !SameName(values[index_[slot] - 1].name, name)) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    std::vector<size_t> index_;  // a power of two in size once used
    bool indexed_ = false;
};

// The file read into roots; false when it is not a valid file (roots then hold part of it).
bool LoadFile(const RegFileBuffer& bytes, Roots& roots, MachineRegistry::Pool& pool,
              RegFileError* error)
{
    TreeLoader loader(roots, pool);
    return ReadRegFile(bytes, loader, error);
}

template <typename Stamp>
Stamp StampOf(const struct stat& info, uint64_t generation)
{
    return Stamp{true,
                 static_cast<uint64_t>(info.st_dev),
                 static_cast<uint64_t>(info.st_ino),
                 static_cast<uint64_t>(info.st_size),
                 static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 generation};
}

MachineRegistry::Key* FindIn(MachineRegistry::Key* key, std::u16string_view resolvedPath)
{
    for (std::u16string_view part : SplitPath(resolvedPath)) {
        auto it = key->subkeys.find(FoldName(part));
        if (it == key->subkeys.end()) {
            return nullptr;
        }
        key = it->second.get();
    }
    return key;
}

void Apply(const MachineRegistry::Change& change, Roots& roots)
{
    using Kind = MachineRegistry::Change::Kind;
    MachineRegistry::Key* key = roots[static_cast<int>(change.hive)].get();
    if (change.kind == Kind::Delete) {
        key = FindIn(key, change.path);
        if (key != nullptr) {
            auto it = key->FindValue(change.name);
            if (it != key->values.end()) {
                key->values.erase(it);
            }
        }
        return;
    }
    for (auto part : SplitPath(change.path)) {
        key = &Child(*key, part);
    }
    if (change.kind == Kind::Set) {
        key->Set(change.name, change.value);
    }
}

}  // namespace

MachineRegistry::MachineRegistry() : pool_(std::make_unique<Pool>())
{
    Seed(roots_);
}

MachineRegistry::~MachineRegistry() = default;

MachineRegistry& MachineRegistry::Instance()
{
    static MachineRegistry* registry = [] {
        auto* instance = new MachineRegistry();  // lives as long as the process
        const char* root = std::getenv("QUORVEL_ROOT");
        instance->OpenAtFirstUse(root != nullptr ? std::filesystem::path(root)
                                                 : std::filesystem::path());
        return instance;
    }();
    return *registry;
}

std::u16string MachineRegistry::ResolvePath(Hive hive, std::u16string_view path, View view)
{
    auto parts = SplitPath(path);
    std::u16string resolved;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            resolved += u'\\';
        }
        resolved += parts[i];
        if (i == 0 && hive == Hive::LocalMachine && view == View::Wow32 &&
            FoldName(parts[0]) == u"SOFTWARE" &&
            (parts.size() < 2 || FoldName(parts[1]) != u"WOW6432NODE")) {
            resolved += u"\\Wow6432Node";
        }
    }
    return resolved;
}

MachineRegistry::Key* MachineRegistry::Find(Hive hive, std::u16string_view resolvedPath) const
{
    return FindIn(roots_[static_cast<int>(hive)].get(), resolvedPath);
}

void MachineRegistry::Seed(std::unique_ptr<Key> (&roots)[2])
{
    roots[0] = std::make_unique<Key>();
    roots[1] = std::make_unique<Key>();
    static const std::u16string_view kMachineKeys[] = {
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture",
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render",
        u"SOFTWARE\\Wow6432Node",
        u"SYSTEM\\CurrentControlSet\\Control\\MediaCategories",
        u"SYSTEM\\CurrentControlSet\\Services",
    };
    for (auto path : kMachineKeys) {
        Key* key = roots[0].get();
        for (auto part : SplitPath(path)) {
            key = &Child(*key, part);
        }
    }
    Child(*roots[1], u"Software");
}

std::string MachineRegistry::Open(const std::filesystem::path& root)
{
    const std::lock_guard opening(opening_);
    openPending_.store(false, std::memory_order_release);
    return OpenNow(root);
}

void MachineRegistry::OpenAtFirstUse(const std::filesystem::path& root)
{
    const std::lock_guard opening(opening_);
    pendingRoot_ = root;
    openPending_.store(true, std::memory_order_release);
}

void MachineRegistry::OpenIfPending() const
{
    if (!openPending_.load(std::memory_order_acquire)) {
        return;
    }
    const std::lock_guard opening(opening_);
    if (!openPending_.load(std::memory_order_relaxed)) {
        return;  // another thread read it, or an Open came first
    }
    // Reading is what a first use of this object does: the same as had it been opened before.
    const std::string problem = const_cast<MachineRegistry*>(this)->OpenNow(pendingRoot_);
    openPending_.store(false, std::memory_order_release);
    if (!problem.empty()) {
        std::fprintf(stderr, "registry: %s\n", problem.c_str());
    }
}

std::string MachineRegistry::OpenNow(const std::filesystem::path& root)
{
    const std::lock_guard writing(writer_);
    const std::lock_guard lock(mutex_);
    Seed(roots_);
    pool_ = std::make_unique<Pool>();
    file_.clear();
    pending_.clear();
    seen_ = FileStamp{};
    checked_ = FileStamp{};
    if (root.empty()) {
        return {};
    }
    file_ = root / kFileName;
    // Under the writers' lock: a file found broken is set aside only while nobody can have
    // replaced it with a good one. Without a lock file (a root not made yet) there is no writer.
    const FileLock writers(file_);
    RegFileBuffer bytes;
    struct stat info = {};
    if (!ReadWhole(file_, &bytes, &info)) {
        return {};  // no file yet: the first change writes it
    }
    RegFileError error;
    if (!LoadFile(bytes, roots_, *pool_, &error)) {
        Seed(roots_);
        pool_ = std::make_unique<Pool>();
        std::error_code ignored;
        std::filesystem::rename(file_, file_.string() + ".bad", ignored);
        return file_.string() + ": " + error.Describe() + " (moved aside to " + kFileName + ".bad)";
    }
    seen_ = StampOf<FileStamp>(info, writers.Generation());
    checked_ = seen_;
    return {};
}

std::string MachineRegistry::OpenFromEnvironment()
{
    const char* root = std::getenv("QUORVEL_ROOT");
    return Open(root != nullptr ? std::filesystem::path(root) : std::filesystem::path());
}

std::filesystem::path MachineRegistry::FilePath() const
{
    OpenIfPending();
    std::lock_guard lock(mutex_);
    return file_;
}

void MachineRegistry::Keep(Change change)
{
    if (file_.empty()) {
        return;
    }
    // A set or deletion replaces what this process kept for the same value: while the file cannot
    // be written (or between deferred writes) a value set again and again is kept once. Those a
    // Flush is writing stay, as it counts them.
    if (change.kind != Change::Kind::MakeKey) {
        const auto same = std::find_if(pending_.begin() + static_cast<std::ptrdiff_t>(inFlight_),
                                       pending_.end(), [&change](const Change& kept) {
                                           return kept.kind != Change::Kind::MakeKey &&
                                                  kept.hive == change.hive &&
                                                  SameName(kept.path, change.path) &&
                                                  SameName(kept.name, change.name);
                                       });
        if (same != pending_.end()) {
            pending_.erase(same);
        }
    }
    pending_.push_back(std::move(change));
}

Result MachineRegistry::Written()
{
    {
        const std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return Result::Ok;  // memory only, or another thread wrote it already
        }
    }
    {
        const std::lock_guard telling(telling_);
        if (deferred_) {
            deferred_();
            return Result::Ok;
        }
    }
    return Flush();
}

void MachineRegistry::DeferWrites(std::function<void()> changed)
{
    const std::lock_guard telling(telling_);
    deferred_ = std::move(changed);
}

bool MachineRegistry::HasUnwrittenChanges() const
{
    OpenIfPending();
    const std::lock_guard lock(mutex_);
    return !pending_.empty();
}

// file_, seen_ and checked_ change only under writer_, which Flush holds throughout: they are read
// here without mutex_. The tree and pending_ are taken under mutex_, and only for as long as the
// merge and the text of the file take, never while the file lock is awaited or the file written.
Result MachineRegistry::Flush()
{
    OpenIfPending();
    const std::lock_guard writing(writer_);
    {
        const std::lock_guard lock(mutex_);
        if (file_.empty() || pending_.empty()) {
            return Result::Ok;
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const FileLock writers(file_);
    if (!writers.Held()) {
        return Result::StoreError;  // kept in pending_: the next write tries again
    }
    struct stat info = {};
    const uint64_t generation = writers.Generation();
    FileStamp now;
    now.generation = generation;
    if (::stat(file_.c_str(), &info) == 0) {
        now = StampOf<FileStamp>(info, generation);
    }
    // A file gone since this process saw it leaves this process's whole tree as the best record.
    Roots merged;
    auto mergedPool = std::make_unique<Pool>();
    bool mergedRead = false;
    if (now.exists && now != seen_) {
        RegFileBuffer bytes;
        RegFileError error;
        Seed(merged);
        if (!ReadWhole(file_, &bytes, &info)) {
            // Another process's values may be in it: kept in pending_ until it reads again.
            return Result::StoreError;
        }
        if (LoadFile(bytes, merged, *mergedPool, &error)) {
            mergedRead = true;
        } else {
            std::filesystem::rename(file_, file_.string() + ".bad", ignored);
            std::fprintf(stderr, "registry: %s: %s (moved aside to %s.bad)\n", file_.c_str(),
                         error.Describe().c_str(), kFileName);
        }
    }
    std::vector<uint8_t> bytes;
    size_t written = 0;
    {
        const std::lock_guard lock(mutex_);
        if (mergedRead) {
            for (const Change& own : pending_) {
                Apply(own, merged);
            }
            // The old tree goes with merged, once the tree's lock is let go.
            roots_[0].swap(merged[0]);
            roots_[1].swap(merged[1]);
            pool_.swap(mergedPool);
        }
        std::vector<RegFileKeyView> keys;
        std::vector<size_t> counts;
        std::vector<RegFileValueView> values;
        for (int hive = 0; hive < 2; ++hive) {
            Collect(*roots_[hive], std::u16string(RegFormat::kHives[hive]), keys, counts, values);
        }
        for (size_t k = 0, first = 0; k < keys.size(); first += counts[k], ++k) {
            keys[k].values = std::span<const RegFileValueView>(values).subspan(first, counts[k]);
        }
        bytes = WriteRegFile(keys);
        written = pending_.size();
        inFlight_ = written;
    }
    if (mergedRead) {
        seen_ = now;  // the tree holds that file now, even if the write below fails
    }
    if (!WriteAtomically(file_, bytes)) {
        const std::lock_guard lock(mutex_);
        inFlight_ = 0;
        return Result::StoreError;
    }
    writers.SetGeneration(generation + 1);
    seen_ = FileStamp{};
    if (::stat(file_.c_str(), &info) == 0) {
        seen_ = StampOf<FileStamp>(info, generation + 1);
    }
    checked_ = seen_;
    const std::lock_guard lock(mutex_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written));
    inFlight_ = 0;
    return Result::Ok;
}

void MachineRegistry::Refresh() const
{
    OpenIfPending();
    const std::unique_lock writing(writer_, std::try_to_lock);
    if (!writing.owns_lock() || file_.empty()) {
        return;
    }
    struct stat info = {};
    FileStamp now;
    if (::stat(file_.c_str(), &info) == 0) {
        now = StampOf<FileStamp>(info, 0);
    }
    if (now.SameFile(checked_)) {
        return;
    }
    checked_ = now;
    // A file removed leaves the tree as it is: the next write makes the file again.
    if (!now.exists || now.SameFile(seen_)) {
        return;
    }
    Roots fresh;
    Seed(fresh);
    auto freshPool = std::make_unique<Pool>();
    RegFileBuffer bytes;
    RegFileError error;
    const uint64_t generation = ReadGeneration(file_);
    // A file that does not read is left to the next write, which sets it aside.
    if (!ReadWhole(file_, &bytes, &info) || !LoadFile(bytes, fresh, *freshPool, &error)) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        for (const Change& own : pending_) {
            Apply(own, fresh);
        }
        // The old tree goes with fresh, once the tree's lock is let go: freeing a large one takes
        // as long as a read.
        roots_[0].swap(fresh[0]);
        roots_[1].swap(fresh[1]);
        pool_.swap(freshPool);
    }
    seen_ = StampOf<FileStamp>(info, generation);
    checked_ = seen_;
}

bool MachineRegistry::KeyExists(Hive hive, std::u16string_view path, View view) const
{
    Refresh();
    std::lock_guard lock(mutex_);
    return ValidPath(path) && Find(hive, ResolvePath(hive, path, view)) != nullptr;
}

Result MachineRegistry::CreateKey(Hive hive, std::u16string_view path, View view, bool* created)
{
    if (!ValidPath(path) || SplitPath(path).empty()) {
        return Result::InvalidName;
    }
    Refresh();
    std::unique_lock lock(mutex_);
    const std::u16string resolved = ResolvePath(hive, path, view);
    const size_t separator = resolved.rfind(u'\\');
    const std::u16string_view name = separator == std::u16string::npos
                                         ? std::u16string_view(resolved)
                                         : std::u16string_view(resolved).substr(separator + 1);
    Key* parent = separator == std::u16string::npos
                      ? roots_[static_cast<int>(hive)].get()
                      : Find(hive, std::u16string_view(resolved).substr(0, separator));
    if (parent == nullptr) {
        return Result::ParentMissing;
    }
    bool made = false;
    Child(*parent, name, &made);
    if (created != nullptr) {
        *created = made;
    }
    if (!made) {
        return Result::Ok;
    }
    Keep(Change{Change::Kind::MakeKey, hive, resolved, {}, {}});
    lock.unlock();
    return Written();
}

Result MachineRegistry::CreateKeyPath(Hive hive, std::u16string_view path, View view)
{
    if (!ValidPath(path)) {
        return Result::InvalidName;
    }
    Refresh();
    std::unique_lock lock(mutex_);
    Key* key = roots_[static_cast<int>(hive)].get();
    bool changed = false;
    const std::u16string resolved = ResolvePath(hive, path, view);
    for (auto part : SplitPath(resolved)) {
        bool made = false;
        key = &Child(*key, part, &made);
        changed = changed || made;
    }
    if (!changed) {
        return Result::Ok;
    }
    Keep(Change{Change::Kind::MakeKey, hive, resolved, {}, {}});
    lock.unlock();
    return Written();
}

template <typename Operation>
Result MachineRegistry::OnKey(Hive hive, std::u16string_view path, View view,
                              std::u16string_view valueName, Operation operation) const
{
    if (!ValidPath(path) || !ValidValueName(valueName)) {
        return Result::InvalidName;
    }
    Refresh();
    std::lock_guard lock(mutex_);
    Key* key = Find(hive, ResolvePath(hive, path, view));
    return key == nullptr ? Result::NotFound : operation(*key);
}

Result MachineRegistry::GetValue(Hive hive, std::u16string_view path, std::u16string_view name,
                                 View view, Value* value) const
{
    return OnKey(hive, path, view, name, [&](Key& key) {
        auto it = key.FindValue(name);
        if (it == key.values.end()) {
            return Result::NotFound;
        }
        it->CopyTo(value);
        return Result::Ok;
    });
}

Result MachineRegistry::SetValue(Hive hive, std::u16string_view path, std::u16string_view name,
                                 const Value& value, View view)
{
    if (value.data.size() > RegFormat::kMaxValueBytes) {
        return Result::TooLarge;  // the file could not hold it
    }
    const Result result = OnKey(hive, path, view, name, [&](Key& key) {
        key.Set(name, value);
        Keep(Change{Change::Kind::Set, hive, ResolvePath(hive, path, view), std::u16string(name),
                    value});
        return Result::Ok;
    });
    return result == Result::Ok ? Written() : result;
}

Result MachineRegistry::DeleteValue(Hive hive, std::u16string_view path, std::u16string_view name,
                                    View view)
{
    const Result result = OnKey(hive, path, view, name, [&](Key& key) {
        auto it = key.FindValue(name);
        if (it == key.values.end()) {
            return Result::NotFound;
        }
        key.values.erase(it);
        Keep(Change{
            Change::Kind::Delete, hive, ResolvePath(hive, path, view), std::u16string(name), {}});
        return Result::Ok;
    });
    return result == Result::Ok ? Written() : result;
}

Result MachineRegistry::EnumerateSubkey(Hive hive, std::u16string_view path, View view,
                                        size_t index, std::u16string* name) const
{
    return OnKey(hive, path, view, u"", [&](Key& key) {
        if (index >= key.subkeys.size()) {
            return Result::NoMoreEntries;
        }
        *name = std::next(key.subkeys.begin(), static_cast<std::ptrdiff_t>(index))->second->name;
        return Result::Ok;
    });
}

Result MachineRegistry::EnumerateValue(Hive hive, std::u16string_view path, View view, size_t index,
                                       std::u16string* name, Value* value) const
{
    return OnKey(hive, path, view, u"", [&](Key& key) {
        if (index >= key.values.size()) {
            return Result::NoMoreEntries;
        }
        name->assign(key.values[index].name);
        key.values[index].CopyTo(value);
        return Result::Ok;
    });
}

uint64_t Testing::FileWrites(const std::filesystem::path& root)
{
    return ReadGeneration(root / kFileName);
}

size_t Testing::UnwrittenChanges(const MachineRegistry& registry)
{
    const std::lock_guard lock(registry.mutex_);
    return registry.pending_.size();
}

uint64_t Testing::FilesRead()
{
    return filesRead.load(std::memory_order_relaxed);
}

}  // namespace Platform::Registry
