#pragma once
// Another X client on the test's display: it reads the CLIPBOARD selection as any program would
// (TARGETS, UTF8_STRING, STRING, INCR followed) and owns it with a text it serves from a thread
// of its own (large texts by INCR, at the pace it is given), or owns it and never answers.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// How an owner sends by INCR: a text longer than a piece goes in pieces, each the pause after the
// requestor took the one before.
struct OwnerPace
{
    size_t piece = 64 * 1024;
    std::chrono::milliseconds pause{0};
};

class OtherXClient
{
public:
    explicit OtherXClient(const std::string& name) : name(name) {}
    ~OtherXClient() { StopOwning(); }

    // The selection converted to the target: its bytes, nothing when refused or not answered
    // within two seconds. The type it came as goes to *type.
    std::optional<std::vector<uint8_t>> Convert(const char* targetName, std::string* type = nullptr)
    {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) {
            return std::nullopt;
        }
        const Window window = MakeWindow(display);
        const Atom selection = XInternAtom(display, "CLIPBOARD", False);
        const Atom target = XInternAtom(display, targetName, False);
        const Atom property = XInternAtom(display, "OTHER_CLIENT", False);
        const Atom incr = XInternAtom(display, "INCR", False);
        XConvertSelection(display, selection, target, property, window, CurrentTime);
        XFlush(display);
        std::optional<std::vector<uint8_t>> result;
        XEvent event;
        if (Wait(display, window, SelectionNotify, event) && event.xselection.property != None) {
            std::vector<uint8_t> bytes;
            Atom got = None;
            Take(display, window, property, got, bytes);
            if (type != nullptr) {
                char* text = XGetAtomName(display, got);
                *type = text != nullptr ? text : "";
                XFree(text);
            }
            if (got == incr) {
                bytes.clear();
                bool ended = false;
                while (!ended && Wait(display, window, PropertyNotify, event)) {
                    if (event.xproperty.atom != property ||
                        event.xproperty.state != PropertyNewValue) {
                        continue;
                    }
                    std::vector<uint8_t> piece;
                    Atom pieceType = None;
                    Take(display, window, property, pieceType, piece);
                    if (pieceType == None) {
                        continue;  // a notice older than the property's last deletion
                    }
                    ended = piece.empty();
                    bytes.insert(bytes.end(), piece.begin(), piece.end());
                }
                if (ended) {
                    result = bytes;
                }
            } else {
                result = bytes;
            }
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
        return result;
    }

    // Takes the selection and serves the UTF-8 text (silent: answers nothing) until stopped.
    void Own(const std::string& utf8, bool silent = false, OwnerPace pace = {})
    {
        StopOwning();
        stop = false;
        owned = false;
        sent = 0;
        server = std::thread([this, utf8, silent, pace] { Serve(utf8, silent, pace); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!owned && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void StopOwning()
    {
        stop = true;
        if (server.joinable()) {
            server.join();
        }
    }

    // Bytes of the text sent by INCR since the last Own.
    size_t Sent() const { return sent; }

private:
    static Window MakeWindow(Display* display)
    {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        return XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                             InputOnly, CopyFromParent, CWEventMask, &attributes);
    }

    static bool Wait(Display* display, Window window, int type, XEvent& event)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            if (XCheckTypedWindowEvent(display, window, type, &event)) {
                return true;
            }
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 10);
        }
        return false;
    }

    static void Take(Display* display, Window window, Atom property, Atom& type,
                     std::vector<uint8_t>& bytes)
    {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 1 << 24, True, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        if (data != nullptr) {
            // Xlib hands 32-bit items as longs.
            const unsigned long itemSize =
                format == 32 ? sizeof(long) : static_cast<unsigned long>(format / 8);
            bytes.assign(data, data + count * itemSize);
            XFree(data);
        }
        XFlush(display);
    }

    void Serve(const std::string& utf8, bool silent, OwnerPace pace)
    {
        Display* display = XOpenDisplay(name.c_str());
        const Window window = MakeWindow(display);
        const Atom selection = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8Atom = XInternAtom(display, "UTF8_STRING", False);
        const Atom incr = XInternAtom(display, "INCR", False);
        XSetSelectionOwner(display, selection, window, CurrentTime);
        XSync(display, False);
        owned = true;
        const size_t kPiece = pace.piece;
        Window requestor = 0;
        Atom requestorProperty = None;
        size_t offset = 0;
        bool incremental = false;
        // The next piece, once the requestor took the last: when it is due (never until then). A
        // time point rather than an optional one: gcc's flow analysis at -O2 takes the optional's
        // value for possibly unset where it is read.
        constexpr auto kNotDue = std::chrono::steady_clock::time_point::max();
        auto due = kNotDue;
        while (!stop) {
            if (due != kNotDue && std::chrono::steady_clock::now() >= due) {
                due = kNotDue;
                const size_t piece = std::min(kPiece, utf8.size() - offset);
                XChangeProperty(display, requestor, requestorProperty, utf8Atom, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(utf8.data() + offset),
                                static_cast<int>(piece));
                offset += piece;
                sent = offset;
                incremental = piece != 0;
                XFlush(display);
            }
            XEvent event;
            if (!XPending(display)) {
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                poll(&wait, 1, 10);
                continue;
            }
            XNextEvent(display, &event);
            if (event.type == SelectionRequest && !silent) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                reply.xselection.property = None;
                if (request.target == utf8Atom) {
                    if (utf8.size() > kPiece) {
                        XSelectInput(display, request.requestor, PropertyChangeMask);
                        const long size = static_cast<long>(utf8.size());
                        XChangeProperty(display, request.requestor, request.property, incr, 32,
                                        PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(&size), 1);
                        requestor = request.requestor;
                        requestorProperty = request.property;
                        offset = 0;
                        incremental = true;
                        due = kNotDue;
                    } else {
                        XChangeProperty(display, request.requestor, request.property, utf8Atom, 8,
                                        PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(utf8.data()),
                                        static_cast<int>(utf8.size()));
                    }
                    reply.xselection.property = request.property;
                }
                XSendEvent(display, request.requestor, False, NoEventMask, &reply);
                XFlush(display);
            } else if (event.type == PropertyNotify && incremental &&
                       event.xproperty.window == requestor &&
                       event.xproperty.atom == requestorProperty &&
                       event.xproperty.state == PropertyDelete) {
                due = std::chrono::steady_clock::now() + pace.pause;
            }
        }
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    std::string name;
    std::thread server;
    std::atomic<bool> stop{true};
    std::atomic<bool> owned{false};
    std::atomic<size_t> sent{0};
};
