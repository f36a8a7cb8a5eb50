// The clipboard on the X display: the CLIPBOARD selection. A hidden window on a connection of
// its own owns the selection while this program holds the clipboard and answers other clients
// (TARGETS, UTF8_STRING, STRING; large replies by INCR); another owner's text is converted to
// UTF8_STRING (else STRING) and read, INCR followed, within a second. XFixes reports every change
// of owner, so another program's copy is seen before the next answer.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ClipboardPeer.h"
#include "ClipboardText.h"
#include "Utf16.h"

namespace Win32Detail {

namespace {

// Other programs' text beyond this is refused: no edit field wants it.
constexpr size_t kMostReadBytes = size_t{16} << 20;
// How long an owner that does not answer may keep the reader waiting.
constexpr auto kReadPatience = std::chrono::seconds(1);

std::string Latin1(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() &&
            text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
            ++index;  // one character, one "?"
            out.push_back('?');
        } else {
            out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
        }
    }
    return out;
}

std::u16string FromLatin1(const std::vector<uint8_t>& bytes)
{
    std::u16string out;
    for (uint8_t byte : bytes) {
        if (byte == 0) {
            break;
        }
        out.push_back(static_cast<char16_t>(byte));
    }
    return out;
}

class X11Clipboard final : public ClipboardPeer
{
public:
    explicit X11Clipboard(Display* display) : display_(display)
    {
        XSetIOErrorExitHandler(display_, &X11Clipboard::KeepRunning, this);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        incr_ = XInternAtom(display_, "INCR", False);
        property_ = XInternAtom(display_, "QUORVEL_CLIPBOARD", False);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent,
                          InputOnly, CopyFromParent, CWEventMask, &attributes);
        int error = 0;
        if (XFixesQueryExtension(display_, &fixesEvent_, &error)) {
            XFixesSelectSelectionInput(display_, window_, clipboard_,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        } else {
            fixesEvent_ = -1;
        }
        // The largest property a request may carry, with room for the request itself.
        long most = XExtendedMaxRequestSize(display_);
        if (most == 0) {
            most = XMaxRequestSize(display_);
        }
        chunk_ = std::clamp<size_t>(static_cast<size_t>(most) * 4, 8192, 256 * 1024) - 4096;
        XFlush(display_);
        // Serves other clients for the program's lifetime.
        std::thread([this] { Serve(); }).detach();
    }

    void Own() override
    {
        std::lock_guard guard(x_);
        if (lost_) {
            return;
        }
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        XFlush(display_);
    }

    void Sync() override
    {
        std::lock_guard guard(x_);
        if (lost_) {
            return;
        }
        // What the server has sent by now, without a round trip: an owner change it made before
        // it answered the other program is here already.
        DrainLocked();
    }

    std::optional<std::u16string> ReadOtherText() override
    {
        for (Atom target : {utf8_, static_cast<Atom>(XA_STRING)}) {
            Read read;
            if (!Convert(target, read)) {
                return std::nullopt;  // no answer in time, or too much
            }
            if (read.refused) {
                continue;
            }
            return target == utf8_
                       ? Win32Internal::Utf8ToUtf16Lossy(read.bytes.data(), read.bytes.size())
                       : FromLatin1(read.bytes);
        }
        return std::nullopt;
    }

private:
    struct Read
    {
        bool started = false;
        bool done = false;
        bool refused = false;
        bool incremental = false;
        bool failed = false;
        std::vector<uint8_t> bytes;
    };

    // An INCR reply being sent to one requestor.
    struct Sending
    {
        Atom type;
        std::string data;
        size_t offset = 0;
    };

    // Asks the owner for the target and waits while it answers; false without an answer within
    // the patience, or past the limit.
    bool Convert(Atom target, Read& read)
    {
        std::unique_lock guard(x_);
        if (lost_) {
            return false;
        }
        reading_ = &read;
        XDeleteProperty(display_, window_, property_);
        XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
        XFlush(display_);
        size_t seen = 0;
        auto deadline = std::chrono::steady_clock::now() + kReadPatience;
        // The serving thread reads the connection too: whichever takes the answer, the other
        // hears of it through the condition.
        while (!lost_) {
            DrainLocked();
            if (read.done || read.failed) {
                break;
            }
            if (read.bytes.size() != seen) {
                // An owner that keeps sending is answering.
                seen = read.bytes.size();
                deadline = std::chrono::steady_clock::now() + kReadPatience;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            progress_.wait_for(guard, std::chrono::milliseconds(5));
        }
        reading_ = nullptr;
        const bool answered = read.done && !read.failed;
        if (!answered && !lost_) {
            XDeleteProperty(display_, window_, property_);
            XFlush(display_);
        }
        return answered;
    }

    void Serve()
    {
        for (;;) {
            pollfd wait{ConnectionNumber(display_), POLLIN, 0};
            poll(&wait, 1, 100);
            std::lock_guard guard(x_);
            if (lost_) {
                // The display is gone: nobody is left to serve.
                return;
            }
            DrainLocked();
        }
    }

    // Every event that waits. Lock held.
    void DrainLocked()
    {
        bool any = false;
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(event);
            any = true;
        }
        if (any) {
            progress_.notify_all();
        }
    }

    void Handle(XEvent& event)
    {
        if (fixesEvent_ >= 0 && event.type == fixesEvent_ + XFixesSelectionNotify) {
            const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
            if (notify.selection == clipboard_ && notify.owner != window_) {
                OtherProgramTook();
            }
            return;
        }
        switch (event.type) {
            case SelectionRequest:
                Answer(event.xselectionrequest);
                return;
            case SelectionNotify:
                Received(event.xselection);
                return;
            case PropertyNotify:
                if (event.xproperty.window == window_) {
                    Chunk(event.xproperty);
                } else {
                    SendNext(event.xproperty);
                }
                return;
            default:
                return;
        }
    }

    // The owner's answer to our conversion.
    void Received(const XSelectionEvent& event)
    {
        if (reading_ == nullptr || event.requestor != window_) {
            return;
        }
        if (event.property == None) {
            reading_->refused = true;
            reading_->done = true;
            return;
        }
        Atom type = None;
        std::vector<uint8_t> bytes;
        if (!TakeProperty(type, bytes)) {
            reading_->failed = true;
            return;
        }
        if (type == incr_) {
            // The owner sends pieces, each after we deleted the previous one (done just now).
            reading_->incremental = true;
            return;
        }
        Append(bytes);
        reading_->done = true;
    }

    void Chunk(const XPropertyEvent& event)
    {
        if (reading_ == nullptr || !reading_->incremental || event.atom != property_ ||
            event.state != PropertyNewValue) {
            return;
        }
        Atom type = None;
        std::vector<uint8_t> bytes;
        if (!TakeProperty(type, bytes)) {
            reading_->failed = true;
            return;
        }
        if (type == None) {
            return;  // a notice older than our last deletion: the property is gone already
        }
        if (bytes.empty()) {
            reading_->done = true;
            return;
        }
        Append(bytes);
    }

    void Append(const std::vector<uint8_t>& bytes)
    {
        if (reading_->bytes.size() + bytes.size() > kMostReadBytes) {
            reading_->failed = true;
            return;
        }
        reading_->bytes.insert(reading_->bytes.end(), bytes.begin(), bytes.end());
    }

    // Reads and deletes our property (8-bit data only); false when it cannot be read.
    bool TakeProperty(Atom& type, std::vector<uint8_t>& out)
    {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window_, property_, 0,
                               static_cast<long>(kMostReadBytes / 4) + 1, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success) {
            return false;
        }
        bool ok = after == 0 && (type == incr_ || format == 8 || count == 0);
        if (ok && type != incr_ && data != nullptr && count != 0) {
            out.assign(data, data + count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        XFlush(display_);
        return ok;
    }

    void Answer(const XSelectionRequestEvent& request)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = display_;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // Obsolete clients name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;
        const Offer offer = OfferedContent();
        if (request.selection == clipboard_ && offer.ours) {
            if (request.target == targets_) {
                std::vector<Atom> atoms{targets_};
                if (offer.text) {
                    atoms.push_back(utf8_);
                    atoms.push_back(XA_STRING);
                }
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(atoms.data()),
                                static_cast<int>(atoms.size()));
                reply.xselection.property = property;
            } else if (offer.text && (request.target == utf8_ || request.target == XA_STRING)) {
                std::string data = request.target == utf8_ ? Win32Internal::Utf16ToUtf8(*offer.text)
                                                           : Latin1(*offer.text);
                Send(request.requestor, property, request.target, std::move(data));
                reply.xselection.property = property;
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    void Send(Window requestor, Atom property, Atom type, std::string data)
    {
        if (data.size() <= chunk_) {
            XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()));
            return;
        }
        // INCR: the size first; each piece follows the requestor's deletion of the last.
        XSelectInput(display_, requestor, PropertyChangeMask);
        const long size = static_cast<long>(data.size());
        XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        sending_[{requestor, property}] = Sending{type, std::move(data), 0};
    }

    void SendNext(const XPropertyEvent& event)
    {
        if (event.state != PropertyDelete) {
            return;
        }
        auto found = sending_.find({event.window, event.atom});
        if (found == sending_.end()) {
            return;
        }
        Sending& sending = found->second;
        const size_t piece = std::min(chunk_, sending.data.size() - sending.offset);
        XChangeProperty(
            display_, event.window, event.atom, sending.type, 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(sending.data.data() + sending.offset),
            static_cast<int>(piece));
        sending.offset += piece;
        if (piece == 0) {
            // The empty piece ended it.
            XSelectInput(display_, event.window, NoEventMask);
            sending_.erase(found);
        }
        XFlush(display_);
    }

public:
    // Instead of Xlib's exit when the display goes: the clipboard falls silent.
    static void KeepRunning(Display*, void* self)
    {
        static_cast<X11Clipboard*>(self)->lost_ = true;
    }

private:
    Display* display_;
    std::atomic<bool> lost_{false};
    std::mutex x_;  // the connection and what follows
    std::condition_variable progress_;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom targets_ = None;
    Atom utf8_ = None;
    Atom incr_ = None;
    Atom property_ = None;
    int fixesEvent_ = -1;
    size_t chunk_ = 65536;
    Read* reading_ = nullptr;
    std::map<std::pair<Window, Atom>, Sending> sending_;
};

}  // namespace

void StartX11Clipboard(const char* name)
{
    static std::once_flag once;
    std::call_once(once, [name] {
        Display* display = XOpenDisplay(name);
        if (display == nullptr) {
            return;
        }
        // Lives as long as the program, as the windows' connection does.
        SetClipboardPeer(new X11Clipboard(display));
    });
}

}  // namespace Win32Detail
