/*
 * Builds and runs one simulated Windows machine for the host: Start resets the kernel layer, loads
 * the driver, plugs a simulated USB device into its own bus and sends the Plug and Play start.
 * Endpoints and Rates then query the started device: endpoints through its enabled audio
 * interfaces and the filter descriptors behind them, rates through the device model in its
 * context. BeginStreaming, Wait and EndStreaming switch the kernel clock between real and virtual
 * time around a stream. Unplug ends streaming, removes the device, unloads the driver and counts
 * the pool blocks, timers and work items still outstanding.
 */
#include "HostMachine.h"

#include <KernelTestApi.h>
#include <Registry/MachineRegistry.h>
#include <ksmedia.h>

#include <algorithm>
#include <cstdio>
#include <syncstream>
#include <thread>

#include "device/DeviceContext.h"
#include "device/DeviceModel.h"
#include "device/DeviceParts.h"
#include "product/ProductDeviceParts.h"

namespace Host {
namespace {

// The driver's key as the installation leaves it.
constexpr char16_t kInstalledDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";

// Reads the bytes as little-endian UTF-16 code units and stops at the first NUL or when fewer than
// two bytes remain. Anything outside ASCII becomes '?', so the bytes 'A',0,0xE9,0,0,0 give "A?".
std::string Narrow(const std::vector<uint8_t>& utf16)
{
    std::string text;
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const unsigned c = utf16[i] | utf16[i + 1] << 8;
        if (c == 0) {
            break;
        }
        text += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return text;
}

// Maps the string one unit at a time, with '?' for each unit at or above 0x80.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (const char16_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// The size check comes first, so a range too short to be a KSDATARANGE_AUDIO is never read or cast
// as one.
bool IsPcmRange(const KSDATARANGE* range)
{
    return range->FormatSize >= sizeof(KSDATARANGE_AUDIO) &&
           IsEqualGUIDAligned(range->MajorFormat, KSDATAFORMAT_TYPE_AUDIO) &&
           IsEqualGUIDAligned(range->SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
}

// The streaming pin and its PCM ranges, read from the filter's descriptor as kernel streaming
// answers a data-ranges property.
void ReadRanges(const KSFILTER_DESCRIPTOR& descriptor, EndpointInfo* info)
{
    // The pin descriptors are walked by PinDescriptorSize bytes, not by
    // sizeof(KSPIN_DESCRIPTOR_EX), so the stride follows what the descriptor declares.
    const auto* pins =
        static_cast<const uint8_t*>(static_cast<const void*>(descriptor.PinDescriptors));
    for (ULONG p = 0; p < descriptor.PinDescriptorsCount; ++p) {
        const auto* pin =
            reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(pins + p * descriptor.PinDescriptorSize);
        bool pcm = false;
        for (ULONG r = 0; r < pin->PinDescriptor.DataRangesCount; ++r) {
            const KSDATARANGE* range = pin->PinDescriptor.DataRanges[r];
            if (!IsPcmRange(range)) {
                // Non-PCM audio ranges only mark pass-through. Only pins up to and including the
                // first PCM pin are looked at.
                info->passThrough = info->passThrough ||
                                    IsEqualGUIDAligned(range->MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
                continue;
            }
            const auto* audio = reinterpret_cast<const KSDATARANGE_AUDIO*>(range);
            // The first PCM range seeds pinId, minBits and minRate. They start at zero, and
            // std::min against zero would otherwise keep them at zero. The maxChannels check stops
            // a second seeding.
            if (!pcm && info->maxChannels == 0) {
                info->pinId = p;
                info->minBits = audio->MinimumBitsPerSample;
                info->minRate = audio->MinimumSampleFrequency;
            }
            pcm = true;
            // The pin's PCM ranges are merged: ranges of 16–24 bits at 44100–96000 Hz and 16–32
            // bits at 48000–192000 Hz give 16–32 bits and 44100–192000 Hz.
            info->maxChannels = std::max(info->maxChannels, audio->MaximumChannels);
            info->minBits = std::min(info->minBits, audio->MinimumBitsPerSample);
            info->maxBits = std::max(info->maxBits, audio->MaximumBitsPerSample);
            info->minRate = std::min(info->minRate, audio->MinimumSampleFrequency);
            info->maxRate = std::max(info->maxRate, audio->MaximumSampleFrequency);
        }
        // Only the first pin with a PCM range is reported; later pins are not read.
        if (pcm) {
            return;
        }
    }
}

}  // namespace

std::string StatusText(NTSTATUS status)
{
    char text[16];
    // NTSTATUS is signed, so it is printed as unsigned to give eight hex digits for error codes.
    // The 16-byte buffer holds "0x", eight digits and the NUL.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

HostMachine::~HostMachine()
{
    if (streaming_) {
        EndStreaming();
    }
    // The driver goes before the bus and the USB device, so the driver's device objects are gone
    // before the hardware they refer to.
    driver_.reset();
    bus_.reset();
    usbDevice_.reset();
    SetDeviceParts(nullptr);
}

bool HostMachine::Start(const DeviceChoice& choice, std::string* error)
{
    choice_ = &choice;
    // Clears what an earlier machine left in the kernel layer before anything of this one is made.
    Platform::Kernel::ResetHostState();
    if (!machineRoot_.empty()) {
        const std::string problem =
            Platform::Registry::MachineRegistry::Instance().Open(machineRoot_);
        // A registry that fails to open under the root is only noted; the start goes on.
        if (!problem.empty() && notes_ != nullptr) {
            std::osyncstream(*notes_) << program_ << ": " << problem << "\n";
        }
    }
    parts_ = choice.makeParts != nullptr ? choice.makeParts() : nullptr;
    // The parts are installed before the driver loads, so the driver finds them from its entry on.
    SetDeviceParts(parts_.get());
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    driver_ = Platform::Ks::Driver::Load(ProductDriverEntry, &status);
    if (driver_ == nullptr) {
        *error = "the driver did not load: status " + StatusText(status);
        return false;
    }
    if (Platform::Registry::MachineRegistry::Instance().CreateKeyPath(
            Platform::Registry::Hive::LocalMachine, kInstalledDriverKey) !=
        Platform::Registry::Result::Ok) {
        *error = "the driver's registry key could not be made";
        return false;
    }
    usbDevice_ =
        UsbSim::SimulatedUsbDevice::Create(UsbSim::BuildProductDescriptors(choice.variant), error);
    if (usbDevice_ == nullptr) {
        return false;
    }
    bus_ = std::make_unique<UsbSim::SimulatedUsbBus>();
    bus_->Attach(*usbDevice_);
    device_ = driver_->PlugIn(*bus_, *usbDevice_, &status);
    if (device_ == nullptr) {
        *error = "the driver did not add the device: status " + StatusText(status);
        return false;
    }
    status = device_->Send(Platform::Ks::PnpRequest::Start);
    // Runs the work the start queued before its status is judged.
    Platform::Kernel::RunPending();
    if (status != STATUS_SUCCESS) {
        *error = "the device did not start: status " + StatusText(status);
        return false;
    }
    return true;
}

DeviceContext* HostMachine::Context()
{
    // Valid only after Start has added the device, because device_ is otherwise null.
    return static_cast<DeviceContext*>(device_->KsDevice()->Context);
}

std::vector<EndpointInfo> HostMachine::Endpoints()
{
    std::vector<EndpointInfo> endpoints;
    for (const Platform::Ks::DeviceInterface& i : device_->Interfaces()) {
        if (!i.enabled || !IsEqualGUIDAligned(i.category, KSCATEGORY_AUDIO)) {
            continue;
        }
        EndpointInfo info;
        info.reference = i.referenceString;
        info.symbolicLink = i.symbolicLink;
        // The reference string names the endpoint unless the interface has a FriendlyName value;
        // when there are several, the last one wins.
        info.name = Narrow(i.referenceString);
        for (const Platform::Ks::InterfaceValue& v : Platform::Ks::InterfaceValues(i)) {
            if (v.name == u"FriendlyName") {
                info.name = Narrow(v.data);
            }
        }
        // An endpoint is capture or render when the same reference string is also registered under
        // that category. A filter can be both.
        info.capture = !device_->FindInterface(KSCATEGORY_CAPTURE, i.referenceString).empty();
        info.render = !device_->FindInterface(KSCATEGORY_RENDER, i.referenceString).empty();
        auto filter = Platform::Ks::FilterHandle::Open(process_, *device_, i.symbolicLink);
        // The ranges stay zero when the filter cannot be opened or has no descriptor; the endpoint
        // is still listed.
        if (filter != nullptr && filter->Filter() != nullptr &&
            filter->Filter()->Descriptor != nullptr) {
            ReadRanges(*filter->Filter()->Descriptor, &info);
        }
        endpoints.push_back(info);
    }
    return endpoints;
}

std::vector<ULONG> HostMachine::Rates()
{
    ULONG count = 0;
    const ULONG* rates = nullptr;
    DeviceContext* context = Context();
    if (context == nullptr || context->deviceModel == nullptr) {
        return {};
    }
    context->deviceModel->GetSupportedRates(&count, &rates);
    // A null list from the model gives an empty vector rather than reading count entries.
    std::vector<ULONG> list(rates, rates + (rates != nullptr ? count : 0));
    std::sort(list.begin(), list.end());
    return list;
}

void HostMachine::BeginStreaming()
{
    streaming_ = true;
    if (virtualTime_) {
        return;
    }
    Platform::Kernel::SetTimeMode(Platform::Kernel::TimeMode::Real);
    // The kernel layer's refusal takes precedence over the client thread's own refusal when both
    // give a reason.
    std::string why = Platform::Kernel::RealTimeSchedulingRefusal();
    std::string clientWhy;
    clientRaised_ =
        Platform::Kernel::RaiseToRealTime(Platform::Kernel::RealTimeRole::Client, &clientWhy);
    if (why.empty()) {
        why = clientWhy;
    }
    if (!why.empty() && notes_ != nullptr && !toldNormalPriority_) {
        toldNormalPriority_ = true;
        std::osyncstream(*notes_)
            << program_ << ": real-time scheduling refused (" << why
            << "): the driver's threads and the client run at normal priority, so a busy "
               "machine can make the audio late\n";
    }
}

void HostMachine::Wait(std::chrono::microseconds duration)
{
    if (virtualTime_ || !streaming_) {
        // A real-time machine that is not streaming is back in virtual time (EndStreaming sets
        // it), so the clock is moved here too.
        Platform::Kernel::AdvanceTime(duration);  // runs what is pending before it returns
    } else {
        std::this_thread::sleep_for(duration);
    }
}

void HostMachine::EndStreaming()
{
    streaming_ = false;
    if (clientRaised_) {
        clientRaised_ = false;
        // Scheduling goes back to normal before the clock returns to virtual time. The final
        // RunPending then drains what real time left queued.
        Platform::Kernel::ReturnToNormalScheduling();
    }
    if (!virtualTime_) {
        Platform::Kernel::SetTimeMode(Platform::Kernel::TimeMode::Virtual);
    }
    Platform::Kernel::RunPending();
}

uint64_t HostMachine::NowMs()
{
    // The interrupt time counts 100 ns units, so 25,000,000 gives 2500 ms.
    return static_cast<uint64_t>(Platform::Kernel::InterruptTime100ns() / 10000);
}

void HostMachine::PullOut()
{
    if (pulledOut_) {
        return;
    }
    pulledOut_ = true;
    // The bus detaches first, so pending transfers complete with the device gone before the
    // surprise removal arrives.
    bus_->Detach();
    Platform::Kernel::RunPending();
    device_->Send(Platform::Ks::PnpRequest::SurpriseRemoval);
    Platform::Kernel::RunPending();
}

LeftBehind HostMachine::Unplug()
{
    if (streaming_) {
        EndStreaming();
    }
    PullOut();
    device_->Send(Platform::Ks::PnpRequest::Remove);
    Platform::Kernel::RunPending();
    driver_.reset();
    device_ = nullptr;
    // The simulated hardware goes too: its bus's frame clock is no part of the driver.
    bus_.reset();
    usbDevice_.reset();
    Platform::Kernel::RunPending();
    LeftBehind left;
    for (const Platform::Kernel::PoolBlock& block : Platform::Kernel::OutstandingPool()) {
        left.pool.push_back(block.Describe());
    }
    left.timers = Platform::Kernel::ArmedTimerCount();
    left.workItems = Platform::Kernel::PendingWorkItemCount();
    return left;
}

}  // namespace Host
