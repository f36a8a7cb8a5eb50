// A busy mark: set while a thread works on a node outside the node's spin lock (a transfer under
// way, a running-state change), so that others wait for the work rather than for the lock. It is
// dropped with a release store (WriteRelease): a full exchange there would drain the store buffer
// once more per stream and period.
#pragma once

#include <wdm.h>

// Spins until the mark is this caller's. The wait yields the processor each round: the holder may
// be a thread the waiter preempted.
inline void TakeBusyMark(LONG volatile* mark)
{
    while (InterlockedExchange(mark, 1) != 0) {
        YieldProcessor();
    }
}
