// A thread of a threads test, started from the test's body. A bare std::thread that is still
// joinable when the test's thread leaves its scope aborts the whole program ("terminate called
// without an active exception"), naming neither the failed check nor the bug check that left it:
// an ASSERT that returns, a bug check the fixture turns into an exception on the test's thread,
// or any exception escaping the thread itself does that. A TestThread instead
// - catches whatever its body throws (a bug check raised on it) on the thread itself, which then
//   ends, and reports it on the test's thread as a failure at the line that started it, with the
//   bug check's text;
// - when it goes out of scope, runs its release (what lets the body end: a flag set, a held
//   completion let go) and joins it, reporting when the test's thread left by an exception while
//   it ran. Failed() lets the test's thread stop waiting for a thread that has ended so.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace Platform::Kernel::Testing {

class TestThread
{
public:
    // file and line: where the test starts it (the caller's, as given by default).
    TestThread(std::function<void()> body, std::function<void()> release,
               const char* file = __builtin_FILE(), int line = __builtin_LINE());
    ~TestThread();
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // Runs the release, waits for the thread to end and reports what it raised; once only.
    void Join();
    // The body ended on an exception (reported at Join).
    bool Failed() const { return failed_.load(std::memory_order_acquire); }

private:
    std::function<void()> release_;
    const char* file_;
    int line_;
    int unwinding_ = 0;  // exceptions in flight on the test's thread when it started
    std::atomic<bool> failed_{false};
    std::string failure_;
    std::thread thread_;
};

}  // namespace Platform::Kernel::Testing
