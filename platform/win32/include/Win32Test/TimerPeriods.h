#pragma once
// Tests: how many timeBeginPeriod calls are not yet matched by timeEndPeriod.

namespace Win32Test {

int GetActiveTimerPeriods();
void ResetTimerPeriods();

}  // namespace Win32Test
