#pragma once
// One X server for a whole test suite: the windowing layer's windows go to it, and the test
// keeps a connection of its own to it, as another program would have (XTest input, XGetImage).
// A suite without a server fails each test with the reason: none passes over the X server.

#include <string>

#include "Win32Test/Windowing.h"
#include "XvfbServer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with names included before it.
#include <X11/Xlib.h>

class XvfbSuite
{
public:
    void Start(const char* screen)
    {
        server_ = new XvfbServer;
        if (!server_->Start(&failure_, screen)) {
            return;
        }
        tester_ = XOpenDisplay(server_->Name().c_str());
        if (tester_ == nullptr || !Win32Test::UseDisplay(server_->Name().c_str())) {
            failure_ = "the display did not open";
        }
    }

    void Stop()
    {
        if (tester_ != nullptr) {
            XCloseDisplay(tester_);
            tester_ = nullptr;
        }
        delete server_;  // stops the server by its pid
        server_ = nullptr;
    }

    // Empty when the server and both connections are up.
    const std::string& Failure() const { return failure_; }
    Display* Tester() const { return tester_; }

private:
    XvfbServer* server_ = nullptr;
    Display* tester_ = nullptr;
    std::string failure_;
};
