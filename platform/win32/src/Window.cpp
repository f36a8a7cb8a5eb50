// Device contexts and the pixel surfaces of windows.

#include <algorithm>
#include <atomic>

#include "Win32Test/HeadlessWindow.h"
#include "Win32Test/ScreenDpi.h"
#include "Win32Test/Windowing.h"
#include "WindowModel.h"
#include "win32/WindowSurface.h"

using namespace Win32Detail;

namespace {

// Atomic because SetScreenDpi writes it without taking the model lock, while GetDeviceCaps reads
// it under that lock.
std::atomic<int> screenDpi{96};
// OR-ed into every pixel that is read or filled, so the alpha byte is always full.
constexpr uint32_t kOpaque = 0xFF000000u;

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

HDC GetDC(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    // A null window is allowed and yields a device context tied to no window; an unknown non-null
    // handle yields nullptr.
    if (window != nullptr && object == nullptr) {
        return nullptr;
    }
    HDC deviceContext = new HDC__{window};
    // The set of live device contexts is what the other calls check a handle against before
    // dereferencing it.
    model.deviceContexts.insert(deviceContext);
    if (object != nullptr) {
        ++object->openDeviceContexts;
    }
    return deviceContext;
}

int ReleaseDC(HWND window, HDC deviceContext)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    // A device context is released only by the window it was taken for; one that is unknown or
    // released twice returns 0.
    if (model.deviceContexts.count(deviceContext) == 0 || deviceContext->window != window) {
        return 0;
    }
    model.deviceContexts.erase(deviceContext);
    if (WindowObject* object = Find(model, window)) {
        // Keeps openDeviceContexts equal to the window's live device contexts, which
        // GetOpenDeviceContextCount reports.
        --object->openDeviceContexts;
    }
    delete deviceContext;
    return 1;
}

int GetDeviceCaps(HDC deviceContext, int index)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (model.deviceContexts.count(deviceContext) == 0) {
        return 0;
    }
    const WindowObject* object = Find(model, deviceContext->window);
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return screenDpi.load();
        case HORZRES:
            // Size comes from the window's client area; a device context with no window reports 0.
            return object != nullptr ? ClientWidth(model, *object) : 0;
        case VERTRES:
            return object != nullptr ? ClientHeight(model, *object) : 0;
        default:
            return 0;
    }
}

namespace Win32Detail {

bool GetWindowSurface(HWND window, WindowSurface* surface)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (surface == nullptr || object == nullptr) {
        return false;
    }
    // A child draws into its top-level window's pixels at the child's client offset inside that
    // surface.
    const SurfaceView view = ViewOf(model, *object);
    WindowObject& top = *view.top;
    if (top.pixels->empty()) {
        return false;
    }
    *surface = WindowSurface{.pixels = top.pixels->data(),
                             .width = top.surfaceWidth,
                             .height = top.surfaceHeight,
                             .stride = top.surfaceWidth * 4,
                             .holder = top.pixels,
                             .clientLeft = view.client.x,
                             .clientTop = view.client.y,
                             .visible = {}};
    // Visible rects are kept in top-level coordinates and moved into the window's client
    // coordinates: with the client at (10,20), {10,20,50,60} becomes {0,0,40,40}.
    for (const RECT& r : view.visible.Rects()) {
        surface->visible.push_back(RECT{r.left - view.client.x, r.top - view.client.y,
                                        r.right - view.client.x, r.bottom - view.client.y});
    }
    return true;
}

bool GetNativeDrawable(HWND window, NativeWindow* native)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (native == nullptr || object == nullptr || model.backend == nullptr) {
        return false;
    }
    return model.backend->Native(*object, native);
}

HWND WindowOfDeviceContext(HDC deviceContext)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (deviceContext == nullptr || model.deviceContexts.count(deviceContext) == 0) {
        return nullptr;
    }
    return deviceContext->window;
}

void SetWindowDrawnByOpenGL(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (WindowObject* object = Find(model, window)) {
        object->drawnByOpenGL = true;
    }
}

void PresentWindowSurface(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object != nullptr && model.backend != nullptr) {
        // A child's drawing is in its top-level window's surface.
        WindowObject& top = *ViewOf(model, *object).top;
        // Presents the whole top-level surface, whichever window was named.
        model.backend->Present(top, {RECT{0, 0, top.surfaceWidth, top.surfaceHeight}});
    }
}

void PresentWindowSurface(HWND window, const std::vector<RECT>& areas)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    if (object == nullptr || model.backend == nullptr || areas.empty()) {
        return;
    }
    const SurfaceView view = ViewOf(model, *object);
    std::vector<RECT> shown;
    for (const RECT& area : areas) {
        // Moves each client-space area into top-level coordinates, then clips it against every
        // visible rect. With the client at (10,20), area {0,0,5,5} becomes {10,20,15,25}, and only
        // its visible parts are presented.
        const RECT onTop{area.left + view.client.x, area.top + view.client.y,
                         area.right + view.client.x, area.bottom + view.client.y};
        for (const RECT& visible : view.visible.Rects()) {
            const RECT part = Intersect(onTop, visible);
            if (!IsEmptyRect(part)) {
                shown.push_back(part);
            }
        }
    }
    if (!shown.empty()) {
        model.backend->Present(*view.top, shown);
    }
}

}  // namespace Win32Detail

namespace Win32Test {

HWND CreateHeadlessWindow(int width, int height)
{
    UseHeadless();
    WNDCLASSW windowClass{};
    // The class is registered only on the first call, so later calls reuse it.
    if (!GetClassInfoW(nullptr, u"Win32TestPlainWindow", &windowClass)) {
        windowClass.lpfnWndProc = PlainProcedure;
        windowClass.lpszClassName = u"Win32TestPlainWindow";
        RegisterClassW(&windowClass);
    }
    // Negative sizes are clamped to 0.
    return CreateWindowExW(0, u"Win32TestPlainWindow", u"", WS_POPUP, 0, 0, std::max(width, 0),
                           std::max(height, 0), nullptr, nullptr, nullptr, nullptr);
}

void DestroyHeadlessWindow(HWND window)
{
    DestroyAnyThread(window);
}

uint32_t GetWindowPixel(HWND window, int x, int y)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    WindowObject* object = Find(model, window);
    // Coordinates are checked against the window's own surface size before being moved into the
    // top-level surface, which is then checked again.
    if (object == nullptr || x < 0 || y < 0 || x >= object->surfaceWidth ||
        y >= object->surfaceHeight) {
        return 0;
    }
    // A child window shows what its top-level surface holds where it lies.
    const SurfaceView view = ViewOf(model, *object);
    const WindowObject& top = *view.top;
    const int atX = x + view.client.x;
    const int atY = y + view.client.y;
    if (atX < 0 || atY < 0 || atX >= top.surfaceWidth || atY >= top.surfaceHeight) {
        return 0;
    }
    // Pixels are stored row by row, each row surfaceWidth values long.
    return (*top.pixels)[static_cast<size_t>(atY) * top.surfaceWidth + atX] | kOpaque;
}

void FillWindow(HWND window, uint32_t rgb)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    if (WindowObject* object = Find(model, window)) {
        // Fills this window's own pixel buffer, not its top-level surface.
        std::fill(object->pixels->begin(), object->pixels->end(), rgb | kOpaque);
    }
}

int GetOpenDeviceContextCount(HWND window)
{
    Model& model = TheModel();
    std::lock_guard guard(model.lock);
    const WindowObject* object = Find(model, window);
    return object != nullptr ? object->openDeviceContexts : 0;
}

}  // namespace Win32Test

namespace Win32Test {

void SetScreenDpi(int dotsPerInch)
{
    screenDpi = dotsPerInch;
}

}  // namespace Win32Test
