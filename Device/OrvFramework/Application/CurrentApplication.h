#pragma once
// The process's current application, set and cleared by the application object itself. Kept in
// the lowest application library so the control tree reaches the application without linking
// what the application links.

namespace Orv {

class LFrameworkApp;

void SetCurrentApplication(LFrameworkApp* application);
// Clears it only when it is still that application.
void ClearCurrentApplication(LFrameworkApp* application);

}  // namespace Orv
