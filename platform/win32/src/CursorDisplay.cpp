/*
 * Keeps ShowCursor's display count, process-wide, and tells the model's back end when it crosses
 * into or out of hiding; tests read and zero it.
 */
#include <atomic>

#include "Win32Test/Icons.h"
#include "WindowModel.h"
#include "win32/Input.h"

using namespace Win32Detail;

namespace {

std::atomic<int> displayCount{0};

}  // namespace

int WINAPI ShowCursor(BOOL show)
{
    const int step = show ? 1 : -1;
    // fetch_add gives the old value, so adding step yields the new one: hiding at 0 gives -1.
    const int count = displayCount.fetch_add(step) + step;
    // Crossing between 0 and -1 shows or hides it on the display.
    if ((count == -1 && !show) || (count == 0 && show)) {
        Model& model = TheModel();
        std::lock_guard guard(model.lock);
        if (model.backend != nullptr) {
            model.backend->CursorHidden(displayCount.load() < 0);
        }
    }
    return count;
}

namespace Win32Test {

int GetCursorDisplayCount()
{
    return displayCount.load();
}

void ResetCursorDisplayCount()
{
    displayCount = 0;
}

}  // namespace Win32Test
