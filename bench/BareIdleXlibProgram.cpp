// The reference of the idle window's CPU: a bare Xlib client that shows one window and, as a
// toolkit's main loop does, sleeps on its connection and a 33 ms timer, calling XPending once per
// wake. Usage: BareIdleXlibProgram display seconds [left]; prints the CPU seconds of its loop
// alone. Its window stands at `left` (0 by default) on the screen's top edge.
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

double Seconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: BareIdleXlibProgram display seconds [left]\n");
        return 2;
    }
    Display* display = XOpenDisplay(argv[1]);
    if (display == nullptr) {
        std::fprintf(stderr, "BareIdleXlibProgram: the display %s did not open\n", argv[1]);
        return 1;
    }
    const double seconds = std::atof(argv[2]);
    const int left = argc == 4 ? std::atoi(argv[3]) : 0;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), left, 0, 1024,
                                              768, 0, 0, 0x2B2E36);
    XSelectInput(display, window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    itimerspec period{};
    period.it_interval.tv_nsec = 33 * 1000 * 1000;
    period.it_value.tv_nsec = 33 * 1000 * 1000;
    timerfd_settime(timer, 0, &period, nullptr);

    const double cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const double end = Seconds(CLOCK_MONOTONIC) + seconds;
    long wakes = 0;
    while (Seconds(CLOCK_MONOTONIC) < end) {
        pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {timer, POLLIN, 0}};
        poll(waits, 2, -1);
        if ((waits[1].revents & POLLIN) != 0) {
            uint64_t expirations = 0;
            (void)!read(timer, &expirations, sizeof expirations);
        }
        ++wakes;
        int pending = XPending(display);
        while (pending-- > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    std::printf("%.9f %ld\n", cpu, wakes);
    close(timer);
    XCloseDisplay(display);
    return 0;
}
