#pragma once
// The X11 presents' counters and the switch of Win32Test/X11Present.h, for the back end.

#include <cstdint>

namespace Win32Detail {

void CountPresentedArea(uint64_t bytes, bool throughSocket);
bool SharedMemoryPresentsAllowed();

}  // namespace Win32Detail
