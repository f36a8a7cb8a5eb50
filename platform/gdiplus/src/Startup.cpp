/*
 * Counts nested starts. Each GdiplusStartup asking for version 1 issues a new token, raises the
 * count and registers the painters. Each GdiplusShutdown with a nonzero token lowers the count
 * while it is above zero, first calling any observer set through SetShutdownObserver. IsStarted
 * reports whether the count is positive, and FromCairo maps cairo statuses onto this layer's
 * status codes.
 */
#include <atomic>

#include "GdiplusObjects.h"
#include "GdiplusTest/Shutdown.h"
#include "gdiplus/GdiplusFlat.h"

namespace Gdiplus {
namespace {

std::atomic<int> startCount{0};
std::atomic<ULONG_PTR> lastToken{0};
std::atomic<GdiplusTest::ShutdownObserver> shutdownObserver{nullptr};

}  // namespace

void RegisterMessageBoxPainter();  // MessageBoxPainter.cpp
void RegisterProgressPainter();    // ProgressPainter.cpp

bool IsStarted()
{
    return startCount.load() > 0;
}

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output)
{
    if (token == nullptr || input == nullptr) {
        return InvalidParameter;
    }
    if (input->GdiplusVersion != 1) {
        return UnsupportedGdiplusVersion;
    }
    // Without a background thread the caller must hook notifications; there is nothing to hook.
    if (input->SuppressBackgroundThread && output != nullptr) {
        output->NotificationHook = nullptr;
        output->NotificationUnhook = nullptr;
    }
    *token = ++lastToken;
    ++startCount;
    // From now on the Win32 layer's message boxes are drawn with this layer.
    RegisterMessageBoxPainter();
    RegisterProgressPainter();
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    // Any nonzero token lowers the count, and a shutdown with nothing started does nothing.
    if (token != 0 && startCount.load() > 0) {
        if (const GdiplusTest::ShutdownObserver observer = shutdownObserver.load()) {
            observer();
        }
        --startCount;
    }
}

GpStatus FromCairo(cairo_status_t status)
{
    switch (status) {
        case CAIRO_STATUS_SUCCESS:
            return Ok;
        case CAIRO_STATUS_NO_MEMORY:
            return OutOfMemory;
        case CAIRO_STATUS_INVALID_SIZE:
        case CAIRO_STATUS_INVALID_MATRIX:
            return InvalidParameter;
        // Statuses without a closer match become GenericError.
        default:
            return GenericError;
    }
}

}  // namespace Gdiplus

namespace GdiplusTest {

void SetShutdownObserver(ShutdownObserver observer)
{
    Gdiplus::shutdownObserver = observer;
}

}  // namespace GdiplusTest
