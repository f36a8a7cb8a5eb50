#pragma once
// Waiting on the X server from a test: it answers at its own pace, so the test dispatches what
// arrives until what it waits for holds, with a bound in real time.

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace MessagePump {

// Dispatches messages, calling `afterBatch` (when given) after each batch, until the condition
// holds (true) or 5 s pass (false).
inline bool PumpUntil(const std::function<bool()>& done,
                      const std::function<void()>& afterBatch = {})
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (afterBatch) {
            afterBatch();
        }
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace MessagePump
