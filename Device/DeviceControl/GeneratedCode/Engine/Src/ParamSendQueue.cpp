/*
 * Makes concurrent parameter writes reach the device one at a time, in the order they joined. Join
 * records a write under the lock. Send waits until that write is sent or no thread is sending. If
 * it is not yet sent, that thread sends queued writes front to back until its own is done, calling
 * the interface outside the lock. Withdraw removes a write that was never sent, or waits until it
 * has been sent. Each write must be joined before Send or Withdraw is called on it.
 */
#include "ParamSendQueue.h"

#include <algorithm>

void ParamSendQueue::Join(Write& write)
{
    const std::lock_guard<std::mutex> guard(lock);
    queued.push_back(&write);
}

void ParamSendQueue::Withdraw(Write& write)
{
    std::unique_lock<std::mutex> guard(lock);
    const auto found = std::find(queued.begin(), queued.end(), &write);
    if (found != queued.end()) {
        queued.erase(found);
        return;
    }
    // A write missing from the queue has been popped by a sending thread, so the caller waits
    // until that thread has finished with the write object.
    progressed.wait(guard, [&] { return write.sent; });
}

Orv::ORVRESULT ParamSendQueue::Send(Write& write)
{
    std::unique_lock<std::mutex> guard(lock);
    progressed.wait(guard, [&] { return write.sent || !sending; });
    if (!write.sent) {
        // Every write queued before this one is sent first, by this thread.
        sending = true;
        while (!write.sent) {
            // The joined, unsent write is still queued, so front() has an entry, either this write
            // or one queued before it.
            Write* next = queued.front();
            queued.pop_front();
            // Unlocked during the send, which may be slow, so other threads can Join, Withdraw and
            // wait meanwhile.
            guard.unlock();
            Orv::ORVRESULT result = E_FAIL;
            std::exception_ptr failure;
            try {
                result = next->communication->SetParamValue(next->descriptor, next->value);
            } catch (...) {
                // Its writer's to have, not this one's: the queue goes on.
                failure = std::current_exception();
            }
            guard.lock();
            next->result = result;
            next->failure = failure;
            next->sent = true;
            progressed.notify_all();
        }
        sending = false;
        progressed.notify_all();
    }
    // An exception from the send is rethrown here, in the thread of the write that caused it.
    if (write.failure) {
        std::rethrow_exception(write.failure);
    }
    return write.result;
}
