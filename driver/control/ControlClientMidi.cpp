// The private MIDI ports: the port table copy, opening and closing by number, the MIDI event,
// port-table changes and teardown.
#include "ControlClient.h"
#include "ControlClientParts.h"
#include "common/InStackLock.h"
#include "midi/MidiRouter.h"

// ---- The port table -----------------------------------------------------------------------------

void ControlClient::LoadPortTable()
{
    // Copies the router's table only while no generation is held, so a loaded table stays fixed
    // until ApplyPendingTableChange resets the index to kNoGeneration and calls back here.
    if (portTable.index == kNoGeneration && host != nullptr && host->Router() != nullptr) {
        host->Router()->CopyPortTable(&portTable);
    }
}

ULONG ControlClient::CountPrivatePorts(bool output) const
{
    // A port is private when its id, read as a LONG, is negative (high bit set). For example, ids
    // {5, 0x80000001, 0x80000002} count 2; the input count stops at kControlMidiPorts, but the
    // output count does not.
    const ULONG count = output ? portTable.outputPortCount : portTable.inputPortCount;
    const ULONG* ids = output ? portTable.outputPortIds : portTable.inputPortIds;
    ULONG found = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i) {
        if (static_cast<LONG>(ids[i]) < 0) {
            ++found;
            if (!output && found == kControlMidiPorts) {
                break;
            }
        }
    }
    return found;
}

// Maps the n-th private port (from 0) to its position in the table, or -1. For example, ids
// {0x80000000, 7, 0x80000003} with n = 1 give position 2, the id handed to RegisterWriter or
// RegisterReader.
LONG ControlClient::FindPrivatePort(bool output, ULONG n) const
{
    const ULONG count = output ? portTable.outputPortCount : portTable.inputPortCount;
    const ULONG* ids = output ? portTable.outputPortIds : portTable.inputPortIds;
    ULONG seen = 0;
    for (ULONG i = 0; ids != nullptr && i < count; ++i) {
        if (static_cast<LONG>(ids[i]) < 0) {
            if (seen == n) {
                return static_cast<LONG>(i);
            }
            ++seen;
        }
    }
    return -1;
}

ULONG ControlClient::GetOutputPortCount()
{
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    LoadPortTable();
    return CountPrivatePorts(true);
}

ULONG ControlClient::GetInputPortCount()
{
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    LoadPortTable();
    return CountPrivatePorts(false);
}

// The router tells of a new table under its own locks, where no port can be closed: the ports
// are closed by a work item, or by the next MIDI operation, whichever comes first.
void ControlClient::NotePortTableChange()
{
    // The exchange lets only one work item be queued at a time; the outstanding count and the
    // cleared idle event let TearDownMidi wait until every queued item has run.
    if (tableWork != nullptr && InterlockedExchange(&tableWorkQueued, 1) == 0) {
        InterlockedIncrement(&tableWorkOutstanding);
        KeClearEvent(&tableWorkIdle);
        IoQueueWorkItem(tableWork, &ControlClient::PortTableWork, DelayedWorkQueue, this);
    }
}

void ControlClient::PortTableWork(PDEVICE_OBJECT, PVOID context)
{
    auto* client = static_cast<ControlClient*>(context);
    // The queued flag is cleared before the table is checked, so a change noted while this item
    // runs queues another item rather than being lost.
    InterlockedExchange(&client->tableWorkQueued, 0);
    {
        MutexHold hold(&client->midiMutex);
        client->ApplyPendingTableChange();
    }
    // Only the last outstanding item sets the idle event that teardown waits on.
    if (InterlockedDecrement(&client->tableWorkOutstanding) == 0) {
        KeSetEvent(&client->tableWorkIdle, IO_NO_INCREMENT, FALSE);
    }
}

// Under the MIDI mutex. The router tells only open clients of a new table (a port that never
// sent is not open): the generation is compared at every operation as well.
void ControlClient::ApplyPendingTableChange()
{
    // Nothing happens when no table was loaded or when the router's generation still matches the
    // one held.
    if (portTable.index == kNoGeneration || host == nullptr || host->Router() == nullptr ||
        host->Router()->Generation() == portTable.index) {
        return;
    }
    // Open ports were registered by positions in the old table, so all of them are closed before
    // the new table is loaded.
    CloseAllLocked();
    portTable.index = kNoGeneration;
    LoadPortTable();
}

ULONG ControlClient::OnPortTableChanged(ULONG generation)
{
    // Queues work only when the generations differ, and answers with the generation this client
    // holds, which stays unchanged until the work or the next MIDI operation applies the change.
    if (generation != portTable.index) {
        NotePortTableChange();
    }
    return portTable.index;
}

void ControlClient::PortTableChanged(MidiReader*, ULONG generation)
{
    OnPortTableChanged(generation);
}

void ControlClient::PortTableChanged(MidiWriter*, ULONG generation)
{
    OnPortTableChanged(generation);
}

// ---- Opening and closing ------------------------------------------------------------------------

NTSTATUS ControlClient::OpenOutputPort(ULONG n)
{
    if (n >= kControlMidiPorts) {
        return STATUS_UNSUCCESSFUL;
    }
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    LoadPortTable();
    OutputPort& port = outputPorts[n];
    // Checking n against the private count keeps FindPrivatePort within range; a non-null writer
    // means the port is already open, and a second open fails.
    if (n >= CountPrivatePorts(true) || port.writer != nullptr || host == nullptr ||
        host->Router() == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const LONG position = FindPrivatePort(true, n);
    if (position < 0) {
        return STATUS_UNSUCCESSFUL;
    }
    MidiWriter* writer = host->Router()->RegisterWriter(this, static_cast<ULONG>(position));
    if (writer == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // The writer is set under the port lock because OnOutputDone and WriteMidi read port.writer
    // under that lock.
    InStackLock slots(&port.lock);
    port.writer = writer;
    return STATUS_SUCCESS;
}

NTSTATUS ControlClient::OpenInputPort(ULONG n)
{
    if (n >= kControlMidiPorts) {
        return STATUS_UNSUCCESSFUL;
    }
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    LoadPortTable();
    InputPort& port = inputPorts[n];
    if (n >= CountPrivatePorts(false) || port.reader != nullptr || host == nullptr ||
        host->Router() == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const LONG position = FindPrivatePort(false, n);
    if (position < 0) {
        return STATUS_UNSUCCESSFUL;
    }
    MidiReader* reader = host->Router()->RegisterReader(this, static_cast<ULONG>(position));
    if (reader == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    {
        // The reader is set before SetClientOpen, so a message reported once the client is open
        // finds this port in OnInputData.
        InStackLock state(&port.lock);
        port.reader = reader;
    }
    host->Router()->SetClientOpen(reader, true);
    return STATUS_SUCCESS;
}

// Under the MIDI mutex. The writer stays in place while the router flushes it, so buffers the
// codec gives back meanwhile find their slots; whatever is left is given back here.
void ControlClient::CloseOutputLocked(ULONG n)
{
    OutputPort& port = outputPorts[n];
    MidiWriter* writer = port.writer;
    if (writer == nullptr) {
        return;
    }
    host->Router()->UnregisterWriter(writer);
    // Slots are copied out and cleared under the lock, then released after it with their first
    // byte inverted, so user mode sees each buffer as free.
    UserBuffer left[kControlMidiWriteSlots] = {};
    {
        InStackLock slots(&port.lock);
        port.writer = nullptr;
        for (ULONG i = 0; i < kControlMidiWriteSlots; ++i) {
            left[i] = port.slots[i];
            port.slots[i] = {};
        }
    }
    for (const UserBuffer& buffer : left) {
        ReleaseSlotBuffer(buffer, true);
    }
}

// Under the MIDI mutex. A pending read ends with success and no data.
void ControlClient::CloseInputLocked(ULONG n)
{
    InputPort& port = inputPorts[n];
    MidiReader* reader = nullptr;
    {
        InStackLock state(&port.lock);
        // Clearing the reader first means that OnInputData and GetInputDataMask stop matching this
        // port before it is unregistered.
        reader = port.reader;
        port.reader = nullptr;
    }
    if (reader == nullptr) {
        return;
    }
    host->Router()->UnregisterReader(reader);
    // ReadMidi allows only one pending read per port, so a single removal empties the queue; if
    // the read was already being cancelled, the removal finds nothing and the cancel routine keeps
    // it.
    PIRP pending = KsRemoveIrpFromCancelableQueue(&port.reads, &port.queueLock, KsListEntryHead,
                                                  KsAcquireAndRemove);
    if (pending != nullptr) {
        FinishRead(pending, static_cast<PMDL>(pending->Tail.Overlay.DriverContext[0]),
                   STATUS_SUCCESS, 0);
    }
}

void ControlClient::CloseAllLocked()
{
    for (ULONG n = 0; n < kControlMidiPorts; ++n) {
        CloseInputLocked(n);
    }
    for (ULONG n = 0; n < kControlMidiPorts; ++n) {
        CloseOutputLocked(n);
    }
}

NTSTATUS ControlClient::CloseOutputPort(ULONG n)
{
    // An out-of-range n, or a port that is already closed, still answers success.
    if (n < kControlMidiPorts) {
        MutexHold hold(&midiMutex);
        CloseOutputLocked(n);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ControlClient::CloseInputPort(ULONG n)
{
    if (n < kControlMidiPorts) {
        MutexHold hold(&midiMutex);
        CloseInputLocked(n);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ControlClient::CloseAllPorts()
{
    MutexHold hold(&midiMutex);
    CloseAllLocked();
    return STATUS_SUCCESS;
}

ULONG ControlClient::GetOpenOutputMask()
{
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    ULONG mask = 0;
    // Bit n is set for each open port; for example, ports 0 and 2 open give 5.
    for (ULONG n = 0; n < kControlMidiPorts; ++n) {
        mask |= outputPorts[n].writer != nullptr ? 1u << n : 0;
    }
    return mask;
}

ULONG ControlClient::GetOpenInputMask()
{
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    ULONG mask = 0;
    for (ULONG n = 0; n < kControlMidiPorts; ++n) {
        mask |= inputPorts[n].reader != nullptr ? 1u << n : 0;
    }
    return mask;
}

ULONG ControlClient::GetInputDataMask()
{
    MutexHold hold(&midiMutex);
    ApplyPendingTableChange();
    ULONG mask = 0;
    for (ULONG n = 0; n < kControlMidiPorts; ++n) {
        // Each port's reader is read under its own lock, because a close clears it under that
        // lock.
        InStackLock state(&inputPorts[n].lock);
        MidiReader* reader = inputPorts[n].reader;
        if (reader != nullptr && FifoHasData(&reader->fifo)) {
            mask |= 1u << n;
        }
    }
    return mask;
}

// ---- The MIDI event -----------------------------------------------------------------------------

NTSTATUS ControlClient::SetMidiEvent(HANDLE handle)
{
    MutexHold hold(&midiMutex);
    {
        InStackLock event(&midiEventLock);
        // Once an event is registered, later calls keep it and answer success; ReleaseMidiEvent
        // must come first to replace it.
        if (midiEvent.handle != nullptr || midiEvent.object != nullptr) {
            return STATUS_SUCCESS;
        }
    }
    // A null handle with no event registered stores nothing and still succeeds.
    if (handle == nullptr) {
        return STATUS_SUCCESS;
    }
    PRKEVENT object = nullptr;
    const NTSTATUS status = ReferenceUserEvent(handle, &object);
    if (!NT_SUCCESS(status)) {
        return status;  // nothing registered
    }
    // The event lock is not held while the handle is referenced; the MIDI mutex keeps a second
    // SetMidiEvent from storing between the check and this store.
    InStackLock event(&midiEventLock);
    midiEvent = {handle, object};
    return STATUS_SUCCESS;
}

NTSTATUS ControlClient::ReleaseMidiEvent()
{
    ReleaseUserEvents(&midiEvent, 1, &midiEventLock);
    return STATUS_SUCCESS;
}

void ControlClient::SignalMidiEvent()
{
    // Both the read path and the write path call this, and the lock orders it against
    // ReleaseMidiEvent clearing the event.
    InStackLock event(&midiEventLock);
    if (midiEvent.object != nullptr) {
        KeSetEvent(midiEvent.object, IO_NO_INCREMENT, FALSE);
    }
}

// ---- Teardown -----------------------------------------------------------------------------------

void ControlClient::TearDownMidi()
{
    {
        MutexHold hold(&midiMutex);
        CloseAllLocked();
    }
    // No port is registered now, so no new table work can be queued.
    KeWaitForSingleObject(&tableWorkIdle, Executive, KernelMode, FALSE, nullptr);
    // The work item is freed only after the wait, so no queued PortTableWork can still be pending
    // on it.
    if (tableWork != nullptr) {
        IoFreeWorkItem(tableWork);
        tableWork = nullptr;
    }
    FireGeneralEvent();
    // The event is released last, after FireGeneralEvent, so that closes and completions during
    // teardown could still signal it.
    ReleaseMidiEvent();
}
