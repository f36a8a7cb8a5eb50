#include "Registry/MachineRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <map>
#include <memory_resource>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "RegFileFormat.h"
#include "Registry/RegFile.h"
#include "RegistryTestApi.h"
#include "ValueIndex.h"

namespace Platform::Registry {

namespace {

bool SameName(std::u16string_view a, std::u16string_view b);
// Memory of the trees' kind, for what a large tree holds apart from its blocks.
std::pmr::memory_resource* LargeBlocks();

}  // namespace

namespace {

// A value as the tree keeps it: its name then its bytes in one block, in the tree's memory (read
// from a file) or a block of its own (set since), which goes with it. A tree holds one for every
// value of a file, so they are kept small.
class StoredValue
{
public:
    StoredValue() = default;
    // The name and bytes copied into block, which holds both.
    StoredValue(uint8_t* block, bool owned, std::u16string_view name, uint32_t type,
                std::span<const uint8_t> data)
        : name_(reinterpret_cast<char16_t*>(block)),
          nameLength_(static_cast<uint32_t>(name.size())),
          size_(static_cast<uint32_t>(data.size())),
          type_(type),
          owned_(owned)
    {
        std::copy(name.begin(), name.end(), reinterpret_cast<char16_t*>(block));
        std::copy(data.begin(), data.end(), block + name.size() * sizeof(char16_t));
    }
    StoredValue(StoredValue&& other) noexcept { Take(other); }
    StoredValue& operator=(StoredValue&& other) noexcept
    {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }
    ~StoredValue() { Free(); }

    // Bytes a block needs for that name and data.
    static size_t BlockBytes(std::u16string_view name, size_t data)
    {
        return std::max<size_t>(name.size() * sizeof(char16_t) + data, 1);
    }

    std::u16string_view Name() const { return {name_, nameLength_}; }
    uint32_t Type() const { return type_; }
    std::span<const uint8_t> Data() const
    {
        return {reinterpret_cast<const uint8_t*>(name_ + nameLength_), size_};
    }
    RegFileValueView View() const { return {Name(), type_, Data()}; }
    void CopyTo(Value* value) const
    {
        const auto data = Data();
        value->type = type_;
        value->data.assign(data.begin(), data.end());
    }

private:
    void Take(StoredValue& other)
    {
        name_ = other.name_;
        nameLength_ = other.nameLength_;
        size_ = other.size_;
        type_ = other.type_;
        owned_ = other.owned_;
        other.owned_ = false;
    }
    void Free()
    {
        if (owned_) {
            delete[] reinterpret_cast<uint8_t*>(name_);
            owned_ = false;
        }
    }

    char16_t* name_ = nullptr;
    uint32_t nameLength_ = 0;  // names are at most 16,383 units, values at most 1 MiB
    uint32_t size_ = 0;
    uint32_t type_ = kRegNone;
    bool owned_ = false;
};

StoredValue Owned(std::u16string_view name, const Value& value)
{
    auto* block = new uint8_t[StoredValue::BlockBytes(name, value.data.size())];
    return StoredValue(block, true, name, value.type, value.data);
}

// What lookups of values' names cost, told to the test API when they are done.
struct LookupWork
{
    uint64_t compared = 0;  // names compared with the one looked for
    uint64_t probes = 0;    // index slots passed over
};

std::atomic<uint64_t> indexProbes{0};       // for the test API
std::atomic<uint64_t> valueComparisons{0};  // for the test API

void Tell(const LookupWork& work)
{
    if (work.probes != 0) {
        indexProbes.fetch_add(work.probes, std::memory_order_relaxed);
    }
    if (work.compared != 0) {
        valueComparisons.fetch_add(work.compared, std::memory_order_relaxed);
    }
}

}  // namespace

// Keys are never deleted one by one: a key, its entry in its parent's index, its names, its list
// of values and the values read from a file live in the tree's memory, given out in order and
// freed with the tree. A file of a hundred thousand keys costs a few dozen blocks, not half a
// million, and its tree goes in as many frees. Only values set since have blocks of their own.
struct MachineRegistry::Key
{
    explicit Key(std::pmr::memory_resource* memory) : subkeys(memory), values(memory) {}

    std::u16string_view name;                                       // in the tree's memory
    std::pmr::map<std::u16string_view, Key*, std::less<>> subkeys;  // by folded name
    std::pmr::vector<StoredValue> values;                           // in the order first set
    std::unique_ptr<ValueIndex> index;  // of a key of many values, from its first lookup on
    Key* made = nullptr;  // the key made before this one in its tree: each is ended with it

    // The value of that name, or null. When the key has an index, *hash is the name's, for the
    // Append of a value not found.
    StoredValue* FindValue(std::u16string_view valueName, LookupWork& work,
                           uint32_t* hash = nullptr)
    {
        if (values.size() < ValueIndex::kFrom) {
            for (StoredValue& entry : values) {
                ++work.compared;
                if (SameName(entry.Name(), valueName)) {
                    return &entry;
                }
            }
            return nullptr;
        }
        if (index == nullptr) {
            index = std::make_unique<ValueIndex>(LargeBlocks());
            index->Build(values.size(), [this](size_t i) { return values[i].Name(); });
        }
        const uint32_t named = ValueIndex::Hash(valueName);
        if (hash != nullptr) {
            *hash = named;
        }
        const size_t at = index->Find(
            named,
            [&](size_t i) {
                ++work.compared;
                return SameName(values[i].Name(), valueName);
            },
            &work.probes);
        return at == ValueIndex::kNone ? nullptr : &values[at];
    }
    // A value of a name FindValue did not find; hash as FindValue gave it.
    void Append(StoredValue value, uint32_t hash)
    {
        values.push_back(std::move(value));
        if (index != nullptr) {
            index->Add(hash, values.size() - 1);
        }
    }
    void Erase(StoredValue* value)
    {
        values.erase(values.begin() + (value - values.data()));
        index.reset();  // the positions after it moved: made again at the next lookup
    }
    // Sets or adds the value, in a block of its own.
    void Set(std::u16string_view valueName, const Value& value, LookupWork& work)
    {
        uint32_t hash = 0;
        StoredValue* found = FindValue(valueName, work, &hash);
        if (found == nullptr) {
            Append(Owned(valueName, value), hash);
        } else {
            *found =
                Owned(found->Name(), value);  // the name as first written: a set keeps its case
        }
    }
};

namespace {

// Blocks of the trees' memory. A large tree is read into memory it touches for the first time,
// page by page: its large blocks ask for huge pages where the kernel gives them, so that a large
// file costs a fault per 2 MiB of tree rather than one per 4 KiB.
class TreeBlocks final : public std::pmr::memory_resource
{
    static constexpr size_t kHugePage = size_t{2} << 20;

    static size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

    // Large blocks come from the heap like the rest (leak checkers see into them), aligned to a
    // huge page and as long as whole ones.
    void* do_allocate(size_t bytes, size_t alignment) override
    {
        if (bytes < kHugePage || alignment > kHugePage) {
            return ::operator new(bytes, std::align_val_t(alignment));
        }
        void* block = ::operator new(Rounded(bytes), std::align_val_t(kHugePage));
        ::madvise(block, Rounded(bytes), MADV_HUGEPAGE);
        return block;
    }

    void do_deallocate(void* block, size_t bytes, size_t alignment) override
    {
        if (bytes < kHugePage || alignment > kHugePage) {
            ::operator delete(block, std::align_val_t(alignment));
            return;
        }
        ::operator delete(block, std::align_val_t(kHugePage));
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override
    {
        return this == &other;
    }
};

// Never destroyed, as a registry of static storage may outlive any other object; made in static
// storage, not on the heap, so a library unloaded with its copy of this leaves nothing behind.
TreeBlocks& Blocks()
{
    alignas(TreeBlocks) static unsigned char storage[sizeof(TreeBlocks)];
    static TreeBlocks* blocks = new (storage) TreeBlocks();
    return *blocks;
}

std::pmr::memory_resource* LargeBlocks()
{
    return &Blocks();
}

}  // namespace

struct MachineRegistry::Tree
{
    // The first block holds a small registry; blocks then grow with the tree.
    static constexpr size_t kFirstBlockBytes = size_t{64} << 10;

    // A tree read from a file takes about as much memory as the file: its first block is that
    // large, so that a large file's tree is not read into a run of doubling blocks.
    explicit Tree(size_t fileBytes)
        : memory(std::clamp(fileBytes, kFirstBlockBytes, RegFormat::kMaxFileBytes), &Blocks())
    {
        roots[0] = NewKey({});
        roots[1] = NewKey({});
    }
    ~Tree()
    {
        for (Key* key = lastMade; key != nullptr;) {
            Key* before = key->made;
            key->~Key();
            key = before;
        }
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // Room for bytes, aligned for 16-bit units.
    uint8_t* Take(size_t bytes) { return static_cast<uint8_t*>(memory.allocate(bytes, 2)); }

    std::u16string_view Copy(std::u16string_view text)
    {
        auto* units = reinterpret_cast<char16_t*>(Take(text.size() * sizeof(char16_t)));
        std::copy(text.begin(), text.end(), units);
        return {units, text.size()};
    }

    Key* NewKey(std::u16string_view name)
    {
        void* place = memory.allocate(sizeof(Key), alignof(Key));
        Key* key = new (place) Key(&memory);
        key->name = Copy(name);
        key->made = lastMade;
        lastMade = key;
        ++keysMade;
        return key;
    }

    StoredValue Pooled(std::u16string_view name, uint32_t type, std::span<const uint8_t> data)
    {
        return StoredValue(Take(StoredValue::BlockBytes(name, data.size())), false, name, type,
                           data);
    }

    std::pmr::monotonic_buffer_resource memory;
    Key* roots[2] = {};
    Key* lastMade = nullptr;
    uint64_t keysMade = 0;
    const uint64_t serial = NextSerial();  // no two trees of a process share one

private:
    static uint64_t NextSerial()
    {
        static std::atomic<uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
};

// Where the last enumeration of a key's subkeys stood: enumerating them one index after another
// walks the key's index once, not once per subkey. Valid while the tree and its keys are as they
// were (a key made anywhere may have joined this one's subkeys).
struct MachineRegistry::SubkeyPlace
{
    const Key* key = nullptr;
    uint64_t tree = 0;
    uint64_t keysMade = 0;
    size_t index = 0;
    std::pmr::map<std::u16string_view, Key*, std::less<>>::const_iterator at;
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
MachineRegistry::Key& Child(MachineRegistry::Tree& tree, MachineRegistry::Key& parent,
                            std::u16string_view name, bool* created = nullptr)
{
    // Key names are at most 255 units: folded on the stack.
    char16_t folding[RegFormat::kMaxKeyNameChars];
    std::u16string longer;
    std::u16string_view folded;
    if (name.size() <= std::size(folding)) {
        std::transform(name.begin(), name.end(), folding, FoldChar);
        folded = std::u16string_view(folding, name.size());
    } else {
        longer = FoldName(name);
        folded = longer;
    }
    auto& subkeys = parent.subkeys;
    auto it = subkeys.end();
    // Files list subkeys in folded order: a new last one goes at the end without a search.
    if (subkeys.empty() || std::prev(it)->first < folded) {
        it = subkeys.end();
    } else {
        it = subkeys.lower_bound(folded);
        if (it != subkeys.end() && it->first == folded) {
            if (created != nullptr) {
                *created = false;
            }
            return *it->second;
        }
    }
    MachineRegistry::Key* child = tree.NewKey(name);
    subkeys.emplace_hint(it, tree.Copy(folded), child);
    if (created != nullptr) {
        *created = true;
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

// A key the file could not hold is not made: a file is refused past that depth.
bool WithinDepth(std::u16string_view resolvedPath)
{
    return SplitPath(resolvedPath).size() <= RegFormat::kMaxKeyDepth;
}

bool ValidPath(std::u16string_view path)
{
    const auto parts = SplitPath(path);
    return std::all_of(parts.begin(), parts.end(), ValidKeyName);
}

// A key and the keys under it, in the order of the file; path is the key's, and is as it was when
// the walk returns. Keys are at most as deep as the file lets them be, so the walk's depth is too.
void WriteKey(const MachineRegistry::Key& key, std::u16string& path, RegFileTextWriter& writer)
{
    writer.Key(path);
    for (const StoredValue& value : key.values) {
        writer.Value(value.View());
    }
    const size_t length = path.size();
    for (const auto& [folded, child] : key.subkeys) {
        path.append(1, u'\\').append(child->name);
        WriteKey(*child, path, writer);
        path.resize(length);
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
// Answers 0, or the errno of the step that failed.
int WriteAtomically(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    int failed = WriteAll(fd, bytes) && ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    if (failed == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        failed = errno;
    }
    if (failed != 0) {
        ::unlink(temporary.c_str());
        return failed;
    }
    const int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

// Where the lock file keeps its counts. A lock file of one count (no resets) reads as none.
constexpr off_t kGenerationAt = 0;
constexpr off_t kResetsAt = sizeof(uint64_t);

// Held while the file is read for a merge and written: writers of other processes wait. The lock
// file also counts the writes, so a rewrite that happens to keep the file's size, time and inode
// is still seen, and apart from them the files set aside: a process that finds the count changed
// knows the file it merges with no longer holds what it wrote before.
class FileLock
{
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        fd_ = ::open((file.string() + kLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            error_ = errno;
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
    int Error() const { return error_; }  // errno of a lock not held

    uint64_t Generation() const { return Count(kGenerationAt); }
    void SetGeneration(uint64_t generation) const { SetCount(kGenerationAt, generation); }
    uint64_t Resets() const { return Count(kResetsAt); }
    // A file set aside, counted before any other process can write again.
    uint64_t CountReset() const
    {
        const uint64_t resets = Resets() + 1;
        SetCount(kResetsAt, resets);
        return resets;
    }

private:
    uint64_t Count(off_t at) const
    {
        uint64_t count = 0;
        if (fd_ < 0 || ::pread(fd_, &count, sizeof count, at) != sizeof count) {
            return 0;
        }
        return count;
    }
    void SetCount(off_t at, uint64_t count) const
    {
        if (fd_ >= 0) {
            [[maybe_unused]] const ssize_t ignored = ::pwrite(fd_, &count, sizeof count, at);
        }
    }

    int fd_ = -1;
    int error_ = 0;
};

// The lock file's counts without taking the writers' lock: a count read just before a writer bumps
// it only costs the next write one needless merge.
struct Counts
{
    uint64_t generation = 0;
    uint64_t resets = 0;
};

Counts ReadCounts(const std::filesystem::path& file)
{
    uint64_t counts[2] = {};
    const int fd = ::open((file.string() + kLockSuffix).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::pread(fd, counts, sizeof counts, 0);
        if (n < static_cast<ssize_t>(sizeof counts[0])) {
            counts[0] = 0;
        }
        if (n < static_cast<ssize_t>(sizeof counts)) {
            counts[1] = 0;
        }
        ::close(fd);
    }
    return {counts[0], counts[1]};
}

uint64_t ReadGeneration(const std::filesystem::path& file)
{
    return ReadCounts(file).generation;
}

std::atomic<uint64_t> filesRead{0};  // for the test API

// The file, given to the reader a window at a time: a large file costs no buffer of its size.
class FileSource final : public RegFileSource
{
public:
    explicit FileSource(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ >= 0 && ::fstat(fd_, &info_) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) {
            filesRead.fetch_add(1, std::memory_order_relaxed);
        }
    }
    ~FileSource()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    bool Opened() const { return fd_ >= 0; }
    // A read that failed: a part of the file is no file to judge or merge.
    bool Failed() const { return failed_; }
    const struct stat& Info() const { return info_; }

    std::optional<size_t> Size() const override
    {
        return info_.st_size >= 0 ? std::optional<size_t>(static_cast<size_t>(info_.st_size))
                                  : std::nullopt;
    }
    ptrdiff_t Read(char* into, size_t bytes) override
    {
        for (;;) {
            const ssize_t n = ::read(fd_, into, bytes);
            if (n >= 0) {
                return n;
            }
            if (errno != EINTR) {
                failed_ = true;
                return -1;
            }
        }
    }

private:
    int fd_ = -1;
    struct stat info_ = {};
    bool failed_ = false;
};

std::atomic<uint64_t> enumerationSteps{0};  // for the test API

// Keys of a file into a tree as the reader gives them, their values moved in. Files list a key's
// subkeys after it, so the keys met on the way to the last key are kept and a key under one of
// them starts there. A key's values are matched by folded name; through an index once there are
// many, so a key of many values loads in time linear in them.
class TreeLoader final : public RegFileSink
{
public:
    explicit TreeLoader(MachineRegistry::Tree& tree) : tree_(tree) {}
    ~TreeLoader() { Tell(work_); }
    TreeLoader(const TreeLoader&) = delete;
    TreeLoader& operator=(const TreeLoader&) = delete;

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
            key = tree_.roots[hiveName == RegFormat::kHives[0] ? 0 : 1];
            at = separator == std::u16string_view::npos ? path.size() : separator;
            trail_.emplace_back(at, key);
        } else {
            at = trail_.back().first;
            key = trail_.back().second;
        }
        while (at < path.size()) {
            const size_t start = at + 1;  // past the separator
            const size_t end = std::min(path.find(u'\\', start), path.size());
            key = &Child(tree_, *key, path.substr(start, end - start));
            at = end;
            trail_.emplace_back(at, key);
        }
        previous_.assign(path);  // the reader's window moves on
        key_ = key;
    }

    void TakeValue(std::u16string_view name, uint32_t type, std::span<const uint8_t> data) override
    {
        uint32_t hash = 0;
        if (StoredValue* found = key_->FindValue(name, work_, &hash)) {
            // A value the file gives again: the last one counts, under the name first given.
            *found = tree_.Pooled(found->Name(), type, data);
            return;
        }
        if (key_->values.capacity() == 0) {
            key_->values.reserve(4);  // keys mostly hold a few values: one allocation, not three
        }
        key_->Append(tree_.Pooled(name, type, data), hash);
    }

private:
    MachineRegistry::Tree& tree_;
    std::u16string previous_;
    std::vector<std::pair<size_t, MachineRegistry::Key*>> trail_;  // end of each part in previous_
    MachineRegistry::Key* key_ = nullptr;
    LookupWork work_;
};

// The file read into roots; false when it is not a valid file (roots then hold part of it).
// How a file went into a tree.
enum class Load
{
    Done,
    Invalid,     // error says why
    Unreadable,  // the file could not be read: what was read is no file to judge or merge
    TooLarge,    // larger than the reader takes: maybe sound, neither set aside nor replaced
};

// The file read into tree (which then holds part of it unless it was Done).
Load LoadFile(FileSource& file, MachineRegistry::Tree& tree, RegFileError* error)
{
    TreeLoader loader(tree);
    if (ReadRegFile(file, loader, error)) {
        return Load::Done;
    }
    if (file.Failed()) {
        return Load::Unreadable;
    }
    return error->tooLarge ? Load::TooLarge : Load::Invalid;
}

// Whether a file of that modification time may still be written again with the same time: file
// systems keep times to a grain of a clock tick, and some to two seconds.
template <typename Stamp>
bool WithinTimeGrain(const Stamp& stamp)
{
    constexpr int64_t kGrainNs = 2'000'000'000;
    struct timespec clock = {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const int64_t now = static_cast<int64_t>(clock.tv_sec) * 1'000'000'000 + clock.tv_nsec;
    return stamp.exists && now - stamp.modifiedNs < kGrainNs;
}

template <typename Stamp>
Stamp StampOf(const struct stat& info, uint64_t generation, uint64_t resets)
{
    return Stamp{true,
                 static_cast<uint64_t>(info.st_dev),
                 static_cast<uint64_t>(info.st_ino),
                 static_cast<uint64_t>(info.st_size),
                 static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                 generation,
                 resets};
}

// The subkey of that name, or null.
MachineRegistry::Key* Subkey(const MachineRegistry::Key& parent, std::u16string_view name)
{
    char16_t folding[RegFormat::kMaxKeyNameChars];
    if (name.size() > std::size(folding)) {
        return nullptr;  // no key has so long a name
    }
    std::transform(name.begin(), name.end(), folding, FoldChar);
    const auto it = parent.subkeys.find(std::u16string_view(folding, name.size()));
    return it == parent.subkeys.end() ? nullptr : it->second;
}

MachineRegistry::Key* FindIn(MachineRegistry::Key* key, std::u16string_view resolvedPath)
{
    for (std::u16string_view part : SplitPath(resolvedPath)) {
        key = Subkey(*key, part);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

// What from holds and into lacks, added to into: keys, and values of names into does not hold.
// Keys are at most as deep as a file lets them be, so the walk's depth is too.
void AddMissing(const MachineRegistry::Key& from, MachineRegistry::Key& into,
                MachineRegistry::Tree& tree)
{
    LookupWork work;
    for (const StoredValue& value : from.values) {
        uint32_t hash = 0;
        if (into.FindValue(value.Name(), work, &hash) == nullptr) {
            into.Append(tree.Pooled(value.Name(), value.Type(), value.Data()), hash);
        }
    }
    Tell(work);
    for (const auto& [folded, child] : from.subkeys) {
        AddMissing(*child, Child(tree, into, child->name), tree);
    }
}

void AddMissing(const MachineRegistry::Tree& from, MachineRegistry::Tree& into)
{
    for (int hive = 0; hive < 2; ++hive) {
        AddMissing(*from.roots[hive], *into.roots[hive], into);
    }
}

void Apply(const MachineRegistry::Change& change, MachineRegistry::Tree& tree)
{
    using Kind = MachineRegistry::Change::Kind;
    MachineRegistry::Key* key = tree.roots[static_cast<int>(change.hive)];
    if (change.kind == Kind::Delete) {
        key = FindIn(key, change.path);
        if (key != nullptr) {
            LookupWork work;
            if (StoredValue* value = key->FindValue(change.name, work)) {
                key->Erase(value);
            }
            Tell(work);
        }
        return;
    }
    for (auto part : SplitPath(change.path)) {
        key = &Child(tree, *key, part);
    }
    if (change.kind == Kind::Set) {
        LookupWork work;
        key->Set(change.name, change.value, work);
        Tell(work);
    }
}

}  // namespace

MachineRegistry::MachineRegistry() : tree_(NewTree()), subkeyPlace_(std::make_unique<SubkeyPlace>())
{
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
    return FindIn(tree_->roots[static_cast<int>(hive)], resolvedPath);
}

std::unique_ptr<MachineRegistry::Tree> MachineRegistry::NewTree(size_t fileBytes)
{
    auto tree = std::make_unique<Tree>(fileBytes);
    static const std::u16string_view kMachineKeys[] = {
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture",
        u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render",
        u"SOFTWARE\\Wow6432Node",
        u"SYSTEM\\CurrentControlSet\\Control\\MediaCategories",
        u"SYSTEM\\CurrentControlSet\\Services",
    };
    for (auto path : kMachineKeys) {
        Key* key = tree->roots[0];
        for (auto part : SplitPath(path)) {
            key = &Child(*tree, *key, part);
        }
    }
    Child(*tree, *tree->roots[1], u"Software");
    return tree;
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
    tree_ = NewTree();
    file_.clear();
    pending_.clear();
    rewriteDue_ = false;
    toldTooLarge_ = false;
    seen_ = FileStamp{};
    checked_ = FileStamp{};
    if (root.empty()) {
        return {};
    }
    file_ = root / kFileName;
    // Under the writers' lock: a file found broken is set aside only while nobody can have
    // replaced it with a good one. Without a lock file (a root not made yet) there is no writer.
    const FileLock writers(file_);
    seen_.resets = writers.Resets();
    FileSource source(file_);
    if (!source.Opened()) {
        return {};  // no file yet: the first change writes it
    }
    tree_ = NewTree(source.Size().value_or(0));
    RegFileError error;
    const Load load = LoadFile(source, *tree_, &error);
    if (load != Load::Done) {
        tree_ = NewTree();
    }
    if (load == Load::Unreadable) {
        return {};  // as if there were none: a write merges it when it reads again
    }
    if (load == Load::TooLarge) {
        toldTooLarge_ = true;  // by the text returned
        return file_.string() + ": " + error.Describe() +
               " (left as it is: changes are kept in memory, not written over it)";
    }
    if (load == Load::Invalid) {
        std::error_code ignored;
        std::filesystem::rename(file_, file_.string() + ".bad", ignored);
        seen_.resets = writers.CountReset();
        return file_.string() + ": " + error.Describe() + " (moved aside to " + kFileName + ".bad)";
    }
    seen_ = StampOf<FileStamp>(source.Info(), writers.Generation(), writers.Resets());
    checked_ = seen_;
    checkedInGrain_ = WithinTimeGrain(seen_);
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
        if (pending_.empty() && !rewriteDue_) {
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
    return !pending_.empty() || rewriteDue_;
}

// file_, seen_ and checked_ change only under writer_, which Flush holds throughout: they are read
// here without mutex_. The tree and pending_ are taken under mutex_, and only for as long as the
// merge and the text of the file take, never while the file lock is awaited or the file written.
Result MachineRegistry::Flush(std::string* why)
{
    const auto failed = [why](std::string text, int error) {
        if (why != nullptr) {
            *why = error != 0 ? text + ": " + std::generic_category().message(error) : text;
        }
        return Result::StoreError;
    };
    // A write refused for the file's size stays refused until the file or the tree shrinks: said
    // once, not at every change. A caller that asks why tells it itself.
    const auto refused = [this, &failed, why](std::string text) {
        if (why == nullptr && !toldTooLarge_) {
            std::fprintf(stderr, "registry: %s\n", text.c_str());
        }
        toldTooLarge_ = true;
        return failed(std::move(text), 0);
    };
    OpenIfPending();
    const std::lock_guard writing(writer_);
    {
        const std::lock_guard lock(mutex_);
        if (file_.empty() || (pending_.empty() && !rewriteDue_)) {
            return Result::Ok;
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    const FileLock writers(file_);
    if (!writers.Held()) {
        // Kept in pending_: the next write tries again.
        return failed(std::string(kFileName) + kLockSuffix, writers.Error());
    }
    struct stat info = {};
    const uint64_t generation = writers.Generation();
    FileStamp now;
    now.generation = generation;
    now.resets = writers.Resets();
    if (::stat(file_.c_str(), &info) == 0) {
        now = StampOf<FileStamp>(info, generation, now.resets);
    }
    // A file gone since this process saw it leaves this process's whole tree as the best record.
    std::unique_ptr<Tree> merged;
    bool mergedRead = false;
    if (now.exists && now != seen_) {
        RegFileError error;
        FileSource source(file_);
        merged = NewTree(source.Size().value_or(0));
        const Load load = source.Opened() ? LoadFile(source, *merged, &error) : Load::Unreadable;
        if (load == Load::Unreadable) {
            // Another process's values may be in it: kept in pending_ until it reads again.
            return failed(std::string(kFileName) +
                              " could not be read to take in what another "
                              "process wrote",
                          0);
        }
        if (load == Load::TooLarge) {
            return refused(file_.string() + ": " + error.Describe() +
                           " (left as it is: changes are kept in memory, not written over it)");
        }
        if (load == Load::Done) {
            mergedRead = true;
        } else {
            std::filesystem::rename(file_, file_.string() + ".bad", ignored);
            now.resets = writers.CountReset();
            std::fprintf(stderr, "registry: %s: %s (moved aside to %s.bad)\n", file_.c_str(),
                         error.Describe().c_str(), kFileName);
        }
    }
    size_t written = 0;
    {
        const std::lock_guard lock(mutex_);
        if (mergedRead) {
            // A file set aside since this process last read or wrote lacks what it wrote before:
            // its whole tree goes back in, under what the file holds now.
            if (now.resets != seen_.resets || rewriteDue_) {
                AddMissing(*tree_, *merged);
                rewriteDue_ = true;
            }
            for (const Change& own : pending_) {
                Apply(own, *merged);
            }
            // The old tree goes with merged, once the tree's lock is let go.
            tree_.swap(merged);
        }
        RegFileTextWriter writer(text_);
        std::u16string path;
        for (int hive = 0; hive < 2; ++hive) {
            path.assign(RegFormat::kHives[hive]);
            WriteKey(*tree_->roots[hive], path, writer);
        }
        writer.End();
        written = pending_.size();
        inFlight_ = written;
    }
    if (mergedRead) {
        seen_ = now;  // the tree holds that file now, even if the write below fails
    }
    const auto unwritten = [this] {
        const std::lock_guard lock(mutex_);
        inFlight_ = 0;
    };
    if (const size_t largest = RegFormat::LargestUtf16File(); text_.size() > largest) {
        // No file its reader would refuse: the file stays as it is, the changes in memory. The
        // text names no size of its own, so a writer that tells each cause once tells it once.
        unwritten();
        return refused(file_.string() + ": not written: its text would take more than the " +
                       std::to_string(largest) +
                       " bytes the registry reads (changes are kept in memory)");
    }
    if (const int error = WriteAtomically(file_, text_); error != 0) {
        unwritten();
        return failed(kFileName, error);
    }
    writers.SetGeneration(generation + 1);
    seen_ = FileStamp{};
    seen_.resets = now.resets;
    if (::stat(file_.c_str(), &info) == 0) {
        seen_ = StampOf<FileStamp>(info, generation + 1, now.resets);
    }
    checked_ = seen_;
    checkedInGrain_ = WithinTimeGrain(seen_);
    toldTooLarge_ = false;
    const std::lock_guard lock(mutex_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written));
    inFlight_ = 0;
    rewriteDue_ = false;
    return Result::Ok;
}

void MachineRegistry::Refresh(bool always) const
{
    OpenIfPending();
    std::unique_lock writing(writer_, std::try_to_lock);
    if (!writing.owns_lock() || file_.empty()) {
        return;
    }
    struct stat info = {};
    FileStamp now;
    if (::stat(file_.c_str(), &info) == 0) {
        now = StampOf<FileStamp>(info, 0, 0);
    }
    if (always) {
        checked_ = now;
        checkedInGrain_ = WithinTimeGrain(now);
        if (!now.exists) {
            return;
        }
    } else if (now.SameFile(checked_)) {
        // A look taken within the grain of file times of the file's last write: another write
        // in the same grain, of the same size into an inode number used again, keeps the whole
        // stamp, and only the writers' count tells.
        if (!checkedInGrain_) {
            return;
        }
        checkedInGrain_ = WithinTimeGrain(now);
        if (!now.exists || !now.SameFile(seen_) || ReadGeneration(file_) == seen_.generation) {
            return;
        }
    } else {
        checked_ = now;
        checkedInGrain_ = WithinTimeGrain(now);
        // A file removed leaves the tree as it is: the next write makes the file again.
        if (!now.exists || now.SameFile(seen_)) {
            return;
        }
    }
    RegFileError error;
    const Counts counts = ReadCounts(file_);
    FileSource source(file_);
    auto fresh = NewTree(source.Size().value_or(0));
    // A file that does not read is left to the next write, which sets it aside.
    if (!source.Opened() || LoadFile(source, *fresh, &error) != Load::Done) {
        return;
    }
    bool rewrite = false;
    {
        const std::lock_guard lock(mutex_);
        // Another process set a file aside since this one last read or wrote: the file lacks what
        // this process wrote before, which it keeps, and writes back.
        if (counts.resets != seen_.resets || rewriteDue_) {
            AddMissing(*tree_, *fresh);
            rewrite = !rewriteDue_;
            rewriteDue_ = true;
        }
        for (const Change& own : pending_) {
            Apply(own, *fresh);
        }
        // The old tree goes with fresh, once the tree's lock is let go: freeing a large one takes
        // longer than a lookup should wait.
        tree_.swap(fresh);
    }
    seen_ = StampOf<FileStamp>(source.Info(), counts.generation, counts.resets);
    checked_ = seen_;
    checkedInGrain_ = WithinTimeGrain(seen_);
    if (rewrite) {
        writing.unlock();
        // A read that learns of it writes, as a change would; the tree is this process's own.
        const_cast<MachineRegistry*>(this)->Written();
    }
}

bool MachineRegistry::CheckForReset()
{
    OpenIfPending();
    {
        std::unique_lock writing(writer_, std::try_to_lock);
        if (!writing.owns_lock() || file_.empty() || ReadCounts(file_).resets == seen_.resets) {
            return false;
        }
        struct stat info = {};
        if (::stat(file_.c_str(), &info) == 0) {
            writing.unlock();
            Refresh(true);  // tells the writer itself
            return true;
        }
        // Set aside and not written again yet: this process's tree is the best record there is.
        const std::lock_guard lock(mutex_);
        if (rewriteDue_) {
            return true;  // told already
        }
        rewriteDue_ = true;
    }
    Written();
    return true;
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
    if (!WithinDepth(resolved)) {
        return Result::InvalidName;
    }
    const size_t separator = resolved.rfind(u'\\');
    const std::u16string_view name = separator == std::u16string::npos
                                         ? std::u16string_view(resolved)
                                         : std::u16string_view(resolved).substr(separator + 1);
    Key* parent = separator == std::u16string::npos
                      ? tree_->roots[static_cast<int>(hive)]
                      : Find(hive, std::u16string_view(resolved).substr(0, separator));
    if (parent == nullptr) {
        return Result::ParentMissing;
    }
    bool made = false;
    Child(*tree_, *parent, name, &made);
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
    Key* key = tree_->roots[static_cast<int>(hive)];
    bool changed = false;
    const std::u16string resolved = ResolvePath(hive, path, view);
    if (!WithinDepth(resolved)) {
        return Result::InvalidName;
    }
    for (auto part : SplitPath(resolved)) {
        bool made = false;
        key = &Child(*tree_, *key, part, &made);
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
        LookupWork work;
        const StoredValue* found = key.FindValue(name, work);
        Tell(work);
        if (found == nullptr) {
            return Result::NotFound;
        }
        found->CopyTo(value);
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
        LookupWork work;
        key.Set(name, value, work);
        Tell(work);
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
        LookupWork work;
        StoredValue* found = key.FindValue(name, work);
        Tell(work);
        if (found == nullptr) {
            return Result::NotFound;
        }
        key.Erase(found);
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
        SubkeyPlace& place = *subkeyPlace_;
        auto at = key.subkeys.cbegin();
        size_t atIndex = 0;
        if (place.key == &key && place.tree == tree_->serial && place.keysMade == tree_->keysMade &&
            place.index <= index) {
            at = place.at;
            atIndex = place.index;
        }
        enumerationSteps.fetch_add(index - atIndex, std::memory_order_relaxed);
        at = std::next(at, static_cast<std::ptrdiff_t>(index - atIndex));
        place = SubkeyPlace{&key, tree_->serial, tree_->keysMade, index, at};
        name->assign(at->second->name);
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
        name->assign(key.values[index].Name());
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

uint64_t Testing::ValueIndexProbes()
{
    return indexProbes.load(std::memory_order_relaxed);
}

uint64_t Testing::ValueNameComparisons()
{
    return valueComparisons.load(std::memory_order_relaxed);
}

uint64_t Testing::SubkeyEnumerationSteps()
{
    return enumerationSteps.load(std::memory_order_relaxed);
}

}  // namespace Platform::Registry
