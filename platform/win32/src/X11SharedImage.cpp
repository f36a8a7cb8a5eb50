#include "X11SharedImage.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace Win32Detail {
namespace {

// The attach being checked: its connection and request's serial, and whether the server refused
// it. The handler runs on whichever thread reads an error on any connection, so the serial alone
// would also match another connection's error.
std::mutex attaching;
std::atomic<Display*> attachDisplay{nullptr};
std::atomic<unsigned long> attachSerial{0};
std::atomic<bool> attachRefused{false};
std::atomic<XErrorHandler> outerHandler{nullptr};

int NoteRefusedAttach(Display* display, XErrorEvent* error)
{
    if (display == attachDisplay.load() && error->serial == attachSerial.load()) {
        attachRefused = true;
        return 0;
    }
    const XErrorHandler outer = outerHandler.load();
    return outer != nullptr ? outer(display, error) : 0;
}

// Whether the server took the segment: a remote server answers BadAccess, which only a round
// trip shows. The error handler is the process's, so it is swapped only for that round trip.
bool Attach(Display* display, XShmSegmentInfo* info)
{
    std::lock_guard guard(attaching);
    attachRefused = false;
    attachDisplay = display;
    attachSerial = NextRequest(display);
    outerHandler = XSetErrorHandler(&NoteRefusedAttach);
    const Bool sent = XShmAttach(display, info);
    XSync(display, False);
    XSetErrorHandler(outerHandler.load());
    attachDisplay = nullptr;
    return sent != 0 && !attachRefused.load();
}

}  // namespace

std::unique_ptr<X11SharedImage> X11SharedImage::Create(Display* display, int width, int height,
                                                       bool& refused)
{
    refused = false;
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    if (XShmQueryExtension(display) == 0) {
        refused = true;
        return nullptr;
    }
    XShmSegmentInfo info{};
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    XImage* image = XShmCreateImage(display, visual, 24, ZPixmap, nullptr, &info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) {
        return nullptr;
    }
    if (image->bits_per_pixel != 32 || image->red_mask != 0xFF0000 ||
        image->green_mask != 0x00FF00 || image->blue_mask != 0x0000FF ||
        image->byte_order != LSBFirst) {
        refused = true;
        XDestroyImage(image);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(image->bytes_per_line) * image->height;
    info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    void* memory = shmat(info.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        XDestroyImage(image);
        return nullptr;
    }
    info.shmaddr = image->data = static_cast<char*>(memory);
    info.readOnly = True;
    const bool attached = Attach(display, &info);
    // Marked for removal at once: the segment goes when both sides have detached, even if this
    // process ends without its destructor.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        refused = true;
        shmdt(memory);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return std::unique_ptr<X11SharedImage>(new X11SharedImage(display, image, info));
}

X11SharedImage::~X11SharedImage()
{
    XShmDetach(display_, &info_);
    XSync(display_, False);
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
}

void X11SharedImage::Put(Drawable drawable, GC context, const uint32_t* pixels, int stride,
                         const RECT& r)
{
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * 4;
    for (LONG y = r.top; y < r.bottom; ++y) {
        const size_t offset = static_cast<size_t>(r.left) * 4;
        std::memcpy(
            image_->data + static_cast<size_t>(y) * image_->bytes_per_line + offset,
            reinterpret_cast<const char*>(pixels) + static_cast<size_t>(y) * stride + offset,
            rowBytes);
    }
    XShmPutImage(display_, drawable, context, image_, static_cast<int>(r.left),
                 static_cast<int>(r.top), static_cast<int>(r.left), static_cast<int>(r.top),
                 static_cast<unsigned>(r.right - r.left), static_cast<unsigned>(r.bottom - r.top),
                 False);
}

}  // namespace Win32Detail
