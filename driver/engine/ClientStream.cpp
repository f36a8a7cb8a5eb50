/*
 * Buffers a client's capture between the device's periods and the consumer's buffers, and tracks
 * the client's output position. SetCaptureFormat fixes the period size, sample width and layouts,
 * and sizes the ring. CapturePeriod fills the current buffer from each device period, puts the
 * rest in the ring, and counts frames that fit nowhere in pending. It tells the owner when the
 * buffer is full or the ring overflowed. NextCaptureBuffer takes the next buffer and drains the
 * ring and pending into it. The stream's spin lock guards the fill state; periodLock keeps whole
 * periods in order, owner callbacks included.
 */
#include "engine/ClientStream.h"

#include <new>

#include "audio/ChannelTransfer.h"
#include "audio/DriverResult.h"
#include "audio/PoolTags.h"
#include "common/BusyMark.h"
#include "common/InStackLock.h"
#include "devicebase/StreamConfiguration.h"
#include "engine/RoutingRing.h"
#include "engine/StreamInterfaces.h"

namespace {

// Adds without wrapping: SaturatingAdd(4294967290, 10) gives 4294967295 instead of 4, so a long
// overflow leaves pending at its ceiling.
ULONG SaturatingAdd(ULONG a, ULONG b)
{
    return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b;
}

}  // namespace

const ClientStreamOperations kClientStreamOperations = {
    SetClientStreamRunningState,
    SetClientStreamRunningGuarded,
};

// Starts unconfigured: configurationIndex -1 fails every CapturePeriod, format 0 fails
// NextCaptureBuffer, and outputPosition -1 leaves output untracked.
ClientStream::ClientStream(StreamClientSink* streamOwner)
    : operations(&kClientStreamOperations),
      configurationIndex(-1),
      running(0),
      userBuffers(nullptr),
      periodFrames(0),
      format(0),
      channels(0),
      interleaved(0),
      startChannel(0),
      outputPosition(-1),
      magic(kStreamObjectMagic),
      lock(0),
      busy(0),
      fill(kNoCaptureBuffer),
      allocator(NonPagedPoolNx, kClientStreamTag),
      owner(streamOwner),
      deviceInputs{0, nullptr},
      layoutItems{},
      layouts{0, layoutItems},
      managerFlag(0),
      pending(0),
      periodLock(0),
      outputAhead(0),
      outputLead(0),
      outputCapacity(0),
      listNext(nullptr)
{
    KeInitializeSpinLock(&lock);
    KeInitializeSpinLock(&periodLock);
    ring.InitBufferSet(&allocator, 1);
}

// Builds the stream in memory the caller supplies; DestroyClientStream tears it down without
// freeing that memory.
ClientStream* ConstructClientStream(void* memory, StreamClientSink* owner)
{
    return new (memory) ClientStream(owner);
}

// Clears the owner first, so later notifications are skipped. Releases the ring's buffers and
// zeroes magic before the destructor runs.
void DestroyClientStream(ClientStream* stream)
{
    stream->owner = nullptr;
    stream->fill = kNoCaptureBuffer;
    stream->ring.ReleaseBufferSet();
    stream->configurationIndex = -1;
    stream->running = 0;
    stream->userBuffers = nullptr;
    stream->format = 0;
    stream->pending = 0;
    stream->outputPosition = -1;
    stream->magic = 0;
    stream->~ClientStream();
}

LONG ClientStream::SetCaptureFormat(const StreamConfiguration* configuration, ULONG bufferFrames,
                                    ULONG bytesPerSample, ULONG interleavedChannels,
                                    ULONG firstChannel)
{
    if (configuration == nullptr || bufferFrames == 0 || bytesPerSample < 2 || bytesPerSample > 4) {
        return E_INVALIDARG;
    }
    // The first channel comes from the consumer: one past the device's inputs would have every
    // period copy nothing and still hand over the buffer as captured.
    const ULONG inputChannels = configuration->inputLayouts.items != nullptr
                                    ? TotalChannels(configuration->inputLayouts)
                                    : 0;
    // The first-channel check applies only when the stream takes channels and the input layouts
    // report any.
    const bool takesChannels = interleavedChannels > 0 || configuration->inputChannels > 0;
    if (takesChannels && inputChannels != 0 && firstChannel >= inputChannels) {
        return E_INVALIDARG;
    }
    InStackLock hold(&lock);
    // The format cannot change under a running stream.
    if (running != 0) {
        return E_FAIL;
    }
    configurationIndex = static_cast<LONG>(configuration->index);
    // The sample width less one, with the top bit set, so a configured format is never 0, the
    // value NextCaptureBuffer reads as unconfigured.
    format = (bytesPerSample - 1) | 0x80000000u;
    periodFrames = bufferFrames;
    deviceInputs = configuration->inputLayouts;
    interleaved = interleavedChannels > 0 ? 1 : 0;
    // Interleaved capture uses one layout of all its channels. Otherwise each channel gets its own
    // one-channel layout, at most kCaptureMaxLayouts of them, so further configured inputs are not
    // captured.
    if (interleaved != 0) {
        channels = interleavedChannels;
        layoutItems[0] = {format, channels, 0, 0};
        layouts.count = 1;
    } else {
        channels = configuration->inputChannels < kCaptureMaxLayouts ? configuration->inputChannels
                                                                     : kCaptureMaxLayouts;
        for (ULONG i = 0; i < channels; ++i) {
            layoutItems[i] = {format, 1, 0, 0};
        }
        layouts.count = channels;
    }
    startChannel = firstChannel;
    pending = 0;
    // The ring holds at least one period and never fewer than kCaptureRingMinimumFrames frames; a
    // period below that minimum gets the minimum.
    const ULONG capacity =
        periodFrames > kCaptureRingMinimumFrames ? periodFrames : kCaptureRingMinimumFrames;
    LONG result = 0;
    if (layouts.count > 0) {
        result = ring.ConfigureBufferSet(capacity, layouts.count, layoutItems, 1);
    } else {
        ring.ReleaseBufferSet();
    }
    // On failure the stream reads as unconfigured again, though the period size and layouts stay
    // as set.
    if (result < 0) {
        format = 0;
        configurationIndex = -1;
    }
    return result;
}

void SetClientStreamRunningState(ClientStream* stream, bool on)
{
    InStackLock hold(&stream->lock);
    // Read without the lock by owners deciding whether they stream.
    WriteUCharRelease(&stream->running, on ? 1 : 0);
    // Stopping drops everything not yet delivered. It rewinds the ring, clears pending and the
    // output position, and sets fill to kNoCaptureBuffer, so the next buffer must come through
    // NextCaptureBuffer.
    if (!on) {
        stream->fill = kNoCaptureBuffer;
        RewindRing(&stream->ring);
        stream->pending = 0;
        stream->outputPosition = -1;
    }
}

void SetClientStreamRunningGuarded(ClientStream* stream, bool on)
{
    TakeBusyMark(&stream->busy);
    SetClientStreamRunningState(stream, on);
    InterlockedExchange(&stream->busy, 0);
}

LONG ClientStream::CapturePeriod(ULONG frames, PVOID const* inputPointers, LONG forConfiguration)
{
    // Periods for a configuration other than the one set are refused, which covers every period
    // before SetCaptureFormat.
    if (forConfiguration != configurationIndex) {
        return E_FAIL;
    }
    // A channel-taking stream with no usable device inputs returns 1 without touching buffers,
    // ring or counters.
    if (channels > 0 && UsableChannels(deviceInputs) == 0) {
        return 1;
    }
    if (inputPointers == nullptr) {
        return E_FAIL;
    }
    if (frames == 0) {
        return 0;
    }
    KLOCK_QUEUE_HANDLE periodHold;
    KeAcquireInStackQueuedSpinLock(&periodLock, &periodHold);
    bool notify = false;
    bool stopped = false;
    ULONG overflowFlags = 0;
    {
        InStackLock hold(&lock);
        stopped = running == 0;
    }
    if (stopped) {
        KeReleaseInStackQueuedSpinLock(&periodHold);
        return E_FAIL;
    }
    {
        InStackLock hold(&lock);
        // Example: period 256, fill 200 and frames 100 give room 56, taken 56, fill 256 and
        // notify; the other 44 go to the ring. Room falls short of frames only when it fills the
        // buffer, so otherwise leftOver is 0.
        const ULONG room = fill < periodFrames ? periodFrames - fill : 0;
        const ULONG taken = room < frames ? room : frames;
        // With no room, a full buffer is announced again each period while managerFlag is 0.
        if (room == 0) {
            notify = managerFlag == 0;
        } else {
            if (channels > 0) {
                TransferLayouts(taken, channels, deviceInputs, inputPointers, startChannel, layouts,
                                const_cast<void* const*>(userBuffers), fill);
            }
            fill += taken;
            notify = fill >= periodFrames;
        }
        ULONG leftOver = room == 0 || notify ? frames - taken : 0;
        if (leftOver > 0) {
            // A stream with no channels uses no ring: all its leftover frames are counted as
            // pending.
            ULONG free = channels > 0 ? ring.FreeFrames(0xFFFFFFFFu) : 0;
            // Frames that found no room earlier are older than these: their silence takes the
            // room first, or these would be delivered ahead of it.
            if (pending != 0 && free != 0) {
                const ULONG silent = pending < free ? pending : free;
                const ULONG start = ring.WriteIndex();
                ring.SilenceFrames(start, silent);
                ring.CommitWrite(start, silent);
                pending -= silent;
                free -= silent;
            }
            // Frames that fit nowhere are counted in pending and later delivered as silence; only
            // a stream with channels reports the overflow. Example: 44 left over with 30 free
            // writes 30 and raises pending by 14.
            if (free < leftOver) {
                overflowFlags = channels > 0 ? kCaptureOverflowFlag : 0;
                pending = SaturatingAdd(pending, leftOver - free);
                leftOver = free;
            }
            if (channels > 0 && leftOver > 0) {
                ring.WriteChannels(leftOver, false, 0, deviceInputs, inputPointers, startChannel,
                                   channels, taken);
            }
        }
    }
    // The consumer may give its next buffer from either call: never under the stream's lock.
    if (overflowFlags != 0 && owner != nullptr) {
        owner->OnFlags(this, overflowFlags);
    }
    if (notify && owner != nullptr) {
        owner->OnDevicePeriod(this);
    }
    KeReleaseInStackQueuedSpinLock(&periodHold);
    // Reports every frame as taken, including those only counted in pending.
    return static_cast<LONG>(frames);
}

LONG ClientStream::NextCaptureBuffer(PVOID const* buffers, ULONG bufferFrames)
{
    if (buffers == nullptr) {
        return E_INVALIDARG;
    }
    bool notify = false;
    {
        InStackLock hold(&lock);
        // A new buffer is accepted only once the current one is full and a format is set.
        if (format == 0 || fill < periodFrames) {
            return E_FAIL;
        }
        // A non-zero size replaces the period size from here on; 0 keeps it.
        if (bufferFrames != 0) {
            periodFrames = bufferFrames;
        }
        userBuffers = buffers;
        // waiting is what the consumer is owed: the frames in the ring plus the frames lost to
        // overflow.
        const ULONG held = channels > 0 ? ring.UsedFrames() : 0;
        const ULONG waiting = SaturatingAdd(held, pending);
        if (waiting == 0) {
            fill = 0;
        } else {
            // Example: period 256 with 300 frames in the ring and none pending gives copy 256,
            // excess 44 and notify; the ring keeps 44 and fill is 256. With 100 in the ring: copy
            // 100, no notify, fill 100.
            const ULONG excess = waiting >= periodFrames ? waiting - periodFrames : 0;
            notify = waiting >= periodFrames;
            const ULONG copy = held < periodFrames ? held : periodFrames;
            if (channels > 0) {
                ring.ReadFrames(const_cast<void* const*>(buffers), copy);
                // Frames counted in pending never arrived: they are delivered as silence, not as
                // whatever the consumer's buffer held before.
                const ULONG delivered = waiting < periodFrames ? waiting : periodFrames;
                SilenceBufferFrames(copy, delivered - copy);
                // Once the ring is empty, pending frames went in as silence. If none are left
                // over, pending clears and fill equals waiting; otherwise the buffer counts as
                // full.
                if (ring.UsedFrames() == 0 && pending != 0 && excess == 0) {
                    pending = 0;
                    fill = waiting;
                } else if (ring.UsedFrames() == 0 && pending == 0) {
                    fill = copy;
                } else {
                    if (ring.UsedFrames() == 0) {
                        pending = excess;
                    }
                    // Full already: the consumer catches up buffer by buffer. The size may have
                    // changed, so full means the new size.
                    fill = periodFrames;
                }
            } else {
                // Without channels nothing is copied: up to one period of owed frames counts as
                // filled, and the rest stays pending.
                pending = excess;
                fill = waiting - excess;
            }
        }
    }
    if (notify && owner != nullptr) {
        owner->OnDevicePeriod(this);
    }
    return 0;
}

void ClientStream::SilenceBufferFrames(ULONG first, ULONG count)
{
    // Zeroes frames first through first+count-1 of each given buffer, sized per layout.
    if (count == 0 || userBuffers == nullptr) {
        return;
    }
    for (ULONG i = 0; i < layouts.count; ++i) {
        if (userBuffers[i] == nullptr) {
            continue;
        }
        const SIZE_T frameBytes = BytesPerFrame(layouts.items[i]);
        RtlZeroMemory(static_cast<UCHAR*>(userBuffers[i]) + frameBytes * first, frameBytes * count);
    }
}

LONGLONG ClientStream::FramesUntilBufferFull()
{
    InStackLock hold(&lock);
    if (fill < periodFrames) {
        return static_cast<LONGLONG>(periodFrames) - fill;
    }
    const ULONG held = channels > 0 ? ring.UsedFrames() : 0;
    // Once the buffer is full, this is the period less what is already owed. It is negative when
    // more than a period waits: 256 - 300 - 0 gives -44.
    return static_cast<LONGLONG>(periodFrames) - held - pending;
}

bool ClientStream::OutputBehindDevice() const
{
    // The sum is widened, so two large LONG values cannot overflow while deciding whether the
    // output is behind.
    return outputPosition >= 0 && outputCapacity != 0 &&
           LONGLONG{outputAhead} + LONGLONG{outputLead} < 0;
}

void ClientStream::AdvanceOutput(ULONG frames, bool moved)
{
    // Nothing advances until a position is set; stopping resets it to -1.
    if (outputPosition < 0) {
        return;
    }
    // When moved is false, the position wraps itself: 900 plus 200 in a capacity of 1024 gives 76.
    if (!moved && outputCapacity != 0) {
        outputPosition =
            static_cast<LONG>((static_cast<ULONGLONG>(outputPosition) + frames) % outputCapacity);
    }
    // outputAhead saturates at 0x7FFFFFFF instead of wrapping to a negative value.
    const LONGLONG ahead = LONGLONG{outputAhead} + frames;
    outputAhead = ahead > 0x7FFFFFFFLL ? 0x7FFFFFFF : static_cast<LONG>(ahead);
}
