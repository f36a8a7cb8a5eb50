#pragma once
// For tests of what must be released before GDI+ goes down: the observer is called by
// GdiplusShutdown while GDI+ is still up, once for each shutdown that takes effect.

namespace GdiplusTest {

using ShutdownObserver = void (*)();

// Null stops observing.
void SetShutdownObserver(ShutdownObserver observer);

}  // namespace GdiplusTest
