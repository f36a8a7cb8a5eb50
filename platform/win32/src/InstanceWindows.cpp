// Top-level windows across the processes of a machine. A process publishes each class of its
// top-level windows on a Unix socket in the run folder (the first process to bind the name keeps
// it); FindWindowW in another process asks that socket for the window and gets a proxy handle,
// on which the calls of win32/FindWindow.h become requests. A request on a window runs on the
// window's own thread when its message loop next looks at its queue; the asking process waits at
// most 5 s for the answer.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "RemoteRequest.h"
#include "RemoteWindows.h"
#include "RunFolder.h"
#include "StopSignalCleanup.h"
#include "Utf16.h"
#include "Win32Test/InstanceWindows.h"
#include "WindowModel.h"
#include "win32/FindWindow.h"
#include "win32/LastError.h"
#include "win32/Messages.h"

using namespace Win32Detail;

namespace {

constexpr int kRequestTimeoutMs = 5000;

std::atomic<int> requestTimeoutMs{kRequestTimeoutMs};

// Upper case, as the window classes fold their names.
std::u16string Folded(std::u16string_view text)
{
    std::u16string folded(text);
    for (char16_t& c : folded) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - (u'a' - u'A'));
        }
    }
    return folded;
}

// A run folder whose path leaves no room in a socket's address (108 bytes with the terminator) is
// named through a descriptor of this process's own, a few bytes long; every process finds the
// same file in it. Without this a deep machine root published no window, and a second start ran
// as the first. Empty when the folder cannot be opened.
// A folder removed and made again under the same path is another folder: the descriptor is
// opened anew. The old one stays open, because a window published through it is withdrawn by
// the path it was published under.
std::string FolderForSocket(const std::string& folder, size_t fileLength)
{
    if (folder.size() + 1 + fileLength < sizeof(sockaddr_un::sun_path)) {
        return folder;
    }
    static std::mutex lock;
    static std::map<std::string, int> opened;  // never closed: see above
    std::lock_guard guard(lock);
    auto found = opened.find(folder);
    if (found != opened.end()) {
        struct stat now = {};
        struct stat held = {};
        const bool same = stat(folder.c_str(), &now) == 0 && fstat(found->second, &held) == 0 &&
                          now.st_dev == held.st_dev && now.st_ino == held.st_ino;
        if (!same) {
            opened.erase(found);
            found = opened.end();
        }
    }
    if (found == opened.end()) {
        const int descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor < 0) {
            return {};
        }
        found = opened.emplace(folder, descriptor).first;
    }
    return "/proc/self/fd/" + std::to_string(found->second);
}

std::string SocketPath(const std::u16string& className)
{
    const std::string folder = Win32Internal::RunFolder();
    if (folder.empty()) {
        return {};
    }
    // Class names compare without regard to case, so the name a socket is found by does too.
    const std::string name = Win32Internal::Utf16ToUtf8(Folded(className));
    const std::string file =
        Win32Internal::RunFileName(folder, name, ".window", sizeof(sockaddr_un::sun_path));
    const std::string reached = FolderForSocket(folder, file.size());
    return reached.empty() ? std::string() : reached + "/" + file;
}

bool Address(const std::string& path, sockaddr_un* address)
{
    *address = {};
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        return false;  // never cut: a cut path would name another socket
    }
    std::copy(path.begin(), path.end(), address->sun_path);
    return true;
}

void SetTimeouts(int socket, int milliseconds)
{
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// All of the bytes, or false (the peer closed, cut the frame short, or the time ran out).
bool ReadAll(int socket, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t got = recv(socket, bytes, size, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteAll(int socket, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t sent = send(socket, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// ---- The owner's side.

HWND FindLocal(const std::u16string& className, const std::u16string* title)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const std::u16string folded = Folded(className);
    for (const auto& [key, object] : model.windows) {
        if (object->destroying || object->parent != nullptr ||
            object->windowClass->folded != folded ||
            (title != nullptr && object->title != *title)) {
            continue;
        }
        return object->handle;
    }
    return nullptr;
}

HWND LastActivePopupLocal(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (Find(model, window) == nullptr) {
        return nullptr;
    }
    const WindowObject* active = Find(model, model.active);
    if (active != nullptr && active->owner == window && active->visible) {
        return model.active;
    }
    for (const HWND candidate : model.zOrder) {
        const WindowObject* object = Find(model, candidate);
        if (object != nullptr && object->owner == window && object->visible &&
            (object->style & WS_DISABLED) == 0) {
            return candidate;
        }
    }
    return window;
}

// A request on one of this process's windows, run by the window's thread.
Win32Internal::RemoteAnswer Perform(const Win32Internal::RemoteRequest& request, HWND target)
{
    using Win32Internal::RemoteOperation;
    Win32Internal::RemoteAnswer answer;
    switch (request.operation) {
        case RemoteOperation::LastActivePopup:
            answer.window = reinterpret_cast<uintptr_t>(LastActivePopupLocal(target));
            answer.result = answer.window != 0;
            break;
        case RemoteOperation::BringToTop:
            answer.result = BringWindowToTop(target);
            break;
        case RemoteOperation::IsIconic:
            answer.result = IsIconic(target);
            break;
        case RemoteOperation::Show:
            answer.result = ShowWindow(target, static_cast<int>(request.argument));
            break;
        case RemoteOperation::CopyData: {
            std::vector<uint8_t> data = request.data;
            COPYDATASTRUCT copy{static_cast<ULONG_PTR>(request.dwData),
                                static_cast<DWORD>(data.size()),
                                data.empty() ? nullptr : data.data()};
            answer.result = SendMessageW(target, WM_COPYDATA, static_cast<WPARAM>(request.wParam),
                                         reinterpret_cast<LPARAM>(&copy));
            break;
        }
        case RemoteOperation::Find:
            break;
    }
    return answer;
}

struct Pending
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    Win32Internal::RemoteAnswer answer;
};

Win32Internal::RemoteAnswer Answer(const Win32Internal::RemoteRequest& request,
                                   const std::u16string& publishedClass)
{
    using Win32Internal::RemoteOperation;
    if (Folded(request.className) != Folded(publishedClass)) {
        return {};  // another class whose name hashed alike
    }
    if (request.operation == RemoteOperation::Find) {
        const HWND window =
            FindLocal(request.className, request.hasTitle ? &request.title : nullptr);
        return {window != nullptr ? 1 : 0, reinterpret_cast<uintptr_t>(window)};
    }
    const auto target = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.target));
    if (!IsWindow(target)) {
        return {};
    }
    auto pending = std::make_shared<Pending>();
    DeliverToOwner(target, [pending, request, target] {
        const Win32Internal::RemoteAnswer answer =
            IsWindow(target) ? Perform(request, target) : Win32Internal::RemoteAnswer{};
        std::lock_guard guard(pending->lock);
        pending->answer = answer;
        pending->finished = true;
        pending->done.notify_all();
    });
    std::unique_lock guard(pending->lock);
    pending->done.wait_for(guard, std::chrono::milliseconds(requestTimeoutMs.load()),
                           [&] { return pending->finished; });
    return pending->answer;
}

void Serve(int connection, const std::u16string& publishedClass)
{
    SetTimeouts(connection, requestTimeoutMs.load());
    uint8_t lengthBytes[4];
    if (!ReadAll(connection, lengthBytes, sizeof lengthBytes)) {
        return;
    }
    const std::optional<size_t> length = Win32Internal::ParseRemoteFrameLength(lengthBytes);
    if (!length) {
        return;  // over 64 KiB: dropped unread
    }
    std::vector<uint8_t> frame(*length);
    if (!ReadAll(connection, frame.data(), frame.size())) {
        return;  // cut short
    }
    const std::optional<Win32Internal::RemoteRequest> request =
        Win32Internal::ParseRemoteRequest(frame.data(), frame.size());
    if (!request) {
        return;
    }
    uint8_t answer[Win32Internal::kRemoteAnswerSize];
    Win32Internal::EncodeRemoteAnswer(Answer(*request, publishedClass), answer);
    WriteAll(connection, answer, sizeof answer);
}

struct Publication
{
    std::string path;
    int listener = -1;
};

struct Publications
{
    std::mutex lock;
    std::map<std::u16string, Publication> byClass;  // folded class name
    ~Publications()
    {
        // The sockets go with the process; a process that dies leaves a stale one, which finds
        // no listener and so counts as no window.
        for (const auto& [name, publication] : byClass) {
            if (publication.listener >= 0) {
                Win32Internal::ForgetOnStopSignal(publication.path);
                unlink(publication.path.c_str());
            }
        }
    }
};

Publications& ThePublications()
{
    static Publications publications;
    return publications;
}

// Whether a process listens on the socket (a stale one of a dead process refuses).
bool IsLive(const std::string& path)
{
    sockaddr_un address{};
    if (!Address(path, &address)) {
        return false;
    }
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool live =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return live;
}

int Listen(const std::string& path)
{
    sockaddr_un address{};
    if (!Address(path, &address)) {
        return -1;
    }
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return -1;
    }
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Someone's socket is there: take it over only when nobody listens on it any more.
        if (errno != EADDRINUSE || IsLive(path) || unlink(path.c_str()) != 0 ||
            bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(listener);
            return -1;
        }
    }
    if (listen(listener, 8) != 0) {
        close(listener);
        unlink(path.c_str());
        return -1;
    }
    return listener;
}

// ---- The asking side.

struct Proxy
{
    std::string path;
    std::u16string className;
    uint64_t remote = 0;
};

struct Proxies
{
    std::mutex lock;
    std::map<HWND, std::unique_ptr<Proxy>> byHandle;
    std::map<std::pair<std::string, uint64_t>, HWND> byRemote;
};

Proxies& TheProxies()
{
    static auto* const proxies = new Proxies();  // handles stay valid to the end
    return *proxies;
}

HWND ProxyFor(const std::string& path, const std::u16string& className, uint64_t remote)
{
    Proxies& proxies = TheProxies();
    std::lock_guard guard(proxies.lock);
    const auto known = proxies.byRemote.find({path, remote});
    if (known != proxies.byRemote.end()) {
        return known->second;
    }
    auto proxy = std::make_unique<Proxy>(Proxy{path, className, remote});
    const auto handle = reinterpret_cast<HWND>(proxy.get());
    proxies.byHandle.emplace(handle, std::move(proxy));
    proxies.byRemote.emplace(std::make_pair(path, remote), handle);
    return handle;
}

std::optional<Proxy> ProxyOf(HWND window)
{
    Proxies& proxies = TheProxies();
    std::lock_guard guard(proxies.lock);
    const auto found = proxies.byHandle.find(window);
    if (found == proxies.byHandle.end()) {
        return std::nullopt;
    }
    return *found->second;
}

// The answer, or nothing when nobody answered in time.
std::optional<Win32Internal::RemoteAnswer> Ask(const std::string& path,
                                               const Win32Internal::RemoteRequest& request)
{
    sockaddr_un address{};
    if (!Address(path, &address)) {
        return std::nullopt;
    }
    const std::vector<uint8_t> frame = Win32Internal::EncodeRemoteRequest(request);
    if (frame.size() - 4 > Win32Internal::kMaxRemoteFrame) {
        return std::nullopt;
    }
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        return std::nullopt;
    }
    // The owner waits for its loop as long as the asker does; a little more here lets its
    // answer of a late loop still arrive.
    SetTimeouts(connection, requestTimeoutMs.load() + 500);
    std::optional<Win32Internal::RemoteAnswer> answer;
    uint8_t bytes[Win32Internal::kRemoteAnswerSize];
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        WriteAll(connection, frame.data(), frame.size()) &&
        ReadAll(connection, bytes, sizeof bytes)) {
        answer = Win32Internal::ParseRemoteAnswer(bytes);
    }
    close(connection);
    return answer;
}

std::optional<Win32Internal::RemoteAnswer> AskProxy(HWND window,
                                                    Win32Internal::RemoteOperation operation,
                                                    Win32Internal::RemoteRequest request = {})
{
    const std::optional<Proxy> proxy = ProxyOf(window);
    if (!proxy) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return std::nullopt;
    }
    request.operation = operation;
    request.target = proxy->remote;
    request.className = proxy->className;
    std::optional<Win32Internal::RemoteAnswer> answer = Ask(proxy->path, request);
    if (!answer) {
        SetLastError(ERROR_TIMEOUT);
    }
    return answer;
}

}  // namespace

namespace Win32Internal {

void PublishWindowClass(HWND window)
{
    std::u16string className;
    {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        const WindowObject* object = Find(model, window);
        if (object == nullptr || object->parent != nullptr) {
            return;
        }
        className = object->windowClass->name;
    }
    Publications& publications = ThePublications();
    std::lock_guard guard(publications.lock);
    const std::u16string folded = Folded(className);
    if (publications.byClass.count(folded) != 0) {
        return;
    }
    Publication& publication = publications.byClass[folded];
    publication.path = SocketPath(className);
    // Another live process holds the name: it stays the one found; this process is not asked.
    publication.listener = Listen(publication.path);
    if (publication.listener < 0) {
        return;
    }
    Win32Internal::RemoveOnStopSignal(publication.path);
    std::thread([listener = publication.listener, className] {
        for (;;) {
            const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            Serve(connection, className);
            close(connection);
        }
    }).detach();
}

bool IsRemoteWindow(HWND window)
{
    return window != nullptr && ProxyOf(window).has_value();
}

HWND RemoteLastActivePopup(HWND window)
{
    const std::optional<Proxy> proxy = ProxyOf(window);
    const std::optional<RemoteAnswer> answer = AskProxy(window, RemoteOperation::LastActivePopup);
    if (!proxy || !answer || answer->window == 0) {
        return nullptr;
    }
    return ProxyFor(proxy->path, proxy->className, answer->window);
}

BOOL RemoteBringWindowToTop(HWND window)
{
    const std::optional<RemoteAnswer> answer = AskProxy(window, RemoteOperation::BringToTop);
    return answer && answer->result != 0 ? TRUE : FALSE;
}

BOOL RemoteIsIconic(HWND window)
{
    const std::optional<RemoteAnswer> answer = AskProxy(window, RemoteOperation::IsIconic);
    return answer && answer->result != 0 ? TRUE : FALSE;
}

BOOL RemoteShowWindow(HWND window, int command)
{
    RemoteRequest request;
    request.argument = static_cast<uint32_t>(command);
    const std::optional<RemoteAnswer> answer = AskProxy(window, RemoteOperation::Show, request);
    return answer && answer->result != 0 ? TRUE : FALSE;
}

LRESULT RemoteSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (copy == nullptr || (copy->cbData != 0 && copy->lpData == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RemoteRequest request;
    request.wParam = wParam;
    request.dwData = copy->dwData;
    const auto* data = static_cast<const uint8_t*>(copy->lpData);
    request.data.assign(data, data + copy->cbData);
    const std::optional<RemoteAnswer> answer = AskProxy(window, RemoteOperation::CopyData, request);
    return answer ? static_cast<LRESULT>(answer->result) : 0;
}

}  // namespace Win32Internal

HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    if (className == nullptr || IS_INTRESOURCE(className)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string name(Win32Internal::TerminatedView(className));
    std::u16string title;
    if (windowName != nullptr) {
        title = Win32Internal::TerminatedView(windowName);
    }
    if (const HWND local = FindLocal(name, windowName != nullptr ? &title : nullptr)) {
        return local;
    }
    const std::string path = SocketPath(name);
    Win32Internal::RemoteRequest request;
    request.operation = Win32Internal::RemoteOperation::Find;
    request.className = name;
    request.hasTitle = windowName != nullptr;
    request.title = title;
    const std::optional<Win32Internal::RemoteAnswer> answer = Ask(path, request);
    if (!answer || answer->window == 0) {
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    return ProxyFor(path, name, answer->window);
}

HWND WINAPI GetLastActivePopup(HWND window)
{
    if (Win32Internal::IsRemoteWindow(window)) {
        return Win32Internal::RemoteLastActivePopup(window);
    }
    return LastActivePopupLocal(window);
}

namespace Win32Test {

std::string GetRunFolder()
{
    return Win32Internal::RunFolder();
}

std::string GetPublishedSocketPath(const std::u16string& className)
{
    return SocketPath(className);
}

void SetRemoteRequestTimeout(int milliseconds)
{
    requestTimeoutMs = milliseconds;
}

}  // namespace Win32Test
