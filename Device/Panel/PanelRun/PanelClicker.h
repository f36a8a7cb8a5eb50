#pragma once
// The clicking thread of quorvel-panel-run: on the X display the panel shows on, it picks a
// buffer size and a sample rate in the two combo boxes with XTest input as a user would (a click
// on the box opens its list, a click on the row takes it), waits until the driver has confirmed
// each (the engine holds the driver's value and the box shows it), prints what the panel shows,
// saves a screenshot of the window and closes it with Alt+F4.

#include <cstdint>
#include <string>

namespace PanelRun {

struct ClickPlan
{
    std::string bufferSize = "256";  // the row texts to pick
    std::string sampleRate = "96000";
    std::string png;    // the screenshot; none when empty
    bool hold = false;  // after the picks, serve stdin ("show", "close") until "close" or EOF
};

// Runs the plan; the process's result: 0 when every pick was confirmed, else 4. The window is
// closed either way once it was found.
int RunClicks(const ClickPlan& plan);

}  // namespace PanelRun
