#pragma once
// Tests and benchmarks: when the environment names a file in QUORVEL_FIRST_FRAME_FILE, the X11
// windowing writes to it, once per process, the time at which the first painted frame of a
// top-level window reached the X server: its first present after a WM_PAINT reached it or a
// child (a present before, such as a renderer sizing its surface, shows nothing painted).
// CLOCK_MONOTONIC in nanoseconds, as decimal text and a newline. A program that measures its
// children's start-up reads it against its own clock. The program never calls it.

namespace Win32Test {

inline constexpr const char* kFirstFrameFileVariable = "QUORVEL_FIRST_FRAME_FILE";

}  // namespace Win32Test
