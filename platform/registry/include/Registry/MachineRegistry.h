// The machine's one registry, shared by the kernel layer (the driver's Zw*/Rtl* routines) and the
// Win32 layer (the panel's Reg* functions). Key and value names are compared without regard to
// case; values keep their type and bytes. Every change is written at once (or, when deferred, at
// the next Flush) to Registry.reg under the machine root folder, through a temporary file and a
// rename, so a crash leaves either the old file or the new one. Thread-safe.
//
// Several processes share the file (the host and the panel). A change is written under an
// exclusive lock on Registry.reg.lock: when another process wrote since this one last read or
// wrote the file, the file is read again and only this process's own changes and deletions are
// applied to it, so each keeps the other's values. A change costs a write of the whole file; the
// file is parsed again only when another process wrote it in between. A read first looks at the
// file's stamp (one stat) and takes in what another process wrote since.
//
// A process that finds the file broken sets it aside and starts again from its own keys. The lock
// file counts those resets: every other process that learns of one (at its next read or write)
// keeps its whole tree under what the file then holds and writes it back, not only its changes,
// so no process's keys go with a file another one set aside. A file larger than the reader takes
// is neither set aside nor written over, and no write makes one: such a write is refused, its
// changes kept in memory.
//
// Waiting for another process's lock never holds up this process's readers: the lock is taken
// outside the lock of the tree. A process that changes values often (the host) defers the writes
// and has a writer of its own call Flush now and then: the changes are then written together.
//
// Paths are key names separated by '\', relative to the hive; "" is the hive itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Registry/RegistryTypes.h"

namespace Platform::Registry {

class MachineRegistry;

namespace Testing {
size_t UnwrittenChanges(const MachineRegistry& registry);
}

class MachineRegistry
{
public:
    // The process's registry: that of $QUORVEL_ROOT (memory only when it is not set), read at its
    // first use (OpenAtFirstUse).
    static MachineRegistry& Instance();

    // Forgets everything and serves the registry stored under root (the file is created at the
    // first change). An empty root keeps the registry in memory only. A file that cannot be read
    // is moved aside to Registry.reg.bad, the registry starts from the machine's basic keys, and
    // the returned text says why; an empty text means the file was loaded (or there was none).
    // A file too large to read is left where it is (and said): changes then answer StoreError.
    std::string Open(const std::filesystem::path& root);
    // Open($QUORVEL_ROOT), or memory only when it is not set.
    std::string OpenFromEnvironment();
    // Serves root as Open does, but reads its file only at the first use that needs it, telling a
    // file set aside on stderr: an Open before then replaces it without a read (a large file
    // costs as much to read as a start of the program).
    void OpenAtFirstUse(const std::filesystem::path& root);
    std::filesystem::path FilePath() const;  // empty when in memory only

    bool KeyExists(Hive hive, std::u16string_view path, View view = View::Native) const;
    // Creates the last component only; created (may be null) tells whether it was new.
    Result CreateKey(Hive hive, std::u16string_view path, View view, bool* created);
    // Creates every missing component.
    Result CreateKeyPath(Hive hive, std::u16string_view path, View view = View::Native);

    Result GetValue(Hive hive, std::u16string_view path, std::u16string_view name, View view,
                    Value* value) const;
    Result SetValue(Hive hive, std::u16string_view path, std::u16string_view name,
                    const Value& value, View view = View::Native);
    Result DeleteValue(Hive hive, std::u16string_view path, std::u16string_view name,
                       View view = View::Native);

    // Subkeys in the order of their folded names; values in the order they were first set.
    Result EnumerateSubkey(Hive hive, std::u16string_view path, View view, size_t index,
                           std::u16string* name) const;
    Result EnumerateValue(Hive hive, std::u16string_view path, View view, size_t index,
                          std::u16string* name, Value* value) const;

    // From now on a change is made in memory and kept for Flush, and changed is called after each,
    // under no lock of the tree (it may read the registry, not change it). An empty changed writes
    // each change at once again (the default); what is kept stays kept until a Flush. Returns once
    // no call of the changed it replaces is under way, so its owner may then go.
    void DeferWrites(std::function<void()> changed);
    // Writes the changes kept so far with the locked merge; Ok at once when there are none. A
    // failed write keeps them for the next Flush, and why (may be null) says what failed.
    Result Flush(std::string* why = nullptr);
    bool HasUnwrittenChanges() const;
    // Whether another process set the file aside since this one last read or wrote it: if so,
    // takes in what the file holds now as a read would and has the whole tree written back
    // (through the deferred writer when there is one). One read of the lock file when not: a
    // process that seldom reads the registry (the host, between the panel's requests) calls it
    // now and then, so that its keys are back in the file before anyone looks for them.
    bool CheckForReset();

    // The path a view resolves to: the Wow32 view inserts Wow6432Node after HKLM\Software.
    static std::u16string ResolvePath(Hive hive, std::u16string_view path, View view);

    struct Key;
    struct Change;  // one change of this process, kept until the file holds it
    struct Tree;    // the keys and everything they hold, in memory of their own
    struct SubkeyPlace;

    MachineRegistry();
    ~MachineRegistry();
    MachineRegistry(const MachineRegistry&) = delete;
    MachineRegistry& operator=(const MachineRegistry&) = delete;

private:
    friend size_t Testing::UnwrittenChanges(const MachineRegistry& registry);

    std::string OpenNow(const std::filesystem::path& root);
    // Reads the root OpenAtFirstUse named, unless an Open came first. Called before any lock.
    void OpenIfPending() const;
    // Takes in what another process wrote since the tree was read or written, when the file's
    // stamp changed (always: whatever its stamp). Skipped while this process writes: that write
    // merges it anyway.
    void Refresh(bool always = false) const;
    Key* Find(Hive hive, std::u16string_view resolvedPath) const;
    // Checks the names, takes the lock and runs operation on the key, or answers NotFound.
    template <typename Operation>
    Result OnKey(Hive hive, std::u16string_view path, View view, std::u16string_view valueName,
                 Operation operation) const;
    // The file as last read or written here: another writer changes at least one of these.
    struct FileStamp
    {
        bool exists = false;
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        int64_t modifiedNs = 0;
        uint64_t generation = 0;  // counted in the lock file by every writer
        uint64_t resets = 0;      // files set aside, counted there too

        bool operator==(const FileStamp&) const = default;
        // The same file as far as stat tells, the writers' count aside.
        bool SameFile(const FileStamp& other) const
        {
            return exists == other.exists && device == other.device && inode == other.inode &&
                   size == other.size && modifiedNs == other.modifiedNs;
        }
    };

    // Applied in memory already (under mutex_): kept, then written at once or left for Flush.
    void Keep(Change change);
    // After a change, outside mutex_: writes it, or tells the deferred writer.
    Result Written();
    // A tree of the machine's basic keys, made to take in a file of that many bytes.
    static std::unique_ptr<Tree> NewTree(size_t fileBytes = 0);

    mutable std::mutex opening_;  // before writer_: an open at first use against an Open
    mutable std::atomic<bool> openPending_{false};
    std::filesystem::path pendingRoot_;  // under opening_
    mutable std::mutex mutex_;           // the tree and everything below
    mutable std::mutex writer_;  // one write (or refresh) of this process at a time; before mutex_
    mutable std::unique_ptr<Tree> tree_;  // replaced whole by a refresh
    std::filesystem::path file_;
    std::vector<Change> pending_;  // this process's changes the file does not hold yet
    // The file's bytes as last written, under writer_: their room is kept, so that writing again
    // reuses memory already mapped rather than the kernel clearing a file's size of it anew.
    std::vector<uint8_t> text_;
    size_t inFlight_ = 0;  // the first of pending_ a Flush is writing, left as they are
    // A file was set aside since this process's tree was last written: the whole tree is due to
    // be written, not only pending_, and goes into every file read until then. Changed under
    // writer_ and mutex_.
    mutable bool rewriteDue_ = false;
    bool toldTooLarge_ = false;            // under writer_: a write refused for its size was said
    mutable FileStamp seen_;               // the file the tree holds
    mutable FileStamp checked_;            // the file as the last read looked at it
    mutable bool checkedInGrain_ = false;  // looked at within the grain of its write's time
    mutable std::unique_ptr<SubkeyPlace> subkeyPlace_;  // under mutex_
    std::mutex telling_;  // held while deferred_ is called or replaced
    std::function<void()> deferred_;
};

}  // namespace Platform::Registry
