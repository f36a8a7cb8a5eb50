#include <atomic>

#include "Win32Test/Icons.h"
#include "win32/Input.h"

namespace {

std::atomic<int> displayCount{0};

}  // namespace

int WINAPI ShowCursor(BOOL show)
{
    return displayCount.fetch_add(show ? 1 : -1) + (show ? 1 : -1);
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
