#pragma once
// The first painted frame's time, for the start-up benchmark (Win32Test/FirstFrame.h).

namespace Win32Internal {

// Called after a top-level window's pixels were sent and the server has taken them; writes the
// time on the first call of the process when the variable names a file, nothing otherwise.
void RecordFirstPresentedFrame();

}  // namespace Win32Internal
