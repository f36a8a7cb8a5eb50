// I/O work items. The item itself comes from the pool (tag "IoWk"), so a work item the driver
// never frees shows up as a leak, and failure injection reaches IoAllocateWorkItem's callers.
#include "DispatcherState.h"
#include "KernelInternal.h"

using namespace Platform::Kernel;
using namespace Platform::Kernel::Internal;

namespace {

// The tag's bytes spell "IoWk" in memory; allocation and free both pass it, so pool tracking pairs
// them and a tag failure injected for it reaches every caller of IoAllocateWorkItem.
constexpr ULONG kWorkItemTag = MakeTag("IoWk");

}  // namespace

// Fails (kIrqlNotLessOrEqual path) above DISPATCH_LEVEL and stops the system on a null device.
// Returns null when the pool allocation fails, including an injected failure. Otherwise the new
// item holds the device, with no routine or context and not queued.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT deviceObject)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
    if (deviceObject == nullptr) {
        Violation(kDriverVerifierDetectedViolation, "IoAllocateWorkItem without a device object");
    }
    auto* item = static_cast<PIO_WORKITEM>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(_IO_WORKITEM), kWorkItemTag));
    if (item == nullptr) {
        return nullptr;
    }
    *item = _IO_WORKITEM{deviceObject, nullptr, nullptr, false};
    return item;
}

// Only the critical and delayed queues are accepted, so queueType is a valid index into workQueues
// below. Routine, context and the queued flag are all set under the dispatcher mutex before the
// item is appended, so a worker never sees a half-filled item.
void IoQueueWorkItem(PIO_WORKITEM ioWorkItem, PIO_WORKITEM_ROUTINE workerRoutine,
                     WORK_QUEUE_TYPE queueType, PVOID context)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
    if (queueType != CriticalWorkQueue && queueType != DelayedWorkQueue) {
        Violation(kDriverVerifierDetectedViolation, "IoQueueWorkItem to an unknown queue",
                  reinterpret_cast<ULONG_PTR>(ioWorkItem), static_cast<ULONG_PTR>(queueType));
    }
    Dispatcher& d = TheDispatcher();
    std::unique_lock lock(d.mutex);
    if (ioWorkItem->queued) {
        // The dispatcher mutex is released before the bug check so its hook does not run with the
        // mutex held.
        lock.unlock();
        Violation(kDriverVerifierDetectedViolation, "IoQueueWorkItem of an item already queued",
                  reinterpret_cast<ULONG_PTR>(ioWorkItem));
    }
    ioWorkItem->routine = workerRoutine;
    ioWorkItem->context = context;
    // IoFreeWorkItem refuses the item while this flag is set.
    ioWorkItem->queued = true;
    d.workQueues[queueType].push_back(ioWorkItem);
    d.liveObjects.Add(ioWorkItem);
    d.workerWake.notify_all();  // two workers share the wake; only the queue's own runs it
}

// The queued check runs under the dispatcher mutex; the inner scope drops the mutex before the
// pool free, which needs the same tag the allocation used.
void IoFreeWorkItem(PIO_WORKITEM ioWorkItem)
{
    RequireIrqlAtMost(DISPATCH_LEVEL, "IoFreeWorkItem");
    {
        Dispatcher& d = TheDispatcher();
        std::unique_lock lock(d.mutex);
        if (ioWorkItem->queued) {
            lock.unlock();
            Violation(kDriverVerifierDetectedViolation, "IoFreeWorkItem of an item still queued",
                      reinterpret_cast<ULONG_PTR>(ioWorkItem));
        }
    }
    ExFreePoolWithTag(ioWorkItem, kWorkItemTag);
}
