// IRPs: allocation with their stack locations behind them, sending, completion and cancellation.
#include <wdm.h>

#include <KernelTestApi.h>

#include <atomic>
#include <mutex>

#include "KernelInternal.h"
#include "Verifier.h"

using namespace Platform::Kernel;

namespace {

// Written into Type by Initialize and checked by CheckIrp. IoFreeIrp sets Type back to 0, so a
// block freed by it fails that check if it is handed in again before the pool reuses it.
constexpr ULONG kIrpTag = 0x20707249;  // "Irp "
constexpr SHORT kIrpType = 6;
constexpr ULONG kIrpAllocated = 0x1;         // from IoAllocateIrp: its owner frees it
constexpr ULONG kIrpBuiltSynchronous = 0x2;  // from IoBuildDeviceIoControlRequest
constexpr ULONG kIrpCompleted = 0x4;         // completed all the way (guards a second completion)

// The one lock that IoAcquireCancelSpinLock, IoReleaseCancelSpinLock and IoCancelIrp take for
// every IRP. CancelSpinLockAddress hands out its address.
KSPIN_LOCK cancelSpinLock = 0;

// Asked on every completion: the flag spares the mutex while no hook is set.
std::atomic<bool> completionHookSet{false};
// Guards TheCompletionHook. SetCompletionHook changes the flag and the hook together under it, so
// a reader that sees the flag set finds the hook stored with it.
std::mutex completionHookMutex;
CompletionHook& TheCompletionHook()
{
    static CompletionHook hook;
    return hook;
}

// Copies the hook under the mutex and calls the copy after releasing it. A hook that itself calls
// SetCompletionHook therefore does not lock the mutex a second time, and a hook replaced meanwhile
// keeps running from its copy.
void RunCompletionHook(PIRP irp)
{
    // Acquire pairs with the release store in SetCompletionHook.
    if (!completionHookSet.load(std::memory_order_acquire)) {
        return;
    }
    CompletionHook hook;
    {
        std::lock_guard lock(completionHookMutex);
        hook = TheCompletionHook();
    }
    if (hook) {
        hook(irp);
    }
}

// Stack locations lie directly after the IRP header in the same allocation. Index 0 is the lowest
// location and the last one sent down to.
PIO_STACK_LOCATION StackBase(PIRP irp)
{
    return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1);
}

// One allocation holds the header and all locations, for example sizeof(IRP) + 3 *
// sizeof(IO_STACK_LOCATION) for a stack size of 3.
size_t IrpBytes(CCHAR stackSize)
{
    return sizeof(IRP) + sizeof(IO_STACK_LOCATION) * static_cast<size_t>(stackSize);
}

// Both positions start one past the top. With stackSize 2, CurrentLocation is 3 and
// CurrentStackLocation points just past index 1. The next location is therefore index 1, which the
// caller fills, and IofCallDriver steps down onto it as location 2.
void Initialize(PIRP irp, CCHAR stackSize, ULONG flags)
{
    RtlZeroMemory(irp, IrpBytes(stackSize));
    irp->Type = kIrpType;
    irp->Size = static_cast<USHORT>(IrpBytes(stackSize));
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->Flags = flags;
    irp->Tail.Overlay.CurrentStackLocation = StackBase(irp) + stackSize;
    // An empty list points at itself.
    irp->Tail.Overlay.ListEntry.Flink = &irp->Tail.Overlay.ListEntry;
    irp->Tail.Overlay.ListEntry.Blink = &irp->Tail.Overlay.ListEntry;
}

void CheckIrp(PIRP irp, const char* service)
{
    if (irp == nullptr || irp->Type != kIrpType) {
        Internal::Violation(kDriverVerifierDetectedViolation,
                            std::string(service) + " called with something that is not an IRP",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
}

// The location below the current one, for the driver to fill before it sends the IRP on; an IRP
// with none left would have it written over the IRP's own header.
PIO_STACK_LOCATION NextLocation(PIRP irp, const char* service)
{
    CheckIrp(irp, service);
    // At CurrentLocation 1 the current location is index 0, so the next one would be the slot just
    // before StackBase.
    if (irp->CurrentLocation <= 1) {
        Internal::Violation(BUG_CHECK_NO_MORE_IRP_STACK_LOCATIONS,
                            std::string(service) +
                                ": the IRP has no stack location below the "
                                "current one",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    return IoGetNextIrpStackLocation(irp);
}

}  // namespace

// chargeQuota is ignored. Returns null when the pool allocation fails; otherwise the IRP is marked
// kIrpAllocated and its owner frees it with IoFreeIrp. A stack size below 1 is reported before any
// allocation.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota)
{
    UNREFERENCED_PARAMETER(chargeQuota);
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateIrp");
    if (stackSize < 1) {
        Internal::Violation(kDriverVerifierDetectedViolation, "IoAllocateIrp with no stack");
    }
    auto* irp =
        static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPoolNx, IrpBytes(stackSize), kIrpTag));
    if (irp != nullptr) {
        Initialize(irp, stackSize, kIrpAllocated);
    }
    return irp;
}

namespace Platform::Kernel::Internal {

const void* CancelSpinLockAddress()
{
    return &cancelSpinLock;
}

}  // namespace Platform::Kernel::Internal

// CheckNotInFlight runs before the free, so an IRP still held by a driver is reported rather than
// released.
void IoFreeIrp(PIRP irp)
{
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IoFreeIrp");
    CheckIrp(irp, "IoFreeIrp");
    Internal::CheckNotInFlight(irp, "IoFreeIrp");
    irp->Type = 0;
    ExFreePoolWithTag(irp, kIrpTag);
}

// Only an IRP still carrying kIrpAllocated may be reused. IoBuildDeviceIoControlRequest overwrites
// Flags with kIrpBuiltSynchronous alone, so its IRPs fail here.
void IoReuseIrp(PIRP irp, NTSTATUS status)
{
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IoReuseIrp");
    CheckIrp(irp, "IoReuseIrp");
    // An IRP the I/O manager built belongs to it (and to the thread that asked): it frees it.
    if ((irp->Flags & kIrpAllocated) == 0) {
        Internal::Violation(kDriverVerifierDetectedViolation,
                            "IoReuseIrp of an IRP that IoAllocateIrp did not allocate",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    Internal::CheckNotInFlight(irp, "IoReuseIrp");
    // Dropping kIrpCompleted lets the reused IRP be sent and completed again. Initialize zeroes
    // every location and rewinds both positions past the top, keeping the stack count.
    const ULONG keep = irp->Flags & (kIrpAllocated | kIrpBuiltSynchronous);
    Initialize(irp, irp->StackCount, keep);
    // Set after Initialize, which would otherwise zero it.
    irp->IoStatus.Status = status;
}

// Steps one location up, so the next IofCallDriver's decrement lands on the current location again
// and the lower driver receives the same parameters. Nothing here checks that the IRP is valid or
// that the step stays in range.
void IoSkipCurrentIrpStackLocation(PIRP irp)
{
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}

// The copied location carries the caller's completion routine and flags, which are cleared so that
// routine is not run a second time when the lower location is popped.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp)
{
    PIO_STACK_LOCATION next = NextLocation(irp, "IoCopyCurrentIrpStackLocationToNext");
    *next = *IoGetCurrentIrpStackLocation(irp);
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

// Writes into the next location, the one the lower driver will use. IofCompleteRequest runs the
// routine when that location is popped, passing it the device of the location above.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                            BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError, BOOLEAN invokeOnCancel)
{
    PIO_STACK_LOCATION next = NextLocation(irp, "IoSetCompletionRoutine");
    // Asking to be called with no routine to call would call address zero at completion.
    if (routine == nullptr && (invokeOnSuccess || invokeOnError || invokeOnCancel)) {
        Internal::Violation(kDriverVerifierDetectedViolation,
                            "IoSetCompletionRoutine asks to be invoked but gives no routine",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    next->CompletionRoutine = routine;
    next->Context = context;
    // Control is rebuilt from zero, so flags from an earlier call on the same location do not
    // survive.
    next->Control = 0;
    if (invokeOnSuccess) {
        next->Control |= SL_INVOKE_ON_SUCCESS;
    }
    if (invokeOnError) {
        next->Control |= SL_INVOKE_ON_ERROR;
    }
    if (invokeOnCancel) {
        next->Control |= SL_INVOKE_ON_CANCEL;
    }
}

// deviceObject is ignored, and the function returns STATUS_SUCCESS whenever it returns.
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp,
                                  PIO_COMPLETION_ROUTINE routine, PVOID context,
                                  BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                  BOOLEAN invokeOnCancel)
{
    UNREFERENCED_PARAMETER(deviceObject);
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IoSetCompletionRoutineEx");
    IoSetCompletionRoutine(irp, routine, context, invokeOnSuccess, invokeOnError, invokeOnCancel);
    return STATUS_SUCCESS;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp)
{
    CheckIrp(irp, "IofCallDriver");
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IofCallDriver");
    if (deviceObject == nullptr || deviceObject->DriverObject == nullptr) {
        Internal::Violation(kDriverVerifierDetectedViolation, "IofCallDriver without a device");
    }
    // Steps down onto the location the caller filled. Combined with the check below, sending needs
    // at least one unused location: CurrentLocation 1 would become 0 and be reported.
    irp->CurrentLocation--;
    if (irp->CurrentLocation <= 0) {
        Internal::Violation(BUG_CHECK_NO_MORE_IRP_STACK_LOCATIONS,
                            "IofCallDriver: the IRP has no stack location left",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    irp->Tail.Overlay.CurrentStackLocation--;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    stack->DeviceObject = deviceObject;
    // Index 0 is read when MajorFunction is out of range so the table is never read past its end;
    // the next check then rejects that case anyway.
    PDRIVER_DISPATCH dispatch =
        deviceObject->DriverObject
            ->MajorFunction[stack->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION ? stack->MajorFunction
                                                                            : 0];
    // An unknown major function or a missing dispatch routine completes the IRP at once, which
    // still runs the completion routines set above it.
    if (stack->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION || dispatch == nullptr) {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
        irp->IoStatus.Information = 0;
        IofCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    // Taken before dispatch, so CheckNoLockTakenSince reports any lock the dispatch routine
    // returns still holding.
    const size_t heldLocks = Internal::HeldLockDepth();
    Internal::DispatchFrame frame(irp, stack);
    const NTSTATUS status = dispatch(deviceObject, irp);
    Internal::CheckNoLockTakenSince(heldLocks, "the dispatch routine",
                                    reinterpret_cast<void*>(dispatch));
    frame.CheckReturned(status, reinterpret_cast<void*>(dispatch));
    return status;
}

// Walks the locations upward from the current one. Each popped location's routine runs when its
// flags match the status or the cancel state. The walk stops if a routine returns
// STATUS_MORE_PROCESSING_REQUIRED, which leaves the IRP with that routine's owner. When the walk
// passes the top, an IRP built synchronously copies its status out, is freed and sets its event.
// An allocated IRP reaching the top is reported, because its owner must keep it with a routine.
void IofCompleteRequest(PIRP irp, CCHAR priorityBoost)
{
    UNREFERENCED_PARAMETER(priorityBoost);
    CheckIrp(irp, "IofCompleteRequest");
    Internal::RequireIrqlAtMost(DISPATCH_LEVEL, "IofCompleteRequest");
    Internal::CheckCompletable(
        irp, irp->CurrentLocation > irp->StackCount || (irp->Flags & kIrpCompleted) != 0);
    // CurrentLocation past StackCount means no driver holds the IRP: it was never sent, or an
    // earlier walk already passed the top. kIrpCompleted catches an IRP that completed fully.
    if (irp->CurrentLocation > irp->StackCount || (irp->Flags & kIrpCompleted) != 0) {
        Internal::Violation(BUG_CHECK_MULTIPLE_IRP_COMPLETE_REQUESTS,
                            "an IRP completed that no driver holds",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        Internal::Violation(kDriverVerifierDetectedViolation,
                            "an IRP completed with STATUS_PENDING",
                            reinterpret_cast<ULONG_PTR>(irp));
    }
    RunCompletionHook(irp);
    // A canceller on another processor may be exchanging the routine at this moment.
    IoSetCancelRoutine(irp, nullptr);
    // After the exchange above, a concurrent IoCancelIrp finds no routine and returns FALSE.
    while (irp->CurrentLocation <= irp->StackCount) {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        Internal::CompletionPassing(irp, stack);
        // PendingReturned reflects the location being popped, so the routine about to run sees
        // whether the lower driver returned STATUS_PENDING.
        irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        irp->CurrentLocation++;
        irp->Tail.Overlay.CurrentStackLocation++;
        const NTSTATUS status = irp->IoStatus.Status;
        const bool invoke =
            stack->CompletionRoutine != nullptr &&
            ((NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
             (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
             (ReadUCharAcquire(&irp->Cancel) && (stack->Control & SL_INVOKE_ON_CANCEL)));
        // The routine receives the device of the location above it, or null for the topmost
        // location, whose routine belongs to the IRP's creator.
        PDEVICE_OBJECT upper = irp->CurrentLocation <= irp->StackCount
                                   ? IoGetCurrentIrpStackLocation(irp)->DeviceObject
                                   : nullptr;
        PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
        PVOID context = stack->Context;
        // The routine and flags are cleared before the call, so a routine that later completes the
        // IRP again does not run twice for this location.
        stack->CompletionRoutine = nullptr;
        stack->Control = 0;
        if (invoke) {
            if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) {
                return;
            }
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            IoMarkIrpPending(irp);
        }
    }
    irp->Flags |= kIrpCompleted;
    if ((irp->Flags & kIrpBuiltSynchronous) != 0) {
        if (irp->UserIosb != nullptr) {
            *irp->UserIosb = irp->IoStatus;
        }
        // UserIosb is filled and the event pointer read while the IRP still exists. The event is
        // signalled only after the free, so a waiter woken by it finds the IRP already gone.
        PKEVENT event = irp->UserEvent;
        IoFreeIrp(irp);
        if (event != nullptr) {
            KeSetEvent(event, IO_NO_INCREMENT, FALSE);
        }
        return;
    }
    Internal::Violation(kDriverVerifierDetectedViolation,
                        "an IRP from IoAllocateIrp completed with no routine keeping it",
                        reinterpret_cast<ULONG_PTR>(irp));
}

void IoAcquireCancelSpinLock(PKIRQL irql)
{
    KeAcquireSpinLock(&cancelSpinLock, irql);
}

void IoReleaseCancelSpinLock(KIRQL irql)
{
    KeReleaseSpinLock(&cancelSpinLock, irql);
}

// An atomic exchange: when IoCancelIrp and completion race, only the exchange that finds the
// routine non-null gets it, so the routine is taken at most once.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine)
{
    return reinterpret_cast<PDRIVER_CANCEL>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&irp->CancelRoutine),
                                   reinterpret_cast<PVOID>(cancelRoutine)));
}

// Cancel is set before the routine is taken, so a driver that installs a routine afterwards can
// see Cancel set. FALSE releases the lock. On TRUE the lock is still held, and the routine
// receives the IRQL to restore in CancelIrql.
BOOLEAN IoCancelIrp(PIRP irp)
{
    CheckIrp(irp, "IoCancelIrp");
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    WriteUCharRelease(&irp->Cancel, TRUE);  // read without the lock by whoever holds the IRP
    PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    irp->CancelIrql = irql;
    routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
    return TRUE;
}

// Only METHOD_NEITHER codes are built. Other transfer methods, or a null device, return null. The
// IRP has one location per deviceObject->StackSize. The input buffer goes to Type3InputBuffer and
// the output buffer to UserBuffer.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject,
                                   PVOID inputBuffer, ULONG inputBufferLength, PVOID outputBuffer,
                                   ULONG outputBufferLength, BOOLEAN internalDeviceIoControl,
                                   PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock)
{
    Internal::RequirePassive("IoBuildDeviceIoControlRequest");
    if (deviceObject == nullptr || (ioControlCode & 3) != METHOD_NEITHER) {
        return nullptr;
    }
    PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
    if (irp == nullptr) {
        return nullptr;
    }
    // Replacing the flags drops kIrpAllocated, so IofCompleteRequest frees this IRP itself once
    // the walk passes the top, and IoReuseIrp rejects it.
    irp->Flags = kIrpBuiltSynchronous;
    irp->UserIosb = ioStatusBlock;
    irp->UserEvent = event;
    irp->UserBuffer = outputBuffer;
    // Fills the location that the first IofCallDriver steps down onto.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
    next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
    return irp;
}

namespace Platform::Kernel {

// An empty hook clears the flag, and RunCompletionHook then returns without taking the mutex.
void SetCompletionHook(CompletionHook hook)
{
    std::lock_guard lock(completionHookMutex);
    completionHookSet.store(static_cast<bool>(hook), std::memory_order_release);
    TheCompletionHook() = std::move(hook);
}

}  // namespace Platform::Kernel
