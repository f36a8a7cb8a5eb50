// The clipboard on the X display: the CLIPBOARD selection. A hidden window on a connection of
// its own owns the selection while this program holds the clipboard and answers other clients
// (TARGETS, UTF8_STRING, STRING; large replies by INCR, a few requestors at a time); another
// owner's text is converted to UTF8_STRING (else STRING) and read, INCR followed, in bounded time
// and size. XFixes reports every change of owner, so another program's copy is seen before the
// next answer.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "ClipboardPeer.h"
#include "ClipboardText.h"
#include "Utf16.h"
#include "Win32Test/Clipboard.h"

namespace Win32Detail {

namespace {

using Clock = std::chrono::steady_clock;

// The clipboard service takes no text block past 16 MiB (CF_UNICODETEXT: two bytes a unit and the
// closing zero): a text that cannot fit is refused as soon as it is seen to pass, not fetched whole
// and thrown away there. No edit field wants more.
constexpr size_t kMostTextUnits = (size_t{16} << 20) / sizeof(char16_t) - 1;
// UTF-8 spends at most three bytes on a UTF-16 unit: every text that fits the block fits here.
constexpr size_t kMostReadBytes = 3 * kMostTextUnits;
// The reader runs on the window's thread: an owner that stops sending loses it after a second,
// and one that keeps sending slowly after two in all, plus a second for each 8 MiB it announced.
constexpr auto kReadPatience = std::chrono::seconds(1);
constexpr auto kReadAllowance = std::chrono::seconds(2);
constexpr size_t kAnnouncedBytesPerSecond = size_t{8} << 20;
// Events taken per turn, so that a flood of them never holds the connection past a deadline.
constexpr int kMostEventsPerTurn = 64;

// Large texts go to other clients in pieces, each transfer kept until its requestor has read it:
// a few at a time, one per property of a requestor, and none kept for a requestor that stops
// reading.
constexpr size_t kMostSendings = 4;
constexpr int64_t kSendPatienceMs = 5000;
std::atomic<int64_t> sendPatienceMs{kSendPatienceMs};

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
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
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
        // A flush may read what the server sent into Xlib's queue, where the serving thread's
        // poll cannot see it.
        WakeServer();
    }

    void Sync() override
    {
        std::lock_guard guard(x_);
        if (lost_) {
            return;
        }
        // What the server has sent by now, without a round trip: an owner change it made before
        // it answered the other program is here already.
        if (DrainLocked()) {
            WakeServer();  // the rest of a flood is the serving thread's
        }
    }

    std::optional<std::u16string> ReadOtherText() override
    {
        // One allowance for both targets: an owner that refuses the first slowly does not buy
        // more time for the second.
        const Clock::time_point start = Clock::now();
        for (Atom target : {utf8_, static_cast<Atom>(XA_STRING)}) {
            Read read;
            read.latin1 = target != utf8_;
            if (!Convert(target, read, start)) {
                return std::nullopt;  // no answer in time, or too much
            }
            if (read.refused) {
                continue;
            }
            std::u16string text = target == utf8_ ? Win32Internal::Utf8ToUtf16Lossy(
                                                        read.bytes.data(), read.bytes.size())
                                                  : FromLatin1(read.bytes);
            if (text.size() > kMostTextUnits) {
                return std::nullopt;
            }
            return text;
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
        bool latin1 = false;   // STRING: a unit a byte up to the first zero
        bool ended = false;    // STRING: a zero was seen
        size_t units = 0;      // of the text so far
        size_t announced = 0;  // the size an INCR owner gave, within the limit
        Win32Internal::Utf16LengthOfUtf8 length;
        std::vector<uint8_t> bytes;
    };

    // An INCR reply being sent into one property of a requestor's window; a window may take
    // several at once, each into its own property.
    using SendingKey = std::pair<Window, Atom>;
    struct Sending
    {
        Atom type;
        std::shared_ptr<const std::string> data;
        size_t offset = 0;
        Clock::time_point lastRead;
    };

    // Our content as other clients take it, made once per change of content.
    struct Made
    {
        DWORD sequence = 0;
        bool valid = false;
        bool ours = false;
        bool text = false;
        std::shared_ptr<const std::string> utf8;
        std::shared_ptr<const std::string> latin1;
    };

    static Clock::time_point ReadEnd(Clock::time_point start, const Read& read)
    {
        const auto extra = std::chrono::milliseconds(
            static_cast<int64_t>(read.announced * 1000 / kAnnouncedBytesPerSecond));
        return start + kReadAllowance + extra;
    }

    // Asks the owner for the target and waits while it answers; false without an answer within
    // the patience or the allowance counted from start, or past the limit.
    bool Convert(Atom target, Read& read, Clock::time_point start)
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
        bool announced = false;
        auto idleEnd = Clock::now() + kReadPatience;
        // The serving thread reads the connection too: whichever takes the answer, the other
        // hears of it through the condition.
        while (!lost_) {
            if (DrainLocked()) {
                WakeServer();  // the rest is the serving thread's while this one waits
            }
            if (read.done || read.failed) {
                break;
            }
            const Clock::time_point now = Clock::now();
            if (read.bytes.size() != seen || read.incremental != announced) {
                // An owner that keeps sending is answering, up to the allowance.
                seen = read.bytes.size();
                announced = read.incremental;
                idleEnd = now + kReadPatience;
            }
            const Clock::time_point end = std::min(idleEnd, ReadEnd(start, read));
            if (now >= end) {
                break;
            }
            // The serving thread, asleep on the connection, takes what comes and says so.
            progress_.wait_until(guard, end);
        }
        reading_ = nullptr;
        const bool answered = read.done && !read.failed;
        if (!answered && !lost_) {
            XDeleteProperty(display_, window_, property_);
            XFlush(display_);
        }
        // This thread's flushes and round trips may have left events in Xlib's queue, out of the
        // serving thread's poll's sight.
        WakeServer();
        return answered;
    }

    // Asleep on the connection with no time-out while no transfer is running; woken by what the
    // server sends, by the other threads when a transfer starts, and at the time a transfer not
    // read would be dropped.
    void Serve()
    {
        bool more = false;
        for (;;) {
            int timeoutMs = -1;
            {
                std::lock_guard guard(x_);
                if (lost_) {
                    // The display is gone: nobody is left to serve.
                    return;
                }
                // Events another thread's round trip left with Xlib are not on the socket.
                if (more || XQLength(display_) > 0) {
                    timeoutMs = 0;
                } else if (const auto due = NextDropLocked()) {
                    const auto left =
                        std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
                    timeoutMs = static_cast<int>(std::clamp<int64_t>(left, 0, 3600 * 1000));
                }
            }
            pollfd waits[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = poll(waits, wake_ >= 0 ? 2 : 1, timeoutMs);
            if (ready > 0 && wake_ >= 0 && (waits[1].revents & POLLIN) != 0) {
                uint64_t count = 0;
                (void)!read(wake_, &count, sizeof count);
            }
            std::lock_guard guard(x_);
            if (lost_) {
                return;
            }
            more = DrainLocked();
            DropStaleSendingsLocked();
        }
    }

    void WakeServer()
    {
        if (wake_ >= 0) {
            const uint64_t one = 1;
            (void)!write(wake_, &one, sizeof one);
        }
    }

    // When the first running transfer would be dropped unread, if any. Lock held.
    std::optional<Clock::time_point> NextDropLocked() const
    {
        std::optional<Clock::time_point> next;
        const auto patience = std::chrono::milliseconds(sendPatienceMs.load());
        for (const auto& [key, sending] : sending_) {
            if (!next || sending.lastRead + patience < *next) {
                next = sending.lastRead + patience;
            }
        }
        return next;
    }

    // The events that wait, a turn's worth; true when more are queued. Lock held.
    bool DrainLocked()
    {
        int taken = 0;
        while (!lost_ && taken < kMostEventsPerTurn && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(event);
            ++taken;
        }
        if (taken != 0) {
            progress_.notify_all();
        }
        return !lost_ && taken == kMostEventsPerTurn && XQLength(display_) > 0;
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
            case DestroyNotify:
                // A requestor gone in the middle of its transfers reads no more of them.
                sending_.erase(
                    sending_.lower_bound(SendingKey{event.xdestroywindow.window, 0}),
                    sending_.lower_bound(SendingKey{event.xdestroywindow.window + 1, 0}));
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
        if (!TakeProperty(type, bytes, &reading_->announced)) {
            reading_->failed = true;
            return;
        }
        if (type == incr_) {
            // The owner sends pieces, each after we deleted the previous one (done just now).
            reading_->incremental = true;
            return;
        }
        Append(bytes);
        if (!reading_->failed) {
            reading_->done = true;
        }
    }

    void Chunk(const XPropertyEvent& event)
    {
        if (reading_ == nullptr || !reading_->incremental || reading_->done || reading_->failed ||
            event.atom != property_ || event.state != PropertyNewValue) {
            return;
        }
        Atom type = None;
        std::vector<uint8_t> bytes;
        if (!TakeProperty(type, bytes, nullptr)) {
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

    // Fails the read as soon as the text would not fit the clipboard's block.
    void Append(const std::vector<uint8_t>& bytes)
    {
        Read& read = *reading_;
        if (read.bytes.size() + bytes.size() > kMostReadBytes) {
            read.failed = true;
            return;
        }
        read.bytes.insert(read.bytes.end(), bytes.begin(), bytes.end());
        if (!read.latin1) {
            read.units = read.length.Feed(read.bytes.data(), read.bytes.size());
        } else if (!read.ended) {
            const void* zero = bytes.empty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
            read.ended = zero != nullptr;
            read.units +=
                zero != nullptr
                    ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes.data())
                    : bytes.size();
        }
        if (read.units > kMostTextUnits) {
            read.failed = true;
        }
    }

    // Reads and deletes our property (8-bit data, or INCR with its size into *announced, kept
    // within the limit); false when it cannot be read.
    bool TakeProperty(Atom& type, std::vector<uint8_t>& out, size_t* announced)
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
        if (ok && type == incr_ && announced != nullptr && format == 32 && count >= 1 &&
            data != nullptr) {
            // Xlib hands 32-bit items as longs; the size is only the owner's claim.
            long size = 0;
            std::memcpy(&size, data, sizeof size);
            *announced =
                std::min(static_cast<size_t>(static_cast<unsigned long>(size) & 0xFFFFFFFFu),
                         kMostReadBytes);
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
        const Made& made = MadeContent();
        if (request.selection == clipboard_ && made.ours) {
            if (request.target == targets_) {
                std::vector<Atom> atoms{targets_};
                if (made.text) {
                    atoms.push_back(utf8_);
                    atoms.push_back(XA_STRING);
                }
                XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(atoms.data()),
                                static_cast<int>(atoms.size()));
                reply.xselection.property = property;
            } else if (made.text && (request.target == utf8_ || request.target == XA_STRING)) {
                if (Send(request.requestor, property, request.target,
                         request.target == utf8_ ? made.utf8 : made.latin1)) {
                    reply.xselection.property = property;
                }
            }
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    // What this program offers now, its text made for other clients once per change of content
    // rather than once per request: a flood of requests costs no conversions. Lock held.
    const Made& MadeContent()
    {
        // The number first: content newer than it is only made again at the next request.
        const DWORD sequence = OfferedSequence();
        if (!made_.valid || made_.sequence != sequence) {
            made_ = Made{};
            made_.sequence = sequence;
            made_.valid = true;
            const Offer offer = OfferedContent();
            made_.ours = offer.ours;
            made_.text = offer.text.has_value();
            if (offer.text) {
                made_.utf8 =
                    std::make_shared<const std::string>(Win32Internal::Utf16ToUtf8(*offer.text));
                made_.latin1 = std::make_shared<const std::string>(Latin1(*offer.text));
            }
        }
        return made_;
    }

    // False when refused: too many transfers are running.
    bool Send(Window requestor, Atom property, Atom type,
              const std::shared_ptr<const std::string>& data)
    {
        if (data->size() <= chunk_) {
            XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()),
                            static_cast<int>(data->size()));
            return true;
        }
        // A requestor that asks again into the same property has given up its earlier transfer
        // there.
        const SendingKey key{requestor, property};
        if (sending_.erase(key) == 0) {
            DropStaleSendingsLocked();
            if (sending_.size() >= kMostSendings) {
                return false;
            }
        }
        // INCR: the size first; each piece follows the requestor's deletion of the last. Its
        // window's end ends the transfer.
        XSelectInput(display_, requestor, PropertyChangeMask | StructureNotifyMask);
        const long size = static_cast<long>(data->size());
        XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        sending_[key] = Sending{type, data, 0, Clock::now()};
        // The serving thread may sleep without a time-out: it now has a transfer to time.
        WakeServer();
        return true;
    }

    // Transfers whose requestor has read nothing for the patience. Lock held.
    void DropStaleSendingsLocked()
    {
        const Clock::time_point now = Clock::now();
        const auto patience = std::chrono::milliseconds(sendPatienceMs.load());
        bool dropped = false;
        for (auto at = sending_.begin(); at != sending_.end();) {
            if (now - at->second.lastRead >= patience) {
                at = EndSendingLocked(at);
                dropped = true;
            } else {
                ++at;
            }
        }
        if (dropped) {
            XFlush(display_);
        }
    }

    // Forgets the transfer; the window's events are no longer wanted once none is left to it.
    // Lock held.
    std::map<SendingKey, Sending>::iterator EndSendingLocked(
        std::map<SendingKey, Sending>::iterator at)
    {
        const Window window = at->first.first;
        at = sending_.erase(at);
        const auto other = sending_.lower_bound(SendingKey{window, 0});
        if (other == sending_.end() || other->first.first != window) {
            XSelectInput(display_, window, NoEventMask);
        }
        return at;
    }

    void SendNext(const XPropertyEvent& event)
    {
        if (event.state != PropertyDelete) {
            return;
        }
        auto found = sending_.find(SendingKey{event.window, event.atom});
        if (found == sending_.end()) {
            return;
        }
        Sending& sending = found->second;
        sending.lastRead = Clock::now();
        const std::string& data = *sending.data;
        const size_t piece = std::min(chunk_, data.size() - sending.offset);
        XChangeProperty(display_, event.window, event.atom, sending.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data() + sending.offset),
                        static_cast<int>(piece));
        sending.offset += piece;
        if (piece == 0) {
            // The empty piece ended it.
            EndSendingLocked(found);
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
    int wake_ = -1;  // eventfd: ends the serving thread's sleep
    Read* reading_ = nullptr;
    std::map<SendingKey, Sending> sending_;
    Made made_;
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

namespace Win32Test {

void SetClipboardSendPatience(std::chrono::milliseconds patience)
{
    Win32Detail::sendPatienceMs =
        patience.count() > 0 ? patience.count() : Win32Detail::kSendPatienceMs;
}

}  // namespace Win32Test
