// The audio client's side of a pin: create, state, frames and position as a user process sends
// them.
#include <KsPinHandle.h>

#include <cstring>

#include "PinInternal.h"

namespace Platform::Ks {
namespace {

// Property set and id that Open uses to hand a newly created pin its master clock.
inline constexpr GUID kPropSetStream = {
    0x65AABA60, 0x98AE, 0x11CF, {0xA1, 0x0D, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
constexpr ULONG kPropertyStreamMasterClock = 3;

// Appends the value's object bytes as they lie in memory, padding included; every request buffer
// built here is made this way.
template <typename T>
void Append(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

// The value's bytes where it lies: a stream request sends its header without a copy on the heap.
template <typename T>
std::span<const uint8_t> SpanOf(const T& value)
{
    return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

// A new vector of exactly sizeof value bytes, used where a request takes its data as a vector.
template <typename T>
std::vector<uint8_t> BytesOf(const T& value)
{
    std::vector<uint8_t> bytes;
    Append(bytes, value);
    return bytes;
}

}  // namespace

std::vector<uint8_t> PcmFormatBytes(ULONG channels, ULONG rate, ULONG bits, bool extensible,
                                    ULONG validBits, ULONG blockAlign)
{
    // Rounds bits up to whole bytes per sample: 2 channels of 24 bits give 2 * 3 = 6; 20 bits also
    // take 3 bytes.
    const ULONG align = blockAlign != 0 ? blockAlign : channels * ((bits + 7) / 8);
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wave.Format.nChannels = static_cast<USHORT>(channels);
    wave.Format.nSamplesPerSec = rate;
    // With align 6 at 48000 Hz this is 6 * 48000 = 288000 bytes a second.
    wave.Format.nAvgBytesPerSec = align * rate;
    wave.Format.nBlockAlign = static_cast<USHORT>(align);
    wave.Format.wBitsPerSample = static_cast<USHORT>(bits);
    // 22 is the size of the extensible part that follows WAVEFORMATEX.
    wave.Format.cbSize = extensible ? 22 : 0;
    wave.Samples.wValidBitsPerSample = static_cast<USHORT>(validBits != 0 ? validBits : bits);
    // Only stereo gets a speaker mask; any other channel count sends 0.
    wave.dwChannelMask = channels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    // FormatSize counts the KSDATAFORMAT header plus the wave structure appended below, so it
    // matches the total bytes returned.
    const ULONG size =
        extensible ? sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) : sizeof(KSDATAFORMAT_WAVEFORMATEX);
    KSDATAFORMAT format{};
    format.FormatSize = size;
    format.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    std::vector<uint8_t> bytes = BytesOf(format);
    const auto* w = reinterpret_cast<const uint8_t*>(&wave);
    // Without extensible only the WAVEFORMATEX part is appended, so the valid bits, mask and
    // subformat set above are not sent.
    bytes.insert(bytes.end(), w, w + (extensible ? sizeof wave : sizeof wave.Format));
    return bytes;
}

std::unique_ptr<PinHandle> PinHandle::Open(FilterHandle& filter, ULONG pinId,
                                           const std::vector<uint8_t>& dataFormat, NTSTATUS* status,
                                           bool assignClock)
{
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
    connect.PinId = pinId;
    connect.Priority = {0x40000000, 1};
    // The format follows KSPIN_CONNECT directly, with no gap, as one create-parameter blob.
    std::vector<uint8_t> parameters = BytesOf(connect);
    parameters.insert(parameters.end(), dataFormat.begin(), dataFormat.end());
    std::unique_ptr<PinHandle> pin = Create(filter, parameters, status);
    // The clock is set only after a successful create, and its status is ignored, so a pin that
    // refuses the clock is still returned open.
    if (pin != nullptr && assignClock) {
        const HANDLE clock = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xC10C));
        pin->handle_->SetProperty(kPropSetStream, kPropertyStreamMasterClock, BytesOf(clock));
    }
    return pin;
}

std::unique_ptr<PinHandle> PinHandle::OpenRaw(FilterHandle& filter,
                                              const std::vector<uint8_t>& createParameters,
                                              NTSTATUS* status)
{
    return Create(filter, createParameters, status);
}

std::unique_ptr<PinHandle> PinHandle::Create(FilterHandle& filter,
                                             const std::vector<uint8_t>& parameters,
                                             NTSTATUS* status)
{
    auto fail = [&](NTSTATUS failure) {
        if (status != nullptr) {
            *status = failure;
        }
        return nullptr;
    };
    // A closed filter or a removed device is refused before any memory is allocated or any request
    // is sent.
    if (!filter.open_ || filter.device_.removed_) {
        return fail(STATUS_INVALID_HANDLE);
    }
    // The pin gets its own handle on the filter's process and device, separate from the filter's
    // handle.
    std::unique_ptr<FilterHandle> handle(new FilterHandle(filter.process_, filter.device_));
    // The parameters go into the process's memory, so the driver reads them as a user-mode
    // caller's buffer.
    void* user = filter.process_.Allocate(parameters.size());
    if (user != nullptr) {
        std::memcpy(user, parameters.data(), parameters.size());
    }
    auto* file = new Internal::FileObject{Internal::kFileObjectMagic, u"", nullptr};
    // The related file object is the filter's, which ties this create to the open filter.
    file->related = static_cast<Internal::FileObject*>(filter.fileObject_);
    file->createParameters = user;
    file->createParametersSize = static_cast<ULONG>(parameters.size());
    handle->fileObject_ = file;
    const NTSTATUS result = handle->Send(IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr);
    // The buffer is only needed while the create runs; it is freed and its pointer cleared so the
    // file object keeps no address of freed memory.
    filter.process_.Free(user);
    file->createParameters = nullptr;
    if (!NT_SUCCESS(result)) {
        delete file;
        // Cleared before the temporary handle goes out of scope with the deleted file object.
        handle->fileObject_ = nullptr;
        return fail(result);
    }
    handle->open_ = true;
    // The pin counts among the device's open handles, like a filter handle.
    ++filter.device_.openHandles_;
    if (status != nullptr) {
        *status = result;
    }
    return std::unique_ptr<PinHandle>(new PinHandle(std::move(handle)));
}

PinHandle::~PinHandle()
{
    // Close runs first so the frame buffers are freed after the handle closes; clearing then
    // destroys the requests themselves.
    Close();
    frames_.clear();
}

NTSTATUS PinHandle::Close()
{
    const NTSTATUS status = handle_->Close();
    // Frames stay queued after Close; nulling data keeps a later Close or Collect from freeing or
    // reading the buffer again.
    for (Submitted& frame : frames_) {
        handle_->process_.Free(frame.data);
        frame.data = nullptr;
    }
    return status;
}

PKSPIN PinHandle::Pin() const
{
    auto* file = static_cast<Internal::FileObject*>(handle_->fileObject_);
    // Null until the driver has attached a pin to the file object, or after it is gone.
    return file != nullptr && file->pin != nullptr ? &file->pin->pin : nullptr;
}

NTSTATUS PinHandle::SetStateValue(ULONG state)
{
    return handle_->SetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, BytesOf(state))
        .status;
}

KSSTATE PinHandle::State(NTSTATUS* status)
{
    const RequestResult result =
        handle_->GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, sizeof(ULONG));
    if (status != nullptr) {
        *status = result.status;
    }
    // A failed request or an answer shorter than a ULONG reads as KSSTATE_STOP; only *status tells
    // these apart from a real stop.
    ULONG state = KSSTATE_STOP;
    if (NT_SUCCESS(result.status) && result.data.size() >= sizeof state) {
        std::memcpy(&state, result.data.data(), sizeof state);
    }
    return static_cast<KSSTATE>(state);
}

NTSTATUS PinHandle::WalkTo(KSSTATE target)
{
    // A state not in this list ranks 0, the same as STOP.
    static constexpr KSSTATE kOrder[] = {KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN};
    auto rank = [](KSSTATE s) {
        for (int i = 0; i < 4; ++i) {
            if (kOrder[i] == s) {
                return i;
            }
        }
        return 0;
    };
    KSSTATE current = State();
    while (current != target) {
        // One step toward the target per request: RUN to ACQUIRE sends PAUSE, then ACQUIRE; STOP
        // to RUN sends ACQUIRE, PAUSE, RUN.
        const KSSTATE next = kOrder[rank(current) + (rank(target) > rank(current) ? 1 : -1)];
        const NTSTATUS status = SetState(next);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        current = next;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PinHandle::Submit(ULONG ioControlCode, void* data, ULONG extent, ULONG used,
                           const LONGLONG* time)
{
    KSSTREAM_HEADER header{};
    header.Size = sizeof header;
    header.FrameExtent = extent;
    header.DataUsed = used;
    header.Data = data;
    // Numerator and denominator of 1 leave the time in the caller's units.
    header.PresentationTime = {time != nullptr ? *time : 0, 1, 1};
    header.OptionsFlags = time != nullptr ? KSSTREAM_HEADER_OPTIONSF_TIMEVALID : 0;
    std::unique_ptr<PendingRequest> request =
        handle_->BeginDeviceIoControl(ioControlCode, {}, sizeof header, SpanOf(header));
    // A request that completed at once reports its final status; the frame is queued either way,
    // so Collect returns it in submission order.
    const NTSTATUS status = request->Completed() ? request->result_.status : STATUS_PENDING;
    frames_.push_back({std::move(request), data, extent});
    return status;
}

NTSTATUS PinHandle::Write(const std::vector<uint8_t>& data, ULONG frameExtent)
{
    // The buffer is at least the data's size: 100 bytes with frameExtent 0 give extent 100; with
    // frameExtent 256 the extent is 256 and DataUsed stays 100.
    const ULONG extent = frameExtent > data.size() ? frameExtent : static_cast<ULONG>(data.size());
    void* user = handle_->process_.Allocate(extent);
    if (user != nullptr && !data.empty()) {
        std::memcpy(user, data.data(), data.size());
    }
    return Submit(IOCTL_KS_WRITE_STREAM, user, extent, static_cast<ULONG>(data.size()));
}

NTSTATUS PinHandle::WriteAt(const std::vector<uint8_t>& data, LONGLONG time, ULONG frameExtent)
{
    const ULONG extent = frameExtent > data.size() ? frameExtent : static_cast<ULONG>(data.size());
    void* user = handle_->process_.Allocate(extent);
    if (user != nullptr && !data.empty()) {
        std::memcpy(user, data.data(), data.size());
    }
    return Submit(IOCTL_KS_WRITE_STREAM, user, extent, static_cast<ULONG>(data.size()), &time);
}

NTSTATUS PinHandle::Read(ULONG frameExtent)
{
    // DataUsed 0: the driver fills the buffer.
    return Submit(IOCTL_KS_READ_STREAM, handle_->process_.Allocate(frameExtent), frameExtent, 0);
}

RequestResult PinHandle::SubmitHeader(ULONG ioControlCode, const KSSTREAM_HEADER& header,
                                      ULONG outputSize)
{
    std::unique_ptr<PendingRequest> request =
        handle_->BeginDeviceIoControl(ioControlCode, {}, outputSize, SpanOf(header));
    // Taken at once, so a request that completed synchronously is dropped here and never reaches
    // Collect.
    const RequestResult result = request->Result();
    if (!request->Completed()) {
        // A still-pending request is queued with no buffer; it keeps its place in Collect's order,
        // and destroying it cancels it.
        frames_.push_back({std::move(request), nullptr, 0});
    }
    return result;
}

std::vector<CompletedFrame> PinHandle::Collect()
{
    std::vector<CompletedFrame> done;
    size_t ready = 0;
    // Counts the completed prefix only to reserve space; the loop below stops at the same first
    // pending frame, even if later frames are done.
    while (ready < frames_.size() && frames_[ready].request->Completed()) {
        ++ready;
    }
    done.reserve(ready);
    while (!frames_.empty() && frames_.front().request->Completed()) {
        Submitted& frame = frames_.front();
        // Completed: the result no longer changes, and a copy would cost a heap block a frame.
        const RequestResult& result = frame.request->result_;
        const uint64_t sequence = frame.request->CompletionSequence();
        // Sequences grow with completion; if the earlier frame completed as 7 and the next as 5,
        // collecting 5 after 7 counts one out-of-order completion.
        outOfOrder_ += sequence < lastCollected_ ? 1 : 0;
        lastCollected_ = sequence;
        CompletedFrame completed{result.status, {}, {}};
        // A short answer leaves the header zeroed.
        if (result.data.size() >= sizeof(KSSTREAM_HEADER)) {
            std::memcpy(&completed.header, result.data.data(), sizeof completed.header);
        }
        if (frame.data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(frame.data);
            // Copies the whole extent, then frees the buffer; popping the frame keeps Close from
            // freeing it again.
            completed.data.assign(bytes, bytes + frame.extent);
            handle_->process_.Free(frame.data);
        }
        done.push_back(std::move(completed));
        frames_.pop_front();
    }
    return done;
}

NTSTATUS PinHandle::GetPosition(KSAUDIO_POSITION* position)
{
    const RequestResult result =
        handle_->GetProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, sizeof *position);
    // On failure or a short answer *position is left as it was; only the status says so.
    if (NT_SUCCESS(result.status) && result.data.size() >= sizeof *position) {
        std::memcpy(position, result.data.data(), sizeof *position);
    }
    return result.status;
}

NTSTATUS PinHandle::SetPosition(const KSAUDIO_POSITION& position)
{
    return handle_->SetProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, BytesOf(position))
        .status;
}

}  // namespace Platform::Ks
