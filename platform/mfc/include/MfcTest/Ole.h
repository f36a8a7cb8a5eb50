#pragma once
// Test control of the class library's process services.

namespace MfcTest {

// The next AfxOleInit calls fail while set.
void SetOleInitFails(bool fails);
// How many times AfxOleInit succeeded since the process started.
int GetOleInitCount();

}  // namespace MfcTest
