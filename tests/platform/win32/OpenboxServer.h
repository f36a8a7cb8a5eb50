#pragma once
// A real window manager (openbox) on an Xvfb server of the test's own, both stopped by their
// process ids. Ready once the manager names its check window on the root, as EWMH managers do.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names included before it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

class OpenboxServer
{
public:
    // False (with the reason) when Xvfb or openbox is missing or does not come up in 10 s.
    bool Start(std::string* why, const char* screen = "800x600x24")
    {
        if (!xvfb_.Start(why, screen)) {
            return false;
        }
        display_ = XOpenDisplay(xvfb_.Name().c_str());
        if (display_ == nullptr) {
            *why = "the display did not open";
            return false;
        }
        managerPid_ = fork();
        if (managerPid_ == 0) {
            setenv("DISPLAY", xvfb_.Name().c_str(), 1);
            // No session manager, and the stock configuration rather than the user's.
            execlp("openbox", "openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (managerPid_ < 0) {
            *why = "no process for openbox";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ManagerRunning()) {
            int status = 0;
            if (waitpid(managerPid_, &status, WNOHANG) == managerPid_) {
                managerPid_ = -1;
                *why = "openbox did not start (is it installed?)";
                return false;
            }
            if (std::chrono::steady_clock::now() > end) {
                *why = "openbox did not come up";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The check window comes before the manager reads its theme and fonts, and a map request
        // it has while starting is dropped: only a window it has taken in (WM_STATE) shows it is
        // answering, so the probe asks again until it is.
        const Window probe =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(display_, probe);
        XSync(display_, False);
        const Atom wmState = XInternAtom(display_, "WM_STATE", False);
        for (int tries = 1; !HasProperty(probe, wmState, wmState); ++tries) {
            if (tries % 50 == 0) {
                XUnmapWindow(display_, probe);
                XMapWindow(display_, probe);
                XSync(display_, False);
            }
            if (std::chrono::steady_clock::now() > end) {
                *why = "openbox did not take in a window";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return true;
    }

    void Stop()
    {
        if (managerPid_ > 0) {
            kill(managerPid_, SIGTERM);
            waitpid(managerPid_, nullptr, 0);
            managerPid_ = -1;
        }
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
        xvfb_.Stop();
    }

    ~OpenboxServer() { Stop(); }

    const std::string& Name() const { return xvfb_.Name(); }
    // The test's own connection, as another program's.
    Display* Tester() const { return display_; }

private:
    bool ManagerRunning()
    {
        return HasProperty(DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), XA_WINDOW);
    }

    bool HasProperty(Window window, Atom property, Atom wanted)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool present = XGetWindowProperty(display_, window, property, 0, 1, False, wanted,
                                                &type, &format, &count, &after, &data) == Success &&
                             data != nullptr && count == 1;
        if (data != nullptr) {
            XFree(data);
        }
        return present;
    }

    XvfbServer xvfb_;
    Display* display_ = nullptr;
    pid_t managerPid_ = -1;
};
