// Named mutexes across the processes of a machine. A name is two files in the run folder: its
// presence file, on which every process that has the name open holds a shared lock, and its gate
// file, held exclusively while a process asks whether it is the first and while the last one
// removes the two. The system drops the locks of a process that ends, so a dead holder's name is
// free again.
//
// The locks are record locks (fcntl), which belong to the process: they go when it closes the file
// or ends, however many others still refer to the open file. A flock belongs to the open file
// instead, so a child forked while it was held (before its exec closed it, or without one) or any
// task briefly holding a reference to the file (a reader of /proc/PID/fdinfo) kept a dead
// holder's name taken after its end was reported. Record locks are never inherited by a fork.
// Each name's presence file is opened once per process (and the gate only while it is held),
// since closing any descriptor of a file drops all of the process's record locks on it.
//
// A named mutex goes with its last handle, as the system's does: the last process to close the
// name (or to end holding it normally) removes both files, so a run folder does not keep them.
// It removes them under the gate, and only when no other process holds the presence file; a
// process that opened the gate just before it went finds its gate unlinked once it holds it and
// opens the name afresh, and the presence file is opened only under the gate, so two processes
// never hold two different presence files of one name. A process killed keeps its files; the
// next one takes them over.
//
// Ownership (initialOwner, ReleaseMutex) is kept within the process: nothing here waits on a
// mutex, so no other process needs to see it.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "RunFolder.h"
#include "Utf16.h"
#include "win32/LastError.h"
#include "win32/Messages.h"
#include "win32/Synchronization.h"
#include "win32/Window.h"

namespace {

constexpr size_t kMaxPath = 4096;
constexpr size_t kMaxName = 260;

struct NamedObject
{
    std::string name;
    std::string path;  // of the presence file; the gate is this with ".gate"
    int presence = -1;
    int handles = 0;
    DWORD ownerThread = 0;
    int ownerCount = 0;
};

struct MutexHandle
{
    std::shared_ptr<NamedObject> object;
};

struct Mutexes
{
    std::mutex lock;
    std::map<std::string, std::shared_ptr<NamedObject>> byName;
    std::set<MutexHandle*> handles;
};

Mutexes& TheMutexes()
{
    static auto* const mutexes = new Mutexes();
    return *mutexes;
}

int OpenLockFile(const std::string& path)
{
    return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// A record lock on the whole file: F_RDLCK (shared) or F_WRLCK (exclusive), waiting for it or
// not. A wait interrupted by a signal is taken up again.
bool LockWholeFile(int file, short type, bool wait)
{
    struct flock region
    {
    };
    region.l_type = type;
    region.l_whence = SEEK_SET;
    region.l_start = 0;
    region.l_len = 0;  // to the end, however long the file grows
    for (;;) {
        if (fcntl(file, wait ? F_SETLKW : F_SETLK, &region) == 0) {
            return true;
        }
        if (!wait || errno != EINTR) {
            return false;
        }
    }
}

bool Unlinked(int file)
{
    struct stat status
    {
    };
    return fstat(file, &status) != 0 || status.st_nlink == 0;
}

// The gate of the name, held exclusively; -1 when it cannot be had, or (create false) when there
// is none. A gate its last holder removed while this process waited for it is left for the one
// now at the path.
int HoldGate(const std::string& path, bool create)
{
    for (;;) {
        const int gate = create ? OpenLockFile(path + ".gate")
                                : open((path + ".gate").c_str(), O_RDWR | O_CLOEXEC);
        if (gate < 0) {
            return -1;
        }
        if (!LockWholeFile(gate, F_WRLCK, true)) {
            close(gate);
            return -1;
        }
        if (!Unlinked(gate)) {
            return gate;
        }
        close(gate);
    }
}

// Opens the name's presence file with a shared lock; `first` tells whether no other process had
// it, `path` where it lies. -1 when the files cannot be made.
int OpenPresence(const std::string& name, bool* first, std::string* path)
{
    const std::string folder = Win32Internal::RunFolder();
    if (folder.empty()) {
        return -1;
    }
    *path = folder + "/" + Win32Internal::RunFileName(folder, name, ".mutex", kMaxPath - 6);
    const int gate = HoldGate(*path, true);
    if (gate < 0) {
        return -1;
    }
    const int presence = OpenLockFile(*path);
    if (presence < 0) {
        close(gate);
        return -1;
    }
    // While the gate is held nobody else tests for an exclusive lock, so turning ours into a
    // shared one (atomically, for a record lock) cannot let a second process think it is first.
    *first = LockWholeFile(presence, F_WRLCK, false);
    const bool shared = LockWholeFile(presence, F_RDLCK, false);
    close(gate);  // drops the gate's lock
    if (!shared) {
        close(presence);
        return -1;
    }
    return presence;
}

// This process lets go of the name: the last one to hold it removes its files.
void ClosePresence(const NamedObject& object)
{
    const int gate = HoldGate(object.path, false);
    // Only the one that held a shared lock can take the exclusive one: then no other process has
    // the name, and none can open it before the gate is let go.
    if (gate >= 0 && !Unlinked(object.presence) && LockWholeFile(object.presence, F_WRLCK, false)) {
        unlink(object.path.c_str());
        unlink((object.path + ".gate").c_str());
    }
    close(object.presence);
    if (gate >= 0) {
        close(gate);
    }
}

// The system closes a process's handles as it ends: the names it still holds go with it, when
// it was the last, as they would with their last CloseHandle.
struct ClosedAtExit
{
    ~ClosedAtExit()
    {
        Mutexes& mutexes = TheMutexes();
        std::lock_guard guard(mutexes.lock);
        for (const auto& [name, object] : mutexes.byName) {
            if (object->presence >= 0) {
                ClosePresence(*object);
                object->presence = -1;
            }
        }
    }
};

MutexHandle* FindHandle(Mutexes& mutexes, HANDLE handle)
{
    auto* candidate = static_cast<MutexHandle*>(handle);
    return mutexes.handles.count(candidate) != 0 ? candidate : nullptr;
}

}  // namespace

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const std::u16string_view wide = Win32Internal::TerminatedView(name);
    if (wide.empty() || wide.size() > kMaxName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string utf8 = Win32Internal::Utf16ToUtf8(wide);
    Mutexes& mutexes = TheMutexes();
    std::lock_guard guard(mutexes.lock);
    std::shared_ptr<NamedObject>& object = mutexes.byName[utf8];
    bool existed = object != nullptr;
    if (!object) {
        static ClosedAtExit closedAtExit;
        bool first = false;
        std::string path;
        const int presence = OpenPresence(utf8, &first, &path);
        if (presence < 0) {
            mutexes.byName.erase(utf8);
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        object = std::make_shared<NamedObject>();
        object->name = utf8;
        object->path = path;
        object->presence = presence;
        existed = !first;
    }
    auto* handle = new MutexHandle{object};
    mutexes.handles.insert(handle);
    ++object->handles;
    if (initialOwner && !existed) {
        object->ownerThread = GetCurrentThreadId();
        object->ownerCount = 1;
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL WINAPI ReleaseMutex(HANDLE handle)
{
    Mutexes& mutexes = TheMutexes();
    std::lock_guard guard(mutexes.lock);
    MutexHandle* mutex = FindHandle(mutexes, handle);
    if (mutex == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    NamedObject& object = *mutex->object;
    if (object.ownerCount == 0 || object.ownerThread != GetCurrentThreadId()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--object.ownerCount == 0) {
        object.ownerThread = 0;
    }
    return TRUE;
}

namespace Win32Internal {
bool CloseWaitable(HANDLE handle);  // Threads.cpp
}  // namespace Win32Internal

BOOL WINAPI CloseHandle(HANDLE handle)
{
    Mutexes& mutexes = TheMutexes();
    std::unique_lock guard(mutexes.lock);
    MutexHandle* mutex = FindHandle(mutexes, handle);
    if (mutex == nullptr) {
        guard.unlock();
        if (Win32Internal::CloseWaitable(handle)) {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    mutexes.handles.erase(mutex);
    const std::shared_ptr<NamedObject> object = mutex->object;
    delete mutex;
    if (--object->handles == 0) {
        if (object->presence >= 0) {
            ClosePresence(*object);
            object->presence = -1;
        }
        mutexes.byName.erase(object->name);
    }
    return TRUE;
}
