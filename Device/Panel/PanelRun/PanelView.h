#pragma once
// What the control panel shows, as the UI thread last saw it: the texts of the device view and
// the driver-properties panel, the driver's own values the engine holds, and where on the window
// the two combo boxes and the rows of an open list lie. Written on the UI thread after each idle
// pass, read by the clicking thread; the lock guards it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PanelRun {

struct Box
{
    int x = 0;  // window client pixels
    int y = 0;
    int width = 0;
    int height = 0;
    bool shown = false;
    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
};

struct Row
{
    std::string text;
    Box box;
};

struct PanelView
{
    bool created = false;  // the main control and its panels are built
    std::string attached;
    std::string streaming;
    std::string version;
    bool bufferLinear = false;      // sizes on the slider with "+" and "-", not the combo box
    std::string bufferSize;         // the combo box's text, or the value label's on the slider
    std::string sampleRate;         // the sample-rate combo box's text
    std::string clockSource;        // the clock-source combo box's text
    uint32_t bufferEntries = 0;     // the sizes the buffer-size panel offers
    uint32_t rateEntries = 0;       // the rates the sample-rate panel offers
    int32_t driverBufferSize = -1;  // samples, the engine's value from the device; -1 none
    double driverSampleRate = 0.0;  // Hz
    Box bufferCombo;
    Box bufferIncrement;
    Box bufferDecrement;
    Box rateCombo;
    std::vector<Row> bufferRows;  // the shown rows while the list is open
    std::vector<Row> rateRows;
    std::vector<std::string> bufferTexts;  // every row of each list, shown or not
    std::vector<std::string> rateTexts;
    std::vector<Row> clockRows;  // every row of the clock-source list, shown or not
};

// The one view of the process.
PanelView ReadView();
void PublishView(const PanelView& view);

// A condition every published view is tested against, on the UI thread as it publishes: the
// time of the first idle pass whose view satisfied it, however late the watcher looks (its own
// polling adds nothing to the time). Watching anew forgets the last time.
void WatchView(std::function<bool(const PanelView&)> condition);
std::optional<std::chrono::steady_clock::time_point> WatchedViewSeen();
// Set once the panel's message loop has ended: nothing waits for the view any more.
void SetPanelClosed();
bool IsPanelClosed();

}  // namespace PanelRun
