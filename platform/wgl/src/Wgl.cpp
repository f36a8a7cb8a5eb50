// The WGL entry points: the pixel format each window keeps, the contexts, which one is current on
// each thread, the two ARB entry points and the swap hint, and the test interface's table, the
// withheld hint, failures and record.

#include "wgl/Wgl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "WglBackend.h"
#include "WglTest/Wgl.h"
#include "Win32Test/Windowing.h"
#include "win32/LastError.h"
#include "win32/WindowSurface.h"

// Each HGLRC handle is the address of one of these. State::contexts owns it, so a handle is valid
// exactly while it is a key there.
struct HGLRC__
{
    WglDetail::Backend* backend;
    void* native;
    // wglMakeCurrent refuses a window whose kept real format differs from this one.
    int format;  // the real format it was made for
    // What glAddSwapHintRectWIN asked of the next swap; guarded by the state's lock.
    bool hinted = false;
    std::vector<WglDetail::SwapArea> hints;
};

namespace WglDetail {
namespace {

// Only the newest 4096 calls are kept; Record drops the oldest first.
constexpr size_t kRecordCapacity = 4096;
// Hints past this many become their bounding box: a caller that hints without ever swapping
// would otherwise grow the list without end.
constexpr size_t kHintCapacity = 64;
// Handed out by wglGetExtensionsStringARB when no test table is set.
constexpr const char* kExtensions = "WGL_ARB_extensions_string WGL_ARB_pixel_format";

struct Armed
{
    int countdown;  // fails when it reaches 0
    bool andLater;
};

// Every field is guarded by lock. The per-thread current context is kept outside it.
struct State
{
    std::mutex lock;
    std::map<HWND, int> realFormats;   // what each window keeps
    std::map<HWND, int> tableFormats;  // the same in the test table's numbering
    std::map<HGLRC, std::unique_ptr<HGLRC__>> contexts;
    std::optional<WglTest::FormatTable> table;
    std::map<WglTest::Call, Armed> armed;
    std::deque<WglTest::RecordedCall> record;
    // Kept here so the pointer returned stays valid until the next wglGetExtensionsStringARB call
    // assigns a new string.
    std::string extensions;  // what wglGetExtensionsStringARB last handed out
    bool swapHintWithheld = false;
};

State& TheState()
{
    // Made on the heap and never deleted, so calls during static destruction still find it.
    static State* state = new State;  // outlives every static that might still call in
    return *state;
}

struct Current
{
    HGLRC context = nullptr;
    HDC deviceContext = nullptr;
    HWND window = nullptr;
};
// Each thread reads and writes only its own copy, so it needs no lock.
thread_local Current current;

// Lock held.
void Record(State& state, WglTest::Call call, HWND window, int format, std::string name = {})
{
    if (state.record.size() == kRecordCapacity) {
        state.record.pop_front();
    }
    state.record.push_back(WglTest::RecordedCall{call, window, format, std::move(name)});
}

// Lock held. Whether this call is one the test asked to fail.
bool Fails(State& state, WglTest::Call call)
{
    // FailCall(call, 3, false) sets the countdown to 3. The first call lowers it to 2 and passes,
    // the second to 1 and passes, and the third reaches 0 and fails, erasing the entry. With
    // andLater the count stays at 0, and every later call fails too.
    auto it = state.armed.find(call);
    if (it == state.armed.end()) {
        return false;
    }
    if (it->second.countdown > 0) {
        --it->second.countdown;
    }
    if (it->second.countdown > 0) {
        return false;
    }
    if (!it->second.andLater) {
        state.armed.erase(it);
    }
    return true;
}

PIXELFORMATDESCRIPTOR TableDescriptor(DWORD flags)
{
    // Table formats describe 32 colour bits, with 8 bits for each channel and alpha.
    return RgbaFormat(flags, 32);
}

// How well a format meets a descriptor; negative when it does not.
int Score(const PIXELFORMATDESCRIPTOR& format, const PIXELFORMATDESCRIPTOR& wanted)
{
    // Drawing to a window and OpenGL support are demanded only when the descriptor asks for them.
    const DWORD required = wanted.dwFlags & (PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL);
    if ((format.dwFlags & required) != required || format.iPixelType != wanted.iPixelType) {
        return -1;
    }
    // The double-buffer flag must match unless PFD_DOUBLEBUFFER_DONTCARE is set.
    if ((wanted.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) == 0 &&
        (format.dwFlags & PFD_DOUBLEBUFFER) != (wanted.dwFlags & PFD_DOUBLEBUFFER)) {
        return -1;
    }
    int score = 0;
    // The weights rank copy swaps first, then colour depth, then alpha. A copying 24-bit format
    // without alpha, set against a descriptor without alpha, scores 1000 + 100 + 10 = 1110. Each
    // unwanted depth, stencil or accumulation buffer costs 2, which only breaks ties.
    if ((wanted.dwFlags & PFD_SWAP_COPY) != 0 && (format.dwFlags & PFD_SWAP_COPY) != 0) {
        score += 1000;
    }
    // Colour is checked against at most 24 bits: a request for 32 is met by 24.
    if (format.cColorBits >= std::min<BYTE>(wanted.cColorBits, 24)) {
        score += 100;
    }
    if ((wanted.cAlphaBits == 0) == (format.cAlphaBits == 0)) {
        score += 10;
    }
    // Buffers nobody asked for cost memory and time.
    score -= (wanted.cDepthBits == 0 && format.cDepthBits != 0) ? 2 : 0;
    score -= (wanted.cStencilBits == 0 && format.cStencilBits != 0) ? 2 : 0;
    score -= (wanted.cAccumBits == 0 && format.cAccumBits != 0) ? 2 : 0;
    return score;
}

int BestFormat(const std::vector<PIXELFORMATDESCRIPTOR>& formats,
               const PIXELFORMATDESCRIPTOR& wanted)
{
    // A strictly greater score is needed to replace the best, so ties keep the earliest format.
    // With no acceptable format the answer is 0.
    int best = 0;
    int bestScore = -1;
    for (size_t i = 0; i < formats.size(); ++i) {
        const int score = Score(formats[i], wanted);
        if (score > bestScore) {
            best = static_cast<int>(i) + 1;
            bestScore = score;
        }
    }
    return best;
}

// The real format that stands for the test table's ones: the best for the renderer's choice.
int RealStandIn(const std::vector<PIXELFORMATDESCRIPTOR>& formats)
{
    PIXELFORMATDESCRIPTOR wanted =
        TableDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER | PFD_SWAP_COPY);
    wanted.cAlphaBits = 0;
    return BestFormat(formats, wanted);
}

// Which formats an ARB attribute list admits; nullopt for an attribute it does not know.
std::optional<bool> Admits(const PIXELFORMATDESCRIPTOR& format, const int* attributes)
{
    // The list holds attribute and value pairs and ends at a 0 attribute. A null list admits every
    // format.
    for (const int* a = attributes; a != nullptr && a[0] != 0; a += 2) {
        const int value = a[1];
        bool ok = true;
        switch (a[0]) {
            case WGL_DRAW_TO_WINDOW_ARB:
                ok = ((format.dwFlags & PFD_DRAW_TO_WINDOW) != 0) == (value != 0);
                break;
            case WGL_SUPPORT_OPENGL_ARB:
                ok = ((format.dwFlags & PFD_SUPPORT_OPENGL) != 0) == (value != 0);
                break;
            case WGL_DOUBLE_BUFFER_ARB:
                ok = ((format.dwFlags & PFD_DOUBLEBUFFER) != 0) == (value != 0);
                break;
            case WGL_PIXEL_TYPE_ARB:
                // Only RGBA is admitted, since every descriptor here is RGBA.
                ok = value == WGL_TYPE_RGBA_ARB && format.iPixelType == PFD_TYPE_RGBA;
                break;
            case WGL_SWAP_METHOD_ARB:
                // WGL_SWAP_UNDEFINED_ARB admits any format; any other value than copy, exchange or
                // undefined admits none.
                ok = value == WGL_SWAP_COPY_ARB       ? (format.dwFlags & PFD_SWAP_COPY) != 0
                     : value == WGL_SWAP_EXCHANGE_ARB ? (format.dwFlags & PFD_SWAP_EXCHANGE) != 0
                                                      : value == WGL_SWAP_UNDEFINED_ARB;
                break;
            // The size attributes are minimums: a 24-bit format meets a request for 16 colour
            // bits.
            case WGL_COLOR_BITS_ARB:
                ok = format.cColorBits >= value;
                break;
            case WGL_ALPHA_BITS_ARB:
                ok = format.cAlphaBits >= value;
                break;
            case WGL_DEPTH_BITS_ARB:
                ok = format.cDepthBits >= value;
                break;
            case WGL_STENCIL_BITS_ARB:
                ok = format.cStencilBits >= value;
                break;
            // Acceleration is not checked; any value admits the format.
            case WGL_ACCELERATION_ARB:
                break;
            // An unknown attribute makes the caller fail the whole call with
            // ERROR_INVALID_PARAMETER, even if earlier formats were admitted.
            default:
                return std::nullopt;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

const char* WINAPI GetExtensionsStringARB(HDC deviceContext)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    Record(state, WglTest::Call::GetExtensionsString,
           Win32Detail::WindowOfDeviceContext(deviceContext), 0);
    // The table's string replaces the built-in one while a table is set.
    state.extensions = state.table ? state.table->extensions : kExtensions;
    return state.extensions.c_str();
}

void WINAPI AddSwapHintRect(int x, int y, int width, int height)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    // Hints are ignored when no context is current on this thread, or when the size is negative. A
    // zero size is kept; the back ends skip it at the swap.
    if (current.context == nullptr || width < 0 || height < 0) {
        return;
    }
    HGLRC__& context = *current.context;
    context.hinted = true;
    context.hints.push_back(SwapArea{x, y, width, height});
    if (context.hints.size() <= kHintCapacity) {
        return;
    }
    // In 64 bits: two far-apart rectangles may span more than an int.
    int64_t left = INT64_MAX;
    int64_t bottom = INT64_MAX;
    int64_t right = INT64_MIN;
    int64_t top = INT64_MIN;
    // The box runs from the smallest x and y to the largest right and top. Hints {0,0,10,10} and
    // {20,5,5,5} give left 0, bottom 0, right 25 and top 10, so the single hint {0,0,25,10}
    // remains.
    for (const SwapArea& area : context.hints) {
        left = std::min<int64_t>(left, area.x);
        bottom = std::min<int64_t>(bottom, area.y);
        right = std::max<int64_t>(right, int64_t{area.x} + area.width);
        top = std::max<int64_t>(top, int64_t{area.y} + area.height);
    }
    const auto clamped = [](int64_t value) {
        return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
    };
    // The list shrinks to one box, so it grows again and collapses once more each time it passes
    // 64 entries.
    context.hints.assign(
        1, SwapArea{clamped(left), clamped(bottom), clamped(right - left), clamped(top - bottom)});
}

// The float attributes are ignored.
BOOL WINAPI ChoosePixelFormatARB(HDC deviceContext, const int* intAttributes, const float*,
                                 UINT maxFormats, int* formats, UINT* formatCount)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    std::vector<int> chosen;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::ChoosePixelFormatARB, window, 0);
        // The call is recorded even when its arguments are rejected.
        if (window == nullptr || formats == nullptr || formatCount == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (state.table) {
            // A fixed extended choice from the table is returned as it stands, without filtering.
            if (!state.table->extendedChoice.empty()) {
                chosen = state.table->extendedChoice;
            } else {
                // Table rows are filtered by the descriptor they stand for, and the rows' own
                // indices are returned.
                for (const WglTest::TableFormat& row : state.table->formats) {
                    const auto admits = Admits(TableDescriptor(row.flags), intAttributes);
                    if (!admits) {
                        SetLastError(ERROR_INVALID_PARAMETER);
                        return FALSE;
                    }
                    if (*admits) {
                        chosen.push_back(row.index);
                    }
                }
            }
        }
    }
    // The back end is asked after the state's lock is released, since Formats takes the back end's
    // own lock.
    if (!state.table) {
        Backend* backend = BackendFor(window);
        const auto real =
            backend != nullptr ? backend->Formats(window) : std::vector<PIXELFORMATDESCRIPTOR>{};
        for (size_t i = 0; i < real.size(); ++i) {
            const auto admits = Admits(real[i], intAttributes);
            if (!admits) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            if (*admits) {
                chosen.push_back(static_cast<int>(i) + 1);
            }
        }
    }
    // Only maxFormats numbers are written, and formatCount tells how many were written, not how
    // many matched: 5 matches with maxFormats 2 give 2.
    const UINT count = std::min<UINT>(maxFormats, static_cast<UINT>(chosen.size()));
    std::copy_n(chosen.begin(), count, formats);
    *formatCount = count;
    return TRUE;
}

// The window's real formats, and the back end; null back end for no window.
Backend* RealFormats(HWND window, std::vector<PIXELFORMATDESCRIPTOR>* formats)
{
    // With no window no back end is asked, and formats is left as it was.
    Backend* backend = window != nullptr ? BackendFor(window) : nullptr;
    if (backend != nullptr) {
        *formats = backend->Formats(window);
    }
    return backend;
}

}  // namespace

// Every channel has 8 bits, blue lowest and alpha at 24. Only the colour-bit total comes from the
// caller: 24 for EGL and 32 for the test table.
PIXELFORMATDESCRIPTOR RgbaFormat(DWORD flags, BYTE colorBits)
{
    PIXELFORMATDESCRIPTOR d{};
    d.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    d.nVersion = 1;
    d.dwFlags = flags;
    d.iPixelType = PFD_TYPE_RGBA;
    d.cColorBits = colorBits;
    d.cRedBits = 8;
    d.cRedShift = 16;
    d.cGreenBits = 8;
    d.cGreenShift = 8;
    d.cBlueBits = 8;
    d.cBlueShift = 0;
    d.cAlphaBits = 8;
    d.cAlphaShift = 24;
    d.iLayerType = PFD_MAIN_PLANE;
    return d;
}

// A window with a native X drawable goes to GLX. Any other live window goes to EGL, which gives
// null when EGL could not be opened, and a handle that is not a window gives null.
Backend* BackendFor(HWND window)
{
    Win32Detail::NativeWindow native{};
    if (Win32Detail::GetNativeDrawable(window, &native)) {
        return OpenGlxBackend();
    }
    return IsWindow(window) ? OpenEglBackend() : nullptr;
}

}  // namespace WglDetail

using namespace WglDetail;

int WINAPI ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* descriptor)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    {
        std::lock_guard guard(state.lock);
        if (state.table) {
            // With a table set, the answer is the first row's index whatever the descriptor asks
            // for; it is 0 only for an empty table, no window or no descriptor.
            const int chosen =
                state.table->formats.empty() || window == nullptr || descriptor == nullptr
                    ? 0
                    : state.table->formats.front().index;
            // An armed failure is counted even when the choice is already 0, and a failed call is
            // recorded with format 0.
            const bool fails = Fails(state, WglTest::Call::ChoosePixelFormat);
            Record(state, WglTest::Call::ChoosePixelFormat, window, fails ? 0 : chosen);
            if (fails || chosen == 0) {
                SetLastError(ERROR_INVALID_PIXEL_FORMAT);
                return 0;
            }
            return chosen;
        }
        // An armed failure is counted before the back end is asked.
        if (Fails(state, WglTest::Call::ChoosePixelFormat)) {
            Record(state, WglTest::Call::ChoosePixelFormat, window, 0);
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return 0;
        }
    }
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    // The back end is asked outside the state's lock; a null descriptor or no back end gives 0.
    const int chosen = descriptor != nullptr && RealFormats(window, &formats) != nullptr
                           ? BestFormat(formats, *descriptor)
                           : 0;
    std::lock_guard guard(state.lock);
    Record(state, WglTest::Call::ChoosePixelFormat, window, chosen);
    if (chosen == 0) {
        SetLastError(window == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PIXEL_FORMAT);
    }
    return chosen;
}

// The descriptor argument is ignored: only the format number counts.
BOOL WINAPI SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    Backend* backend = RealFormats(window, &formats);
    if (backend != nullptr) {
        // Pruned before the state's lock is taken, since the back end takes its own lock.
        backend->ForgetDestroyedWindows();
    }
    State& state = TheState();
    std::lock_guard guard(state.lock);
    Record(state, WglTest::Call::SetPixelFormat, window, format);
    // Entries of destroyed windows are dropped, so a new window given the same handle starts
    // without a format.
    for (auto it = state.realFormats.begin(); it != state.realFormats.end();) {
        it = IsWindow(it->first) ? std::next(it) : state.realFormats.erase(it);
    }
    for (auto it = state.tableFormats.begin(); it != state.tableFormats.end();) {
        it = IsWindow(it->first) ? std::next(it) : state.tableFormats.erase(it);
    }
    if (backend == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (Fails(state, WglTest::Call::SetPixelFormat)) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    int real = format;
    if (state.table) {
        const auto& rows = state.table->formats;
        const bool known =
            std::any_of(rows.begin(), rows.end(),
                        [&](const WglTest::TableFormat& r) { return r.index == format; });
        auto kept = state.tableFormats.find(window);
        if (!known || (kept != state.tableFormats.end() && kept->second != format)) {
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return FALSE;
        }
        real = RealStandIn(formats);
    }
    // Real formats are numbered from 1 up to the count the back end gives.
    if (real < 1 || real > static_cast<int>(formats.size())) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return FALSE;
    }
    // Once kept, a window's real format cannot change: setting the same one again succeeds without
    // calling Applied again, and any other fails.
    auto kept = state.realFormats.find(window);
    if (kept != state.realFormats.end()) {
        if (kept->second != real) {
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return FALSE;
        }
    } else {
        state.realFormats[window] = real;
        backend->Applied(window, real);
    }
    if (state.table) {
        // The table's number is kept only after the call has succeeded.
        state.tableFormats[window] = format;
    }
    return TRUE;
}

int WINAPI GetPixelFormat(HDC deviceContext)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    std::lock_guard guard(state.lock);
    // With a table set, the answer is in the table's numbering. This call is not recorded.
    auto& kept = state.table ? state.tableFormats : state.realFormats;
    auto it = kept.find(window);
    if (it == kept.end()) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return 0;
    }
    return it->second;
}

// Like the system call, it returns the highest format number. With a table this is the largest row
// index; otherwise it is the real count.
int WINAPI DescribePixelFormat(HDC deviceContext, int format, UINT size,
                               PIXELFORMATDESCRIPTOR* descriptor)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    std::vector<PIXELFORMATDESCRIPTOR> formats;
    bool fromTable = false;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::DescribePixelFormat, window, format);
        if (state.table) {
            fromTable = true;
            int highest = 0;
            const WglTest::TableFormat* found = nullptr;
            for (const WglTest::TableFormat& row : state.table->formats) {
                highest = std::max(highest, row.index);
                if (row.index == format) {
                    found = &row;
                }
            }
            // A null descriptor only asks for the highest number.
            if (window != nullptr && descriptor == nullptr) {
                return highest;
            }
            if (window != nullptr && found != nullptr && size >= sizeof(PIXELFORMATDESCRIPTOR)) {
                *descriptor = TableDescriptor(found->flags);
                return highest;
            }
        }
    }
    // Any other table case fails here: no window, an unknown row or a short size.
    if (fromTable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (RealFormats(window, &formats) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (descriptor == nullptr) {
        return static_cast<int>(formats.size());
    }
    if (format < 1 || format > static_cast<int>(formats.size()) ||
        size < sizeof(PIXELFORMATDESCRIPTOR)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *descriptor = formats[static_cast<size_t>(format) - 1];
    return static_cast<int>(formats.size());
}

HGLRC WINAPI wglCreateContext(HDC deviceContext)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    int format = 0;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::CreateContext, window, 0);
        // A context can be made only for a window that has kept a real format; the context takes
        // that format.
        auto it = state.realFormats.find(window);
        if (window == nullptr || it == state.realFormats.end()) {
            SetLastError(window == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PIXEL_FORMAT);
            return nullptr;
        }
        if (Fails(state, WglTest::Call::CreateContext)) {
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return nullptr;
        }
        format = it->second;
    }
    // The native context is made outside the state's lock, and the handle is added once it exists.
    Backend* backend = BackendFor(window);
    void* native = backend != nullptr ? backend->CreateContext(window, format) : nullptr;
    if (native == nullptr) {
        SetLastError(ERROR_INVALID_PIXEL_FORMAT);
        return nullptr;
    }
    // The handle is the address of the object that the map will own.
    auto context = std::make_unique<HGLRC__>(HGLRC__{backend, native, format, false, {}});
    HGLRC handle = context.get();
    std::lock_guard guard(state.lock);
    state.contexts[handle] = std::move(context);
    return handle;
}

BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC context)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    HGLRC__* target = nullptr;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::MakeCurrent, window, 0);
        if (Fails(state, WglTest::Call::MakeCurrent)) {
            SetLastError(ERROR_INVALID_PIXEL_FORMAT);
            return FALSE;
        }
        if (context != nullptr) {
            auto it = state.contexts.find(context);
            auto format = state.realFormats.find(window);
            if (it == state.contexts.end() || window == nullptr) {
                SetLastError(ERROR_INVALID_HANDLE);
                return FALSE;
            }
            // The window's kept real format must equal the one the context was made for.
            if (format == state.realFormats.end() || format->second != it->second->format) {
                SetLastError(ERROR_INVALID_PIXEL_FORMAT);
                return FALSE;
            }
            target = it->second.get();
        }
    }
    // A null context releases whatever is current on this thread. This succeeds even when nothing
    // is current.
    if (target == nullptr) {
        if (current.context != nullptr) {
            current.context->backend->ReleaseCurrent();
        }
        current = Current{};
        return TRUE;
    }
    // Destroyed windows are pruned before the bind.
    target->backend->ForgetDestroyedWindows();
    if (!target->backend->MakeCurrent(window, target->native)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The device context is kept for wglGetCurrentDC, and the window so a swap can find the
    // drawing context.
    current = Current{context, deviceContext, window};
    return TRUE;
}

BOOL WINAPI wglDeleteContext(HGLRC context)
{
    State& state = TheState();
    std::unique_ptr<HGLRC__> owned;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::DeleteContext, nullptr, 0);
        auto it = state.contexts.find(context);
        if (it == state.contexts.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Ownership leaves the map under the lock, so other threads can no longer find the handle.
        // It is released and destroyed after the lock is dropped.
        owned = std::move(it->second);
        state.contexts.erase(it);
    }
    // Only this thread's binding is released.
    if (current.context == context) {
        owned->backend->ReleaseCurrent();
        current = Current{};
    }
    owned->backend->DeleteContext(owned->native);
    return TRUE;
}

HGLRC WINAPI wglGetCurrentContext()
{
    return current.context;
}

HDC WINAPI wglGetCurrentDC()
{
    return current.deviceContext;
}

PROC WINAPI wglGetProcAddress(const char* name)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    // A null name is treated as empty and recorded as such.
    const std::string_view asked = name != nullptr ? name : "";
    Record(state, WglTest::Call::GetProcAddress, nullptr, 0, std::string(asked));
    // The entry points are the current context's driver's: with no context current there is no
    // driver to ask, and the system answers null whatever the name.
    if (current.context == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Without a table both ARB entry points are offered; a table can withhold either.
    const bool extensions = !state.table || state.table->hasExtensionsString;
    const bool choose = !state.table || state.table->hasChoosePixelFormat;
    if (asked == "wglGetExtensionsStringARB" && extensions) {
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&GetExtensionsStringARB));
    }
    if (asked == "wglChoosePixelFormatARB" && choose) {
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&ChoosePixelFormatARB));
    }
    // The hint entry point does not depend on the table, only on WithholdSwapHint.
    if (asked == "glAddSwapHintRectWIN" && !state.swapHintWithheld) {
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(&AddSwapHintRect));
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI wglSwapLayerBuffers(HDC deviceContext, UINT planes)
{
    const HWND window = Win32Detail::WindowOfDeviceContext(deviceContext);
    State& state = TheState();
    HGLRC__* context = nullptr;
    std::optional<std::vector<SwapArea>> areas;
    {
        std::lock_guard guard(state.lock);
        Record(state, WglTest::Call::SwapLayerBuffers, window, 0);
        // Only the main plane can be swapped, and only on a window that has kept a real format.
        if (window == nullptr || planes != WGL_SWAP_MAIN_PLANE ||
            state.realFormats.count(window) == 0) {
            SetLastError(window == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The context drawing the window: the current one when it is on this window.
        if (current.window == window && current.context != nullptr) {
            context = current.context;
            if (context->hinted) {
                // The moved-from vector is cleared so the next hints start from an empty list.
                areas = std::move(context->hints);
                context->hints.clear();
                context->hinted = false;
            }
        }
    }
    Backend* backend = BackendFor(window);
    if (backend == nullptr || !backend->Swap(window, context != nullptr ? context->native : nullptr,
                                             areas ? &*areas : nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace WglTest {

// The table's numbering starts afresh, but real formats already kept stay kept.
void SetFormatTable(const FormatTable& table)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    state.table = table;
    state.tableFormats.clear();
}

// Contexts, real formats and each thread's current context are left as they are.
void Reset()
{
    State& state = TheState();
    {
        std::lock_guard guard(state.lock);
        state.table.reset();
        state.tableFormats.clear();
        state.armed.clear();
        state.record.clear();
        state.swapHintWithheld = false;
    }
    // Ends window failures in the same way as FailTemporaryWindow(false).
    Win32Test::FailWindowsOfClass(u"");
}

void WithholdSwapHint(bool withhold)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    state.swapHintWithheld = withhold;
}

void FailCall(Call call, int nth, bool andLater)
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    // A count below 1 becomes 1, so the next call of that kind fails.
    state.armed[call] = Armed{std::max(1, nth), andLater};
}

void FailTemporaryWindow(bool fail)
{
    // True makes Win32Test fail windows of the STATIC class.
    Win32Test::FailWindowsOfClass(fail ? u"STATIC" : u"");
}

std::vector<RecordedCall> TakeCalls()
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    // The calls come out oldest first, and the record is emptied.
    std::vector<RecordedCall> out(state.record.begin(), state.record.end());
    state.record.clear();
    return out;
}

HGLRC CurrentContext()
{
    return current.context;
}

// Counts every context not yet deleted, on any thread.
int LiveContextCount()
{
    State& state = TheState();
    std::lock_guard guard(state.lock);
    return static_cast<int>(state.contexts.size());
}

}  // namespace WglTest
