// Named mutexes across the processes of a machine. A name is two files in the run folder: its
// presence file, on which every process that has the name open holds a shared lock, and its gate
// file, held exclusively for the moment a process asks whether it is the first. The system drops
// the locks of a process that ends, so a dead holder's name is free again.
//
// The locks are record locks (fcntl), which belong to the process: they go when it closes the file
// or ends, however many others still refer to the open file. A flock belongs to the open file
// instead, so a child forked while it was held (before its exec closed it, or without one) or any
// task briefly holding a reference to the file (a reader of /proc/PID/fdinfo) kept a dead
// holder's name taken after its end was reported. Record locks are never inherited by a fork.
// Each name's presence file is opened once per process (and the gate only inside OpenPresence),
// since closing any descriptor of a file drops all of the process's record locks on it.
//
// Ownership (initialOwner, ReleaseMutex) is kept within the process: nothing here waits on a
// mutex, so no other process needs to see it.

#include <errno.h>
#include <fcntl.h>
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

// Opens the name's presence file with a shared lock; `first` tells whether no other process had
// it. -1 when the files cannot be made.
int OpenPresence(const std::string& name, bool* first)
{
    const std::string folder = Win32Internal::RunFolder();
    if (folder.empty()) {
        return -1;
    }
    const std::string base =
        folder + "/" + Win32Internal::RunFileName(folder, name, ".mutex", kMaxPath - 6);
    const int gate = OpenLockFile(base + ".gate");
    if (gate < 0) {
        return -1;
    }
    const int presence = OpenLockFile(base);
    if (presence < 0 || !LockWholeFile(gate, F_WRLCK, true)) {
        close(gate);
        if (presence >= 0) {
            close(presence);
        }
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
        bool first = false;
        const int presence = OpenPresence(utf8, &first);
        if (presence < 0) {
            mutexes.byName.erase(utf8);
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        object = std::make_shared<NamedObject>();
        object->name = utf8;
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
        // The presence file stays: removing it could part two processes that opened it between.
        close(object->presence);
        mutexes.byName.erase(object->name);
    }
    return TRUE;
}
