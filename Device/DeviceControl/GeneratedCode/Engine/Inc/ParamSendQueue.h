#pragma once
// The root module's writes on their way to the device. The client library may wait seconds for
// the device side to take a value, so the root sends without its store lock; the queue keeps the
// device getting the values in the order the root stored them. A write joins the queue while the
// store lock is still held, before it changes the cache, and is sent after the lock is left:
// whichever writer finds no send under way sends every queued write in turn, its own among them,
// and each writer gets the result of its own.
//
// A write that the engine's publication leads to (on the same thread, the store lock still held
// by the write that published) joins behind that write and sends it first, so neither waits for
// the other. The queue's lock is taken after the store lock and is never held while the library
// is called or while the store lock is taken.

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "DeviceCommunicationInterface.h"
#include "ObjectBase/RCPtr.h"

class ParamSendQueue
{
public:
    // One write, on its writer's stack from joining until Send returns; what it refers to lives
    // as long.
    struct Write
    {
        Write(const Orv::RCPtr<LDeviceCommunicationInterface>& communication,
              const Orv::ParamDescriptor& descriptor, const Orv::Variant& value)
            : communication(communication), descriptor(descriptor), value(value)
        {
        }

        const Orv::RCPtr<LDeviceCommunicationInterface>& communication;
        const Orv::ParamDescriptor& descriptor;
        const Orv::Variant& value;
        Orv::ORVRESULT result = 0;
        std::exception_ptr failure;  // what the library threw, thrown again to its writer
        bool sent = false;
    };

    // Under the store lock.
    void Join(Write& write);
    // A joined write that is not to be sent after all: out of the queue, or, when a sender has
    // taken it already, once it has been sent.
    void Withdraw(Write& write);
    // Without the store lock, unless a publication led to this write: returns once the write has
    // been sent, with the library's result (or what it threw).
    Orv::ORVRESULT Send(Write& write);

private:
    std::mutex lock;
    std::condition_variable progressed;
    std::deque<Write*> queued;  // guarded by lock
    bool sending = false;       // guarded by lock
};
