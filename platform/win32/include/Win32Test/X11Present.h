#pragma once
// Tests and benchmarks: what the X11 windowing handed the server of windows' pixels, and a switch
// that sends them through the connection's socket (XPutImage) as with a server without MIT-SHM.
// The program never calls these.

#include <cstdint>

namespace Win32Test {

struct PresentCounts
{
    uint64_t areas = 0;        // rectangles put
    uint64_t pixelBytes = 0;   // their pixels' bytes, however they went
    uint64_t socketBytes = 0;  // of those, the bytes that went through the socket
};

// Since the program started.
PresentCounts GetPresentCounts();

// False: every present goes through XPutImage, even where the server takes shared memory; true
// (the default): shared memory where the server takes it.
void UseSharedMemoryPresents(bool use);

}  // namespace Win32Test
