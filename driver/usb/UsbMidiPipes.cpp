/*
 * Runs the USB MIDI bulk and interrupt pipes. CollectPipes takes the MIDI pipes from the pipe
 * table. Each IN pipe keeps up to kMidiReadsPerPipe reads in flight, and each read sends itself
 * again from its completion until it fails or a stop begins. Outgoing event packets collect in one
 * pending transfer, which goes out when it is full or flushed. Each pipe state counts its
 * transfers and sets its idle event when the count reaches zero, and a stop waits on that event.
 * The cancel lock, together with cancelOwner, keeps the stop's cancel pass apart from completions
 * that rebuild their IRPs.
 */
#include "usb/UsbMidiPipes.h"

#include "midi/MidiOutTransfer.h"
#include "usb/UsbIsoStreaming.h"
#include "usb/UsbPipe.h"
#include "usb/UsbPipeTable.h"
#include "usb/UsbRequestChannel.h"

namespace {

// Reads accept a short packet, so a read that returns fewer bytes than the maximum packet size
// still succeeds.
constexpr ULONG kTransferFlagsIn = USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;

// A negative count of 100-ns units gives a relative timeout: 5 ms becomes -50000.
LARGE_INTEGER RelativeMs(ULONG milliseconds)
{
    LARGE_INTEGER timeout;
    timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
    return timeout;
}

// Only MIDI pipes of bulk or interrupt type qualify, so an isochronous MIDI endpoint is skipped.
bool IsMidiTransferPipe(const UsbPipe* pipe)
{
    const USBD_PIPE_TYPE type = pipe->pipeInformation.PipeType;
    return pipe->format.isMidi && (type == UsbdPipeTypeBulk || type == UsbdPipeTypeInterrupt);
}

// Holds the cancel lock unless the current thread is the one cancelling (which holds it already:
// a cancelled read may complete on the cancelling thread).
class CancelLockHold
{
public:
    // When the current thread is the owner, the lock stays null and neither acquire nor release
    // runs, because taking a spin lock this thread already holds would deadlock.
    CancelLockHold(KSPIN_LOCK* spinLock, PKTHREAD owner)
        : lock(owner == KeGetCurrentThread() ? nullptr : spinLock)
    {
        if (lock != nullptr) {
            KeAcquireSpinLock(lock, &oldIrql);
        }
    }
    ~CancelLockHold()
    {
        if (lock != nullptr) {
            KeReleaseSpinLock(lock, oldIrql);
        }
    }
    CancelLockHold(const CancelLockHold&) = delete;
    CancelLockHold& operator=(const CancelLockHold&) = delete;

private:
    KSPIN_LOCK* lock;
    KIRQL oldIrql = PASSIVE_LEVEL;
};

}  // namespace

UsbMidiPipes::UsbMidiPipes(UsbRequestChannel& requestChannel, UsbPipeTable& table,
                           UsbIsoStreaming& isoStreaming)
    : requests(requestChannel), pipeTable(table), streaming(isoStreaming)
{
    KeInitializeSpinLock(&cancelLock);
}

PDEVICE_OBJECT UsbMidiPipes::LowerDevice() const
{
    return requests.LowerDevice();
}

void UsbMidiPipes::SetMidiInput(MidiInput* midiInput)
{
    WritePointerRelease(&input, midiInput);
}

// The MIDI pipes of the table as it stands; an endpoint that cannot carry one event packet is
// not used.
void UsbMidiPipes::CollectPipes()
{
    // The scan starts from empty. The loop stops once kMaxMidiPipes states are filled, and later
    // pipes are ignored.
    pipeCount = 0;
    outPipe = nullptr;
    UsbPipe* pipe = nullptr;
    ULONG index = 0;
    while (pipeTable.NextPipe(&pipe, &index) && pipeCount < kMaxMidiPipes) {
        const ULONG size = pipe->pipeInformation.MaximumPacketSize;
        if (!IsMidiTransferPipe(pipe) || !IsUsableMidiPacketSize(size)) {
            continue;
        }
        MidiPipeState* state = &pipes[pipeCount++];
        RtlZeroMemory(state, sizeof(*state));
        state->handle = pipe->pipeInformation.PipeHandle;
        state->type = pipe->pipeInformation.PipeType;
        state->maximumPacketSize = size;
        state->isIn = USB_ENDPOINT_DIRECTION_IN(pipe->pipeInformation.EndpointAddress) ? 1 : 0;
        state->owner = this;
        KeInitializeEvent(&state->idle, NotificationEvent, TRUE);
        if (!state->isIn) {
            // With several OUT pipes, the last one collected becomes the one that writes use.
            outPipe = state;
        }
    }
}

NTSTATUS UsbMidiPipes::StartMidiPipes()
{
    // A second start while started does nothing.
    if (MidiPipesStarted()) {
        return STATUS_SUCCESS;
    }
    CollectPipes();
    // stopping must be clear before the reads go out, or MidiReadComplete would retire the first
    // completion instead of sending it again.
    WriteUCharRelease(&stopping, 0);
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG i = 0; i < pipeCount; ++i) {
        MidiPipeState* state = &pipes[i];
        if (state->isIn) {
            streaming.PipeRequest(state->handle, false);
            const NTSTATUS status = StartMidiReads(state, kMidiReadsPerPipe);
            // Each failing pipe overwrites result, so the last failure is returned while the other
            // pipes still start.
            result = NT_SUCCESS(status) ? result : status;
        } else {
            // No write is in flight yet, so the idle event is set and a stop's WaitOutIdle returns
            // at once.
            KeSetEvent(&state->idle, IO_NO_INCREMENT, FALSE);
        }
    }
    // The settle delay needs a waitable IRQL, so at DISPATCH_LEVEL the start goes on without it.
    if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
        LARGE_INTEGER settle = RelativeMs(kMidiStartSettleMs);
        KeDelayExecutionThread(KernelMode, FALSE, &settle);
    }
    WriteUCharRelease(&started, 1);
    return result;
}

NTSTATUS UsbMidiPipes::StartMidiReads(MidiPipeState* state, ULONG count)
{
    // Each sent read adds one to the count. Because of the guard, if the first allocation fails
    // the count still goes from 1 to 0 and idle is set.
    state->outstanding = 1;  // the start guard: the idle event stays clear until it is dropped
    KeClearEvent(&state->idle);
    NTSTATUS result = STATUS_SUCCESS;
    // The count is capped because reads holds only kMidiReadsPerPipe entries.
    for (ULONG i = 0; i < count && i < kMidiReadsPerPipe; ++i) {
        MidiTransfer* transfer = AllocateMidiTransfer(state);
        if (transfer == nullptr) {
            result = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        state->reads[i] = transfer;
        // A read that could not be sent stays recorded with a null IRP, so StopMidiReads skips it
        // when cancelling and frees it later.
        if (!SubmitNewRead(transfer)) {
            result = STATUS_DELETE_PENDING;
            break;
        }
    }
    ReleaseOutstanding(&state->outstanding, &state->idle);
    return result;
}

// Holds a remove-lock reference for the read's life; false when none could be had (the read
// stays unsent, its IRP freed).
bool UsbMidiPipes::SubmitNewRead(MidiTransfer* transfer)
{
    // The remove lock is held for the whole life of the read and is released only in RetireRead.
    if (!TryAcquireRemoveLock(requests.Context())) {
        IoFreeIrp(transfer->irp);
        transfer->irp = nullptr;
        return false;
    }
    // The count rises before the send, so a completion on another processor cannot drop it to zero
    // early.
    InterlockedIncrement(&transfer->pipe->outstanding);
    PIRP irp = transfer->irp;
    {
        // The IRP is rebuilt under the same lock as the cancel pass and the completion's rebuild.
        CancelLockHold hold(&cancelLock, static_cast<PKTHREAD>(ReadPointerAcquire(&cancelOwner)));
        PrepareRead(transfer);
    }
    // The status is ignored because the completion routine sees every outcome.
    IofCallDriver(LowerDevice(), irp);
    return true;
}

// Under the cancel lock: the read's URB and IRP ready to go (again).
void UsbMidiPipes::PrepareRead(MidiTransfer* transfer)
{
    // Each read asks for one maximum-size packet, which is the size of its buffer.
    BuildBulkUrb(transfer, transfer->pipe->maximumPacketSize, true);
    PIRP irp = transfer->irp;
    // IoReuseIrp resets the status and cancel state left by the last completion so the IRP can be
    // sent again.
    IoReuseIrp(irp, STATUS_SUCCESS);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = transfer->urb;
    // The routine runs on success, error and cancel, so every read ends in MidiReadComplete.
    IoSetCompletionRoutine(irp, MidiReadComplete, transfer, TRUE, TRUE, TRUE);
}

void UsbMidiPipes::BuildBulkUrb(MidiTransfer* transfer, ULONG length, bool in)
{
    RtlZeroMemory(transfer->urb, kMidiUrbBytes);
    auto& bulk = transfer->urb->UrbBulkOrInterruptTransfer;
    bulk.Hdr.Length = sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER);
    bulk.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    bulk.PipeHandle = transfer->pipe->handle;
    bulk.TransferFlags = in ? kTransferFlagsIn : 0;
    bulk.TransferBufferLength = length;
    bulk.TransferBuffer = transfer->buffer;
}

// Only a read that completed successfully is delivered, and only it goes back to the bus: any
// failure retires the read (resubmitting a stalled or broken pipe's read would spin for ever).
NTSTATUS UsbMidiPipes::MidiReadComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* transfer = static_cast<MidiTransfer*>(context);
    MidiPipeState* state = transfer->pipe;
    UsbMidiPipes* self = state->owner;
    const auto& bulk = transfer->urb->UrbBulkOrInterruptTransfer;
    const NTSTATUS status = irp->IoStatus.Status;
    const bool succeeded = NT_SUCCESS(status) && USBD_SUCCESS(bulk.Hdr.Status);
    if (succeeded) {
        // The length is held to maximumPacketSize because the buffer holds no more.
        const ULONG length = bulk.TransferBufferLength < state->maximumPacketSize
                                 ? bulk.TransferBufferLength
                                 : state->maximumPacketSize;
        auto* target = static_cast<MidiInput*>(ReadPointerAcquire(&self->input));
        if (target != nullptr && length != 0) {
            target->OnMidiInPacket(transfer->buffer, length);
        }
    }
    bool resubmit = false;
    {
        CancelLockHold hold(&self->cancelLock,
                            static_cast<PKTHREAD>(ReadPointerAcquire(&self->cancelOwner)));
        // This test runs under the lock. Since a stop sets stopping before its cancel pass, a read
        // completing after that pass retires instead of going out uncancelled.
        if (succeeded && ReadUCharAcquire(&self->stopping) == 0) {
            self->PrepareRead(transfer);
            resubmit = true;
        } else {
            // The pointer is cleared under the lock so the cancel pass never cancels an IRP that
            // RetireRead is about to free.
            transfer->irp = nullptr;
        }
    }
    if (resubmit) {
        IofCallDriver(self->LowerDevice(), irp);
        // The driver allocated this IRP, so the I/O manager must stop processing it here.
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // Failures during a stop, such as cancelled reads, are not counted.
    if (!succeeded && ReadUCharAcquire(&self->stopping) == 0) {
        // A transport success with a failed USBD status is recorded as STATUS_UNSUCCESSFUL.
        WriteRelease(&self->lastReadFailure, NT_SUCCESS(status) ? STATUS_UNSUCCESSFUL : status);
        InterlockedIncrement(&self->failedReads);
    }
    self->RetireRead(transfer, irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The transfer object itself stays for StopMidiReads; once the count drops, the stopping thread
// may free it, so nothing of it is touched after.
void UsbMidiPipes::RetireRead(MidiTransfer* transfer, PIRP irp)
{
    MidiPipeState* state = transfer->pipe;
    // The context is read first, because once the count drops the stopping thread may free the
    // transfer and its pipe state.
    DeviceCore* context = requests.Context();
    IoFreeIrp(irp);
    ReleaseOutstanding(&state->outstanding, &state->idle);
    ReleaseRemoveLock(context);
}

void UsbMidiPipes::ReleaseOutstanding(volatile LONG* counter, PKEVENT idle)
{
    // Only the drop to zero signals. The notification event then stays set until it is cleared
    // again.
    if (InterlockedDecrement(counter) == 0) {
        KeSetEvent(idle, IO_NO_INCREMENT, FALSE);
    }
}

bool UsbMidiPipes::WaitIdle(MidiPipeState* state, ULONG milliseconds)
{
    LARGE_INTEGER timeout = RelativeMs(milliseconds);
    // Returns true when the count reached zero within the timeout.
    return KeWaitForSingleObject(&state->idle, Executive, KernelMode, FALSE, &timeout) !=
           STATUS_TIMEOUT;
}

void UsbMidiPipes::StopMidiPipes()
{
    if (!MidiPipesStarted()) {
        return;
    }
    // stopping is set before any cancel pass, so completions from then on retire their reads.
    WriteUCharRelease(&stopping, 1);
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (pipes[i].isIn) {
            StopMidiReads(&pipes[i]);
        }
    }
    // A collected transfer that was never sent owns no in-flight IRP, so it is freed directly.
    if (pendingTransfer != nullptr) {
        FreeMidiTransfer(pendingTransfer);  // collected, never sent
        pendingTransfer = nullptr;
    }
    for (ULONG i = 0; i < pipeCount; ++i) {
        if (!pipes[i].isIn) {
            WaitOutIdle(&pipes[i]);
        }
    }
    outPipe = nullptr;
    WriteUCharRelease(&started, 0);
}

void UsbMidiPipes::StopMidiReads(MidiPipeState* state)
{
    // Publishing this thread as owner lets a read that completes inside IoCancelIrp on this thread
    // skip the lock it already holds.
    WritePointerRelease(&cancelOwner, KeGetCurrentThread());
    {
        KIRQL old;
        KeAcquireSpinLock(&cancelLock, &old);
        for (MidiTransfer* transfer : state->reads) {
            if (transfer != nullptr && transfer->irp != nullptr) {
                IoCancelIrp(transfer->irp);
            }
        }
        KeReleaseSpinLock(&cancelLock, old);
    }
    WritePointerRelease(&cancelOwner, nullptr);
    const bool idle = WaitIdle(state, kMidiCancelWaitMs);
    for (MidiTransfer*& transfer : state->reads) {
        // A read the bus never gave back keeps its memory: the bus may still write into it.
        if (transfer != nullptr && idle) {
            FreeMidiTransfer(transfer);
        }
        // Every slot is cleared, even one whose memory is kept because the wait timed out.
        transfer = nullptr;
    }
}

void UsbMidiPipes::WaitOutIdle(MidiPipeState* state)
{
    if (WaitIdle(state, kMidiOutIdleWaitMs)) {
        return;
    }
    // If the first wait times out, the pipe request is made and the wait is tried once more. The
    // second result is ignored.
    streaming.PipeRequest(state->handle, false);
    WaitIdle(state, kMidiOutIdleWaitMs);
}

LONG UsbMidiPipes::ReadsInFlight() const
{
    LONG reads = 0;
    for (ULONG i = 0; i < pipeCount; ++i) {
        // While StartMidiReads runs, its start guard counts as one here.
        reads += pipes[i].isIn ? ReadAcquire(&pipes[i].outstanding) : 0;
    }
    return reads;
}

// ---- OUT ---------------------------------------------------------------------------------------

LONG UsbMidiPipes::PutMidiOutPacket(const UsbMidiPacket* packet, ULONG port)
{
    // The result is 0 when the packet was only collected, 1 when a full transfer was sent, and
    // otherwise a failure status.
    if (!MidiPipesStarted() || outPipe == nullptr || port >= kUsbMidiCables) {
        return STATUS_UNSUCCESSFUL;
    }
    if (pendingTransfer == nullptr) {
        pendingTransfer = AllocateMidiTransfer(outPipe);
        if (pendingTransfer == nullptr) {
            return STATUS_INSUFFICIENT_RESOURCES;
        }
    }
    MidiOutTransfer view{pendingTransfer->buffer, outPipe->maximumPacketSize,
                         pendingTransfer->byteCount};
    // When the append reports full, the collected bytes go out at once.
    const bool full = AppendMidiOutPacket(&view, packet, port);
    pendingTransfer->byteCount = view.byteCount;
    if (!full) {
        return 0;
    }
    const NTSTATUS status = SendPendingTransfer();
    return NT_SUCCESS(status) ? 1 : status;
}

ULONG UsbMidiPipes::PendingOutTransfers()
{
    MidiPipeState* state = outPipe;
    return state != nullptr ? static_cast<ULONG>(ReadAcquire(&state->pendingOut)) : 0;
}

bool UsbMidiPipes::CanTakeMidiOutPacket()
{
    if (!MidiPipesStarted() || outPipe == nullptr) {
        return true;  // refused at once, as nowhere to go
    }
    if (pendingTransfer == nullptr) {
        // Allocating ahead means the next PutMidiOutPacket cannot fail for want of memory.
        pendingTransfer = AllocateMidiTransfer(outPipe);
    }
    return pendingTransfer != nullptr;
}

void UsbMidiPipes::FlushMidiOut()
{
    SendPendingTransfer();
}

// The pending transfer is forgotten whatever becomes of it.
NTSTATUS UsbMidiPipes::SendPendingTransfer()
{
    MidiTransfer* transfer = pendingTransfer;
    pendingTransfer = nullptr;
    if (transfer == nullptr) {
        return STATUS_SUCCESS;
    }
    MidiPipeState* state = transfer->pipe;
    // An empty transfer is freed without sending.
    if (transfer->byteCount == 0) {
        FreeMidiTransfer(transfer);
        return STATUS_SUCCESS;
    }
    // The IRP came with the transfer: what was collected is never lost for want of one.
    if (!TryAcquireRemoveLock(requests.Context())) {
        InterlockedIncrement(&failedWrites);
        FreeMidiTransfer(transfer);
        return STATUS_DELETE_PENDING;
    }
    BuildBulkUrb(transfer, transfer->byteCount, false);
    // The idle event is cleared and pendingOut raised before the send, so WaitOutIdle waits for
    // this write.
    KeClearEvent(&state->idle);
    InterlockedIncrement(&state->pendingOut);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(transfer->irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = transfer->urb;
    IoSetCompletionRoutine(transfer->irp, MidiWriteComplete, transfer, TRUE, TRUE, TRUE);
    // The status is ignored because MidiWriteComplete frees the transfer on every outcome.
    IofCallDriver(LowerDevice(), transfer->irp);
    return STATUS_SUCCESS;
}

NTSTATUS UsbMidiPipes::MidiWriteComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto* transfer = static_cast<MidiTransfer*>(context);
    MidiPipeState* state = transfer->pipe;
    UsbMidiPipes* self = state->owner;
    DeviceCore* deviceContext = self->requests.Context();
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        InterlockedIncrement(&self->failedWrites);
    }
    KeSetEvent(&transfer->completion, IO_NO_INCREMENT, FALSE);
    // The IRP is freed along with the transfer, so nothing of the transfer may be touched after
    // this.
    FreeMidiTransfer(transfer);
    ReleaseOutstanding(&state->pendingOut, &state->idle);
    ReleaseRemoveLock(deviceContext);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- Transfer objects --------------------------------------------------------------------------

MidiTransfer* UsbMidiPipes::AllocateMidiTransfer(MidiPipeState* state)
{
    auto* transfer = static_cast<MidiTransfer*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MidiTransfer), kTagTrOb));
    if (transfer == nullptr) {
        return nullptr;
    }
    RtlZeroMemory(transfer, sizeof(*transfer));
    transfer->pipe = state;
    KeInitializeEvent(&transfer->completion, NotificationEvent, FALSE);
    transfer->urb =
        static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, kMidiUrbBytes, kTagUrb));
    transfer->buffer = static_cast<PUCHAR>(
        ExAllocatePoolWithTag(NonPagedPoolNx, state->maximumPacketSize, kTagData));
    // The stack size is one more than the lower device needs.
    transfer->irp = IoAllocateIrp(static_cast<CCHAR>(LowerDevice()->StackSize + 1), FALSE);
    // The object was zero-filled, so FreeMidiTransfer frees only the parts that were allocated.
    if (transfer->urb == nullptr || transfer->buffer == nullptr || transfer->irp == nullptr) {
        FreeMidiTransfer(transfer);
        return nullptr;
    }
    // The buffer starts zeroed, and byteCount starts at zero from the fill above.
    RtlZeroMemory(transfer->buffer, state->maximumPacketSize);
    return transfer;
}

void UsbMidiPipes::FreeMidiTransfer(MidiTransfer* transfer)
{
    if (transfer->irp != nullptr) {
        IoFreeIrp(transfer->irp);
    }
    if (transfer->urb != nullptr) {
        ExFreePoolWithTag(transfer->urb, kTagUrb);
    }
    if (transfer->buffer != nullptr) {
        ExFreePoolWithTag(transfer->buffer, kTagData);
    }
    ExFreePoolWithTag(transfer, kTagTrOb);
}
