// Events, threads and the waits on them. Every handle names a shared object: a thread keeps its
// own, so a handle closed while the thread runs (or while another thread waits on it) leaves
// nothing dangling.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "Win32Test/Threads.h"
#include "WindowModel.h"
#include "win32/LastError.h"
#include "win32/Threads.h"

namespace {

// Decides which calls accept a handle: SetEvent and ResetEvent take only events, GetExitCodeThread
// only threads, and waits take both.
enum class Kind
{
    Event,
    Thread,
};

struct Waitable
{
    Kind kind;
    // Threads are made manual reset so every waiter sees an ended thread; on an auto-reset event,
    // one successful wait clears the signal.
    bool manualReset;
    std::mutex lock;
    std::condition_variable changed;
    bool signalled = false;         // guarded by lock
    // Stays STILL_ACTIVE until the thread's start routine returns.
    DWORD exitCode = STILL_ACTIVE;  // threads; guarded by lock
};

// The handle is this token's address, so it is unique while open; erasing it frees only the token,
// and the object lives on in every shared_ptr taken from it.
struct HandleToken
{
    std::shared_ptr<Waitable> object;
};

struct Registry
{
    std::mutex lock;
    std::map<HANDLE, std::unique_ptr<HandleToken>> handles;
    // Threads started and not yet ended; the hold of new threads; waits to time out at once.
    int running = 0;
    // While true, new threads wait before calling their start routine.
    bool hold = false;
    // How many upcoming timed waits return WAIT_TIMEOUT at once; TimeOutNextWaits sets it.
    int timeOuts = 0;
    std::condition_variable changed;
};

Registry& TheRegistry()
{
    // Threads may still end after static destruction began: never destroyed.
    static auto* const registry = new Registry();
    return *registry;
}

HANDLE Open(std::shared_ptr<Waitable> object)
{
    Registry& registry = TheRegistry();
    auto token = std::make_unique<HandleToken>(HandleToken{std::move(object)});
    // The address is taken before the move; it stays fixed because the unique_ptr owns a heap
    // object.
    HANDLE handle = token.get();
    std::lock_guard guard(registry.lock);
    registry.handles.emplace(handle, std::move(token));
    return handle;
}

std::shared_ptr<Waitable> Lookup(HANDLE handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    const auto it = registry.handles.find(handle);
    // Copies the shared_ptr under the registry lock, so the caller keeps the object even if the
    // handle is closed right after.
    return it != registry.handles.end() ? it->second->object : nullptr;
}

void Signal(Waitable& object)
{
    {
        std::lock_guard guard(object.lock);
        object.signalled = true;
    }
    // Notifies after releasing the lock, so woken waiters need not block on it at once.
    object.changed.notify_all();
}

bool TakeInjectedTimeOut()
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    if (registry.timeOuts <= 0) {
        return false;
    }
    --registry.timeOuts;
    return true;
}

}  // namespace

namespace Win32Internal {

// CloseHandle of the handles made here (NamedMutex.cpp tries mutexes first).
bool CloseWaitable(HANDLE handle)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return registry.handles.erase(handle) != 0;
}

}  // namespace Win32Internal

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto event = std::make_shared<Waitable>();
    event->kind = Kind::Event;
    event->manualReset = manualReset != FALSE;
    event->signalled = initialState != FALSE;
    return Open(std::move(event));
}

BOOL WINAPI SetEvent(HANDLE handle)
{
    const std::shared_ptr<Waitable> event = Lookup(handle);
    if (event == nullptr || event->kind != Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Signal(*event);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE handle)
{
    const std::shared_ptr<Waitable> event = Lookup(handle);
    if (event == nullptr || event->kind != Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard guard(event->lock);
    event->signalled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    const std::shared_ptr<Waitable> object = Lookup(handle);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock guard(object->lock);
    const auto signalled = [&] { return object->signalled; };
    // Injected timeouts apply only to finite, non-zero waits on an unsignalled object; zero and
    // INFINITE waits never use one up.
    if (!object->signalled && milliseconds != 0 && milliseconds != INFINITE) {
        // Drops the object lock while taking the registry lock, so this wait never holds both at
        // once.
        guard.unlock();
        const bool injected = TakeInjectedTimeOut();
        guard.lock();
        // Rechecked because a signal may have arrived while unlocked; then the wait succeeds and
        // the injected timeout is still spent.
        if (injected && !object->signalled) {
            return WAIT_TIMEOUT;
        }
    }
    // The predicate guards against spurious wakeups; a 0 ms wait_for only tests it.
    if (milliseconds == INFINITE) {
        object->changed.wait(guard, signalled);
    } else if (!object->changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                         signalled)) {
        return WAIT_TIMEOUT;
    }
    // An auto-reset event is consumed by this waiter: with two waiters and one SetEvent, only one
    // returns WAIT_OBJECT_0.
    if (!object->manualReset) {
        object->signalled = false;
    }
    return WAIT_OBJECT_0;
}

BOOL WINAPI GetExitCodeThread(HANDLE handle, DWORD* exitCode)
{
    const std::shared_ptr<Waitable> thread = Lookup(handle);
    if (thread == nullptr || thread->kind != Kind::Thread || exitCode == nullptr) {
        // A missing or non-thread handle gives ERROR_INVALID_HANDLE; a valid thread with a null
        // output gives ERROR_INVALID_PARAMETER.
        SetLastError(thread == nullptr || thread->kind != Kind::Thread ? ERROR_INVALID_HANDLE
                                                                       : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(thread->lock);
    *exitCode = thread->exitCode;
    return TRUE;
}

uintptr_t _beginthreadex(void*, unsigned, _beginthreadex_proc_type start, void* argument,
                         unsigned flags, unsigned* threadId)
{
    // Any flag is refused with EINVAL.
    if (start == nullptr || flags != 0) {
        errno = EINVAL;
        return 0;
    }
    auto object = std::make_shared<Waitable>();
    object->kind = Kind::Thread;
    object->manualReset = true;
    // The id is chosen here and adopted by the new thread, so threadId can be reported before the
    // thread runs.
    const DWORD id = Win32Detail::AllocateThreadId();
    Registry& registry = TheRegistry();
    {
        std::lock_guard guard(registry.lock);
        // Counted before the thread exists, so WaitForStartedThreads cannot miss a thread that has
        // not yet started.
        ++registry.running;
    }
    try {
        std::thread([object, id, start, argument] {
            Win32Detail::AdoptThreadId(id);
            Registry& threads = TheRegistry();
            {
                std::unique_lock guard(threads.lock);
                // Waits here while HoldNewThreads(true) is in force, after adopting its id but
                // before running any caller code.
                threads.changed.wait(guard, [&] { return !threads.hold; });
            }
            const unsigned code = start(argument);
            // The thread's windows are dealt with before the exit code is set and the handle
            // signalled.
            Win32Detail::EndThreadWindows(id);
            {
                std::lock_guard guard(object->lock);
                // Set before Signal, so a woken waiter calling GetExitCodeThread sees the code
                // instead of STILL_ACTIVE.
                object->exitCode = code;
            }
            Signal(*object);
            {
                std::lock_guard guard(threads.lock);
                // Decremented last, so WaitForStartedThreads returns only after the thread has
                // signalled.
                --threads.running;
            }
            threads.changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard guard(registry.lock);
        --registry.running;
        errno = EAGAIN;
        return 0;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    // Opened only after the thread started, so a failed start leaves no handle.
    return reinterpret_cast<uintptr_t>(Open(std::move(object)));
}

namespace Win32Test {

void HoldNewThreads(bool hold)
{
    Registry& registry = TheRegistry();
    {
        std::lock_guard guard(registry.lock);
        registry.hold = hold;
    }
    // Held threads and WaitForStartedThreads share this condition variable, so both are woken.
    registry.changed.notify_all();
}

bool WaitForStartedThreads(DWORD milliseconds)
{
    Registry& registry = TheRegistry();
    std::unique_lock guard(registry.lock);
    // True when every started thread finished in time, false on timeout.
    return registry.changed.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                     [&] { return registry.running == 0; });
}

void TimeOutNextWaits(int count)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Replaces any leftover count rather than adding to it.
    registry.timeOuts = count;
}

}  // namespace Win32Test
