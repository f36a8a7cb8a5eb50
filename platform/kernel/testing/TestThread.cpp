/*
 * Runs a test's body on its own thread, catching any exception there and keeping its text. Join,
 * or the destructor if Join was never called, runs the release callback, joins, and reports a kept
 * failure at the line that started the thread. The constructor records how many exceptions were in
 * flight, so the destructor can tell whether the test's thread is leaving by a new one.
 */
#include "TestThread.h"

#include <gtest/gtest.h>

#include <exception>
#include <utility>

namespace Platform::Kernel::Testing {

TestThread::TestThread(std::function<void()> body, std::function<void()> release, const char* file,
                       int line)
    : release_(std::move(release)), file_(file), line_(line), unwinding_(std::uncaught_exceptions())
{
    thread_ = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (const std::exception& e) {
            failure_ = e.what();
            // The release store follows the write of failure_, so a thread that sees Failed() true
            // through its acquire load also sees the text.
            failed_.store(true, std::memory_order_release);
        } catch (...) {
            failure_ = "an exception that is not a std::exception";
            failed_.store(true, std::memory_order_release);
        }
    });
}

TestThread::~TestThread()
{
    if (!thread_.joinable()) {
        return;
    }
    // More exceptions in flight than at construction means this scope is being left by one thrown
    // after the thread started.
    if (std::uncaught_exceptions() > unwinding_) {
        // The exception's own text follows in GoogleTest's report of the test.
        ADD_FAILURE_AT(file_, line_)
            << "the test's thread left by an exception while the thread started here ran: "
               "released and joined";
    }
    Join();
}

void TestThread::Join()
{
    if (!thread_.joinable()) {
        return;
    }
    // The release runs before the join so a body waiting on a flag or a held completion can end;
    // without it the join could block forever.
    if (release_) {
        release_();
    }
    thread_.join();
    if (Failed()) {
        ADD_FAILURE_AT(file_, line_) << "the thread started here stopped on " << failure_;
    }
}

}  // namespace Platform::Kernel::Testing
