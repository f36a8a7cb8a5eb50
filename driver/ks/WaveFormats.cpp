// The format questions of the audio stack: a proposed format, the intersection of a caller's
// range with a pin's, and the format a pin is set to. Formats come from user mode: every length
// is checked before a field is read.
#include "device/DeviceLifecycle.h"
#include "device/DeviceModel.h"
#include "devicebase/StreamConfiguration.h"
#include "ks/WaveFilter.h"
#include "ks/WavePinFormat.h"

namespace {

// Compared against QueryOsVersion in CheckProposedPcm: from this version on, a proposed PCM rate
// is checked against a list of rates, and before it only against the single rate in force.
constexpr ULONG kWin8Version = 0x06020000;

// IsEqualGUIDAligned compares the two GUIDs as two 64-bit words; every GUID comparison in this
// file goes through this helper.
bool SameGuid(const GUID& a, const GUID& b)
{
    return IsEqualGUIDAligned(a, b);
}

// Only these two IEC 61937 subtypes count; any other compressed subtype falls through to
// STATUS_NO_MATCH in CheckProposedFormat and in SetPinFormat.
bool IsIec61937(const GUID& subFormat)
{
    return SameGuid(subFormat, KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL) ||
           SameGuid(subFormat, KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO);
}

// A range is read as KSDATARANGE_AUDIO only when its FormatSize covers the whole structure, so the
// audio fields are never read past a shorter plain KSDATARANGE; null or short ranges give null.
const KSDATARANGE_AUDIO* AudioRange(const KSDATARANGE* range)
{
    return range != nullptr && range->FormatSize >= sizeof(KSDATARANGE_AUDIO)
               ? reinterpret_cast<const KSDATARANGE_AUDIO*>(range)
               : nullptr;
}

// The current configuration and its rate index, read until both agree.
ULONG CurrentConfigurationRate(DeviceModel* model, StreamConfiguration* configuration)
{
    // Up to 8 tries, because the configuration and the rate index come from two separate calls. A
    // pair is used only when the index reported with the rate matches the configuration just read
    // and the rate index lies inside its rate list. When no try agrees the result is 0, which
    // equals no proposed rate and is clamped to the low end in IntersectionRate.
    for (int attempt = 0; attempt < 8; ++attempt) {
        model->GetCurrentConfiguration(configuration);
        LONG index = -1;
        const ULONG rateIndex = model->GetCurrentRateIndex(&index);
        if (index == static_cast<LONG>(configuration->index) &&
            rateIndex < configuration->rateCount && configuration->rates != nullptr) {
            return configuration->rates[rateIndex];
        }
    }
    return 0;
}

// Linear search of the configuration's rate list; a null list or a zero count refuses every rate.
bool IsConfigurationRate(const StreamConfiguration& configuration, ULONG rate)
{
    for (ULONG i = 0; configuration.rates != nullptr && i < configuration.rateCount; ++i) {
        if (configuration.rates[i] == rate) {
            return true;
        }
    }
    return false;
}

// Pin ids come from the request, so the id is checked against the factory's pinCount before it
// indexes pins; an unknown filter or id gives null.
const KSPIN_DESCRIPTOR_EX* PinOfFilter(PKSFILTER filter, ULONG id)
{
    WaveFilter* wave = filter != nullptr ? WaveFilterOf(filter) : nullptr;
    return wave != nullptr && id < wave->pinCount ? &wave->pins[id] : nullptr;
}

NTSTATUS CheckProposedPcm(DeviceContext* context, PKSFILTER filter, ULONG pinId,
                          const WAVEFORMATEX* wave, ULONG available)
{
    // No WAVEFORMATEX fitted in the request buffer: the PCM subtype alone is accepted.
    if (wave == nullptr) {
        return STATUS_SUCCESS;
    }
    if (context == nullptr || context->deviceModel == nullptr) {
        return STATUS_NO_MATCH;
    }
    const KSPIN_DESCRIPTOR_EX* pin = PinOfFilter(filter, pinId);
    // The channel limit is the MaximumChannels of the pin's first data range, or 0 when there is
    // no pin or no audio range.
    const KSDATARANGE_AUDIO* first = pin != nullptr && pin->PinDescriptor.DataRangesCount > 0
                                         ? AudioRange(pin->PinDescriptor.DataRanges[0])
                                         : nullptr;
    const ULONG maximumChannels = first != nullptr ? first->MaximumChannels : 0;
    StreamConfiguration configuration{};
    const ULONG current = CurrentConfigurationRate(context->deviceModel, &configuration);
    // Before the version constant only the rate in force passes. From it on, a capture pin (data
    // flowing out of the filter) asks IsRateSupported and a render pin the rate list just read:
    // with 48000 in force and rates {44100, 48000}, a render proposal of 44100 passes then but
    // fails on older systems.
    bool rateOk = wave->nSamplesPerSec == current;
    if (QueryOsVersion(context) >= kWin8Version) {
        const bool capture = pin != nullptr && pin->PinDescriptor.DataFlow == KSPIN_DATAFLOW_OUT;
        rateOk = capture ? IsRateSupported(context, wave->nSamplesPerSec)
                         : IsConfigurationRate(configuration, wave->nSamplesPerSec);
    }
    // Only 16- or 32-bit samples, and the byte rate must equal block alignment times rate: stereo
    // 16-bit has nBlockAlign 4, so 48000 Hz needs nAvgBytesPerSec 192000.
    if ((wave->wBitsPerSample != 16 && wave->wBitsPerSample != 32) || !rateOk ||
        wave->nAvgBytesPerSec != static_cast<ULONG>(wave->nBlockAlign) * wave->nSamplesPerSec) {
        return STATUS_NO_MATCH;
    }
    // A plain PCM format, with no extra bytes, must be stereo.
    if (wave->wFormatTag == WAVE_FORMAT_PCM && wave->cbSize == 0) {
        return wave->nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
    }
    // Anything else must be WAVE_FORMAT_EXTENSIBLE with its 22 extra bytes, and the bytes that
    // arrived must hold the whole 40-byte structure; it may then be stereo or exactly the pin's
    // maximum channel count.
    if (wave->wFormatTag != WAVE_FORMAT_EXTENSIBLE || wave->cbSize != 22 ||
        available < sizeof(WAVEFORMATEXTENSIBLE)) {
        return STATUS_NO_MATCH;
    }
    return wave->nChannels == 2 || wave->nChannels == maximumChannels ? STATUS_SUCCESS
                                                                      : STATUS_NO_MATCH;
}

NTSTATUS CheckProposedIec61937(DeviceContext* context, PKSFILTER filter, ULONG pinId,
                               const WAVEFORMATEX* wave)
{
    const KSPIN_DESCRIPTOR_EX* pin = PinOfFilter(filter, pinId);
    // IEC 61937 is offered only on the pin at index 1, and only while that pin is a sink taking
    // data in.
    if (context == nullptr || pinId != 1 || pin == nullptr ||
        pin->PinDescriptor.Communication != KSPIN_COMMUNICATION_SINK ||
        pin->PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN) {
        return STATUS_NO_MATCH;
    }
    // Refused while any client streams or any wave pin runs; this comes before the empty-buffer
    // case, so even a bare subtype is refused on a busy device.
    if (IsAnyClientStreaming(context) || IsAnyWavePinRunning(context)) {
        return STATUS_NO_MATCH;
    }
    if (wave == nullptr) {
        return STATUS_SUCCESS;
    }
    // A full format must be 16-bit stereo with a consistent byte rate, e.g. nBlockAlign 4 at 48000
    // Hz needs 192000; the rate itself is not checked here.
    return wave->wBitsPerSample == 16 && wave->nChannels == 2 &&
                   wave->nAvgBytesPerSec ==
                       static_cast<ULONG>(wave->nBlockAlign) * wave->nSamplesPerSec
               ? STATUS_SUCCESS
               : STATUS_NO_MATCH;
}

// Step 5 of the intersection: the rate both ranges and the device can take, or 0.
ULONG IntersectionRate(DeviceContext* context, const KSDATARANGE_AUDIO& caller,
                       const KSDATARANGE_AUDIO& pin)
{
    // Disjoint rate ranges give no rate: a caller range of 8000-22050 against a pin range of
    // 44100-192000 gives 0.
    if (caller.MinimumSampleFrequency > pin.MaximumSampleFrequency ||
        pin.MinimumSampleFrequency > caller.MaximumSampleFrequency) {
        return 0;
    }
    DeviceModel* model = context->deviceModel;
    if (model == nullptr) {
        return 0;
    }
    // A busy device keeps its rate, so only the rate it runs at is offered, and only if the
    // caller's range holds it; the pin's range is not consulted on this path.
    if (IsDeviceBusy(context)) {
        const ULONG rate = model->GetCurrentRate();
        return rate >= caller.MinimumSampleFrequency && rate <= caller.MaximumSampleFrequency ? rate
                                                                                              : 0;
    }
    // Otherwise the current configuration rate is clamped into the overlap [lo, hi]: with 96000 in
    // force and an overlap of 44100-48000, 48000 is tried. The device model has the last word
    // through CanUseRate.
    const ULONG lo = caller.MinimumSampleFrequency > pin.MinimumSampleFrequency
                         ? caller.MinimumSampleFrequency
                         : pin.MinimumSampleFrequency;
    const ULONG hi = caller.MaximumSampleFrequency < pin.MaximumSampleFrequency
                         ? caller.MaximumSampleFrequency
                         : pin.MaximumSampleFrequency;
    StreamConfiguration configuration{};
    ULONG rate = CurrentConfigurationRate(model, &configuration);
    rate = rate < lo ? lo : (rate > hi ? hi : rate);
    return model->CanUseRate(rate) ? rate : 0;
}

ULONG Smaller(ULONG a, ULONG b)
{
    return a < b ? a : b;
}

}  // namespace

// The DSOUND specifier puts two ULONGs (8 bytes) between the 64-byte KSDATAFORMAT and the
// WAVEFORMATEX, so the wave starts at offset 64 or 72. available is 0 whenever null comes back,
// otherwise FormatSize minus that offset, which callers compare with 40 before reading extensible
// fields.
const WAVEFORMATEX* WaveFormatIn(const KSDATAFORMAT* format, ULONG* available)
{
    *available = 0;
    ULONG offset = sizeof(KSDATAFORMAT);
    if (SameGuid(format->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND)) {
        offset += 2 * sizeof(ULONG);
    } else if (!SameGuid(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) {
        return nullptr;
    }
    if (format->FormatSize < offset + sizeof(WAVEFORMATEX)) {
        return nullptr;
    }
    *available = format->FormatSize - offset;
    return reinterpret_cast<const WAVEFORMATEX*>(reinterpret_cast<const UCHAR*>(format) + offset);
}

// Property handler for a proposed format: the pin id comes from the KSP_PIN request, the format
// from the data buffer, whose length is the IRP's output buffer length.
NTSTATUS CheckProposedFormat(PIRP irp, PKSIDENTIFIER request, PVOID data)
{
    const ULONG dataSize =
        IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
    const ULONG pinId = reinterpret_cast<PKSP_PIN>(request)->PinId;
    const auto* format = static_cast<const KSDATAFORMAT*>(data);
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    DeviceContext* context = filter != nullptr ? WaveDeviceContext(filter) : nullptr;
    // Only audio with the WAVEFORMATEX specifier is considered here; DSOUND and specifier-less
    // proposals get STATUS_NO_MATCH.
    if (!SameGuid(format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
        !SameGuid(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX)) {
        return STATUS_NO_MATCH;
    }
    // The handler sees the whole data buffer; a format that claims more than was sent is cut to
    // what arrived.
    ULONG available = 0;
    const WAVEFORMATEX* wave = nullptr;
    // The wave is taken at the fixed 64-byte offset only when the buffer holds a whole
    // KSDATAFORMAT_WAVEFORMATEX; available counts the bytes past the KSDATAFORMAT, so 104 bytes
    // sent give 40.
    if (dataSize >= sizeof(KSDATAFORMAT_WAVEFORMATEX)) {
        wave = reinterpret_cast<const WAVEFORMATEX*>(static_cast<const UCHAR*>(data) +
                                                     sizeof(KSDATAFORMAT));
        available = dataSize - static_cast<ULONG>(sizeof(KSDATAFORMAT));
    }
    if (SameGuid(format->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
        return CheckProposedPcm(context, filter, pinId, wave, available);
    }
    if (IsIec61937(format->SubFormat)) {
        return CheckProposedIec61937(context, filter, pinId, wave);
    }
    return STATUS_NO_MATCH;
}

// Data intersection handler: from the caller's range and one of the pin's ranges it writes one
// concrete format, a KSDATAFORMAT followed by a WAVEFORMATEXTENSIBLE, or reports the size it
// needs.
NTSTATUS IntersectAudioFormat(PVOID context, PIRP irp, PKSPIN_DESCRIPTOR, PKSDATARANGE callerRange,
                              PKSDATARANGE pinRange, ULONG bufferSize, PVOID data, PULONG dataSize)
{
    UNREFERENCED_PARAMETER(context);
    // A caller range with no specifier gets back its own first 64 bytes as the format.
    if (SameGuid(callerRange->Specifier, KSDATAFORMAT_SPECIFIER_NONE)) {
        if (bufferSize < sizeof(KSDATAFORMAT)) {
            *dataSize = sizeof(KSDATAFORMAT);
            // A zero-length buffer is a size query answered with STATUS_BUFFER_OVERFLOW and the
            // size; a buffer that is too small but not empty gets STATUS_BUFFER_TOO_SMALL.
            return bufferSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
        }
        RtlCopyMemory(data, callerRange, sizeof(KSDATAFORMAT));
        *dataSize = sizeof(KSDATAFORMAT);
        return STATUS_SUCCESS;
    }
    if (!SameGuid(callerRange->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) ||
        !SameGuid(callerRange->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
        return STATUS_INVALID_PARAMETER;
    }
    // Only a PCM range of the pin meets a PCM caller: a PCM format built from the IEC 61937 pin's
    // ranges is one that pin refuses.
    if (!SameGuid(pinRange->SubFormat, KSDATAFORMAT_SUBTYPE_PCM)) {
        return STATUS_NO_MATCH;
    }
    const bool dsound = SameGuid(callerRange->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    // 104 is the 64-byte KSDATAFORMAT plus the 40-byte WAVEFORMATEXTENSIBLE; the DSOUND form adds
    // its 8-byte header between them, 112.
    const ULONG size = dsound ? 112 : 104;
    if (bufferSize < size) {
        *dataSize = size;
        return bufferSize == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL;
    }
    // The device is reached through the IRP's filter; without it no rate can be chosen, so the
    // result is no match.
    PKSFILTER filter = irp != nullptr ? KsGetFilterFromIrp(irp) : nullptr;
    DeviceContext* device = filter != nullptr ? WaveDeviceContext(filter) : nullptr;
    const KSDATARANGE_AUDIO* caller = AudioRange(callerRange);
    const KSDATARANGE_AUDIO* pin = AudioRange(pinRange);
    if (device == nullptr || caller == nullptr || pin == nullptr) {
        return STATUS_NO_MATCH;
    }
    const ULONG rate = IntersectionRate(device, *caller, *pin);
    if (rate == 0) {
        return STATUS_NO_MATCH;
    }
    // Stereo with the front left and right mask when the smaller maximum is 2; otherwise the pin's
    // own maximum with no mask, so a caller maximum of 8 and a pin maximum of 8 give 8 channels
    // and mask 0.
    ULONG channels = Smaller(caller->MaximumChannels, pin->MaximumChannels);
    ULONG mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    if (channels != 2) {
        channels = pin->MaximumChannels;
        mask = 0;
    }
    // The container is 32 bits when both maxima exceed 16, else 16, and must lie within both
    // ranges' bit limits: caller 16-24 with pin 16-32 chooses 32, which the caller's maximum of 24
    // refuses.
    const ULONG bits =
        Smaller(caller->MaximumBitsPerSample, pin->MaximumBitsPerSample) > 16 ? 32 : 16;
    if (bits < caller->MinimumBitsPerSample || bits > caller->MaximumBitsPerSample ||
        bits < pin->MinimumBitsPerSample || bits > pin->MaximumBitsPerSample || channels == 0) {
        return STATUS_NO_MATCH;
    }
    auto* out = static_cast<UCHAR*>(data);
    // Zeroing first leaves the DSOUND header between the two structures at 0; the wave goes at the
    // end, size minus 40, offset 64 or 72.
    RtlZeroMemory(out, size);
    auto* format = reinterpret_cast<KSDATAFORMAT*>(out);
    format->FormatSize = size;
    format->MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format->Specifier = callerRange->Specifier;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = static_cast<USHORT>(channels);
    wave.Format.nSamplesPerSec = rate;
    // Example: 2 channels of 32 bits at 48000 Hz give nBlockAlign 8 and nAvgBytesPerSec 384000;
    // valid bits are capped at 24, so a 32-bit container reports 24.
    wave.Format.nBlockAlign = static_cast<USHORT>(bits * channels / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * rate;
    wave.Format.wBitsPerSample = static_cast<USHORT>(bits);
    wave.Format.cbSize = 22;
    wave.Samples.wValidBitsPerSample = static_cast<USHORT>(bits < 24 ? bits : 24);
    wave.dwChannelMask = mask;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    RtlCopyMemory(out + size - sizeof wave, &wave, sizeof wave);
    *dataSize = size;
    return STATUS_SUCCESS;
}

// ---- Pin SetDataFormat ------------------------------------------------------------------

namespace {

NTSTATUS CheckPcmShape(const WAVEFORMATEX& wave, const KSDATARANGE_AUDIO& range, bool render)
{
    // The engine reads channels x container bytes per block: the block alignment must be
    // exactly that, with a 2- or 4-byte container that holds the bits (packed 3-byte samples are
    // refused).
    const ULONG channels = wave.nChannels;
    // A channel count of 0 is refused before it could divide.
    if (channels == 0 || wave.nBlockAlign % channels != 0) {
        return STATUS_NO_MATCH;
    }
    // Example: nBlockAlign 6 over 2 channels is a 3-byte container and is refused; 8 over 2 is a
    // 4-byte container that may carry up to 32 bits.
    const ULONG container = wave.nBlockAlign / channels;
    if ((container != 2 && container != 4) || wave.wBitsPerSample > 8 * container) {
        return STATUS_NO_MATCH;
    }
    // As in the proposal check, stereo or exactly the range's maximum channel count.
    if (channels != 2 && channels != range.MaximumChannels) {
        return STATUS_NO_MATCH;
    }
    // Render also refuses samples under 16 bits, e.g. 8 bits in a 2-byte container; capture
    // accepts them.
    if (render && wave.wBitsPerSample < 16) {
        return STATUS_NO_MATCH;
    }
    return STATUS_SUCCESS;
}

// Shared by both pins' SetDataFormat handlers; oldFormat is null when the pin is being created
// with its first format, and set when an existing pin's format changes.
NTSTATUS SetPinFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, const KSDATARANGE* range, bool render)
{
    DeviceContext* context = WaveDeviceContext(pin);
    // A device that is not started, has an endpoint update pending or is not PnP-started fails
    // with STATUS_INSUFFICIENT_RESOURCES rather than no match.
    if (context == nullptr || !IsDeviceModelStarted(context) || context->endpointUpdateFlag != 0 ||
        GetPnpState(context) != kPnpStarted) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (context->deviceModel->IsOutputModeActive()) {
        return STATUS_NO_MATCH;
    }
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    const bool pcm = SameGuid(format->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    const bool iec = IsIec61937(format->SubFormat);
    const bool waveSpecifier = SameGuid(format->Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
    const bool dsound = SameGuid(format->Specifier, KSDATAFORMAT_SPECIFIER_DSOUND);
    // Audio only, PCM or IEC 61937, under the WAVEFORMATEX or DSOUND specifier; capture pins take
    // only WAVEFORMATEX.
    if (!SameGuid(format->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) || (!pcm && !iec) ||
        (!waveSpecifier && !dsound) || (!render && !waveSpecifier)) {
        return STATUS_NO_MATCH;
    }
    if (iec && !render) {
        IsAnyClientStreaming(context);
        IsAnyWavePinRunning(context);
        return STATUS_NO_MATCH;
    }
    ULONG available = 0;
    const WAVEFORMATEX* wave = WaveFormatIn(format, &available);
    const KSDATARANGE_AUDIO* limits = AudioRange(range);
    // An extensible format must hold all 40 bytes of its kind; the copy never reads past it.
    if (wave == nullptr || limits == nullptr ||
        (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && available < sizeof(WAVEFORMATEXTENSIBLE))) {
        return STATUS_NO_MATCH;
    }
    // IEC 61937 render needs an idle device and 16-bit stereo in 4-byte blocks, the shape the
    // proposal check also asks for.
    if (iec && (IsAnyClientStreaming(context) || IsAnyWavePinRunning(context) ||
                wave->nBlockAlign != 4 || wave->wBitsPerSample != 16 || wave->nChannels != 2)) {
        return STATUS_NO_MATCH;
    }
    if (wave->wBitsPerSample < limits->MinimumBitsPerSample ||
        wave->wBitsPerSample > limits->MaximumBitsPerSample ||
        wave->nSamplesPerSec < limits->MinimumSampleFrequency ||
        wave->nSamplesPerSec > limits->MaximumSampleFrequency) {
        return STATUS_NO_MATCH;
    }
    if (pcm && !NT_SUCCESS(CheckPcmShape(*wave, *limits, render))) {
        return STATUS_NO_MATCH;
    }
    // At pin creation the rate need only be one the device supports; a change also needs
    // CanUseRate and a stopped pin, after which the stream takes a fresh copy of the format.
    if (oldFormat == nullptr) {
        return IsRateSupported(context, wave->nSamplesPerSec) ? STATUS_SUCCESS : STATUS_NO_MATCH;
    }
    if (!context->deviceModel->CanUseRate(wave->nSamplesPerSec)) {
        return STATUS_NO_MATCH;
    }
    // Rate checks come first, so a running pin given an unusable rate gets no match, and only a
    // usable one gets STATUS_INVALID_DEVICE_STATE.
    if (pin->DeviceState != KSSTATE_STOP) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return RefreshPinWaveFormat(pin) ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
}

}  // namespace

NTSTATUS SetCapturePinFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE* range,
                             PVOID)
{
    // Capture side: only the WAVEFORMATEX specifier, no IEC 61937, and samples under 16 bits
    // allowed.
    return SetPinFormat(pin, oldFormat, range, false);
}

NTSTATUS SetRenderPinFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PVOID, const KSDATARANGE* range,
                            PVOID)
{
    // Render side: the DSOUND specifier and IEC 61937 are allowed, and samples need at least 16
    // bits.
    return SetPinFormat(pin, oldFormat, range, true);
}
