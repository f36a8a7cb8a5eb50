// quorvel-panel-run: Quorvel's start-up, plus a thread that clicks through the panel on its X
// display as a user would (PanelClicker). What to pick comes from the environment:
//   QUORVEL_RUN_BUFFER  the buffer size's row (default "256")
//   QUORVEL_RUN_RATE    the sample rate's row (default "96000")
//   QUORVEL_RUN_PNG     where the window's screenshot goes (none when unset)
//   QUORVEL_RUN_HOLD=1  after the picks, stdin lines "show" print the panel again, "pick rate
//                       R" picks that rate and tells the milliseconds from the key that took it
//                       to the panel showing the driver's confirmation; "close" or the end of
//                       input closes it
// The result is the panel's exit code, or 4 when it exited in order but a pick was not
// confirmed; without a display the panel runs as Quorvel does and nothing is clicked.
#include <cstdlib>
#include <string>
#include <thread>

#include <windows.h>

#include "PanelClicker.h"
#include "PanelView.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

namespace {

std::string FromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

int main()
{
    // The clicking thread has a display connection of its own beside the panel's.
    XInitThreads();
    PanelRun::ClickPlan plan;
    plan.bufferSize = FromEnvironment("QUORVEL_RUN_BUFFER", "256");
    plan.sampleRate = FromEnvironment("QUORVEL_RUN_RATE", "96000");
    plan.png = FromEnvironment("QUORVEL_RUN_PNG", "");
    plan.hold = FromEnvironment("QUORVEL_RUN_HOLD", "0") == "1";
    int clicks = 0;
    std::thread clicker;
    if (!FromEnvironment("DISPLAY", "").empty()) {
        clicker = std::thread([&] { clicks = PanelRun::RunClicks(plan); });
    }
    // A null instance is the program's own file, whose resources it reads.
    const int result = WinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOW);
    PanelRun::SetPanelClosed();
    if (clicker.joinable()) {
        clicker.join();
    }
    return result != 0 ? result : clicks;
}
