// The device's endpoints become wave filter factories: at start, and again after every change of
// the stream configuration. Factories are never deleted here: one whose endpoint disappeared is
// disabled, and an endpoint that comes back (or survives) finds its factory and interface again.
#include "EndpointNaming.h"

#include <ks.h>

#include "EndpointList.h"
#include "device/DeviceLifecycle.h"
#include "device/DeviceModel.h"
#include "engine/StreamManager.h"
#include "ks/MidiFilter.h"
#include "ks/WaveFilter.h"
#include "midi/MidiRouter.h"

namespace {

constexpr ULONG kTagNamingWork = 0x65447651;  // "QvDe"

struct NamingWorkPacket
{
    PIO_WORKITEM workItem;
    DeviceContext* context;
};

// Identifies a wave factory by its descriptor's reference GUID and returns the WaveFilter kept as
// the factory context. A factory with no context, no descriptor, no reference GUID or another GUID
// gives nullptr and is skipped by every walk here.
WaveFilter* WaveFilterOfFactory(PKSFILTERFACTORY factory)
{
    const KSFILTER_DESCRIPTOR* descriptor = factory->FilterDescriptor;
    if (factory->Context == nullptr || descriptor == nullptr ||
        descriptor->ReferenceGuid == nullptr ||
        !IsEqualGUIDAligned(*descriptor->ReferenceGuid, kWaveFilterReferenceGuid)) {
        return nullptr;
    }
    return static_cast<WaveFilter*>(factory->Context);
}

// A factory whose interfaces cannot be disabled stays active and is not reused.
void DisableWaveFactories(DeviceContext* context)
{
    // Walks the device's child factories under the device mutex. Afterwards only factories whose
    // interfaces could not be disabled still have interfaceEnabled set, so the others are open for
    // reuse.
    KsAcquireDevice(context->device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(context->device);
         factory != nullptr; factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        WaveFilter* filter = WaveFilterOfFactory(factory);
        if (filter != nullptr && NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, FALSE))) {
            filter->interfaceEnabled = 0;
        }
    }
    KsReleaseDevice(context->device);
}

// Identity test for reuse: the name up to its terminator or kEndpointNameCharacters, the pin-name
// GUID (two null pointers match, one null does not), kind and the three flags. Channel span and
// rates are left out because RefitRanges rewrites them.
bool SameEndpoint(const WaveEndpoint& a, const WaveEndpoint& b)
{
    for (ULONG i = 0; i < kEndpointNameCharacters; ++i) {
        if (a.name[i] != b.name[i]) {
            return false;
        }
        if (a.name[i] == 0) {
            break;
        }
    }
    const bool sameGuid = (a.pinName == nullptr || b.pinName == nullptr)
                              ? a.pinName == b.pinName
                              : IsEqualGUIDAligned(*a.pinName, *b.pinName);
    return sameGuid && a.kind == b.kind && a.mainOutput == b.mainOutput && a.capture == b.capture &&
           a.digital == b.digital;
}

// Brings a reused factory's endpoint and every audio data range to the new endpoint. For example,
// rates 44100 to 96000 with 8 channels set MinimumSampleFrequency 44100, MaximumSampleFrequency
// 96000 and MaximumChannels 8 in each range.
void RefitRanges(WaveFilter* filter, const WaveEndpoint& endpoint)
{
    filter->endpoint.firstChannel = endpoint.firstChannel;
    filter->endpoint.channelCount = endpoint.channelCount;
    filter->endpoint.lowestRate = endpoint.lowestRate;
    filter->endpoint.highestRate = endpoint.highestRate;
    for (WaveRangeSet& set : filter->ranges) {
        for (ULONG i = 0; i < set.count; ++i) {
            KSDATARANGE_AUDIO& range = set.records[i].audio;
            range.MinimumSampleFrequency = endpoint.lowestRate;
            range.MaximumSampleFrequency = endpoint.highestRate;
            range.MaximumChannels = endpoint.channelCount;
        }
    }
}

// Reuses an inactive factory of the same endpoint, or builds a new one.
void AttachEndpoint(DeviceContext* context, const WaveEndpoint& endpoint)
{
    bool reused = false;
    KsAcquireDevice(context->device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(context->device);
         factory != nullptr && !reused;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        WaveFilter* filter = WaveFilterOfFactory(factory);
        // A factory enabled by an earlier match is skipped, so two equal endpoints in one listing
        // do not share a factory.
        if (filter == nullptr || filter->interfaceEnabled != 0 ||
            !SameEndpoint(filter->endpoint, endpoint)) {
            continue;
        }
        RefitRanges(filter, endpoint);
        if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE))) {
            filter->interfaceEnabled = 1;
        }
        // The match counts even when enabling failed, so no second factory is built for this
        // endpoint.
        reused = true;
    }
    KsReleaseDevice(context->device);
    if (!reused) {
        CreateWaveFilterFactory(context, &endpoint);  // a failure leaves this endpoint absent
    }
}

class FactorySink final : public WaveEndpointSink
{
public:
    explicit FactorySink(DeviceContext* owner) : context(owner) {}
    // The :: qualification reaches the namespace-level AttachEndpoint instead of recursing into
    // this member.
    void AttachEndpoint(const WaveEndpoint& endpoint) override
    {
        ::AttachEndpoint(context, endpoint);
    }

private:
    DeviceContext* context;
};

bool EnableExistingMidiFactory(DeviceContext* context, const MidiFilterPlan& plan)
{
    bool found = false;
    KsAcquireDevice(context->device);
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(context->device);
         factory != nullptr && !found;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        MidiFilter* filter = MidiFilterOfFactory(factory);
        // Matches on kind and ports, where the port a kind lacks is compared as -1 whatever the
        // plan holds.
        if (filter == nullptr || filter->kind != plan.kind ||
            filter->inputPort != (plan.kind == kMidiKindOutput ? -1 : plan.inputIndex) ||
            filter->outputPort != (plan.kind == kMidiKindInput ? -1 : plan.outputIndex)) {
            continue;
        }
        found = true;
        if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE))) {
            filter->enabled = 1;
        }
    }
    KsReleaseDevice(context->device);
    return found;
}

// A MIDI factory of an earlier start with the same ports is enabled again; else one is built.
class MidiFactorySink final : public MidiFilterSink
{
public:
    explicit MidiFactorySink(DeviceContext* owner) : context(owner) {}
    void AddMidiFilter(const MidiFilterPlan& plan) override
    {
        if (!EnableExistingMidiFactory(context, plan)) {
            // A failure leaves the port without a filter.
            CreateMidiFilterFactory(context, plan.kind, plan.inputIndex, plan.outputIndex);
        }
    }

private:
    DeviceContext* context;
};

void RunNameEndpoints(DeviceContext* context)
{
    // Raised here as well because a direct call at PASSIVE_LEVEL does not pass through
    // QueueNameEndpoints. It stays set until the listing and the control event are done.
    WriteUCharRelease(&context->endpointUpdateFlag, 1);
    // Without a stream manager the configuration stays zeroed.
    StreamConfiguration configuration{};
    if (context->streamManager != nullptr) {
        context->streamManager->GetConfiguration(&configuration);
    }
    // Disabling comes before listing, so that every endpoint that survives or returns finds its
    // factory inactive and reusable.
    DisableWaveFactories(context);
    EndpointSources sources{};
    sources.configuration = &configuration;
    DeviceModel* model = context->deviceModel;
    // Without a device model the channel counts, rates and product name stay zero or null.
    if (model != nullptr) {
        model->GetDeviceChannelCounts(&sources.deviceOutputs, &sources.deviceInputs);
        model->GetSupportedRates(&sources.rateCount, &sources.rates);
        sources.productName = model->GetProductNameWide();
    }
    sources.systemVersion = QueryOsVersion(context);
    FactorySink sink(context);
    ListWaveEndpoints(sources, &sink);
    // The control filter's general property set is signalled only after the endpoint set is
    // rebuilt.
    FireControlEvent(context, &kPropSetControlGeneral);
    WriteUCharRelease(&context->endpointUpdateFlag, 0);
}

// Runs only while the device is started; a run that does not happen still clears the flag, or the
// wave pins would refuse every format from then on.
void NameEndpointsWorkItem(PDEVICE_OBJECT, PVOID parameter)
{
    auto* packet = static_cast<NamingWorkPacket*>(parameter);
    DeviceContext* context = packet->context;
    if (GetPnpState(context) == kPnpStarted) {
        RunNameEndpoints(context);
    } else {
        WriteUCharRelease(&context->endpointUpdateFlag, 0);
    }
    // The remove lock taken in QueueNameEndpoints is released last, after the item and the packet
    // are freed.
    IoFreeWorkItem(packet->workItem);
    ExFreePoolWithTag(packet, kTagNamingWork);
    ReleaseRemoveLock(context);
}

void QueueNameEndpoints(DeviceContext* context)
{
    // Without the remove lock the run is dropped and the flag is left as it was.
    if (!TryAcquireRemoveLock(context)) {
        return;
    }
    WriteUCharRelease(&context->endpointUpdateFlag, 1);
    auto* packet = static_cast<NamingWorkPacket*>(
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(NamingWorkPacket), kTagNamingWork));
    PIO_WORKITEM item =
        packet != nullptr ? IoAllocateWorkItem(FunctionalDeviceObject(context)) : nullptr;
    // If the packet or the work item cannot be allocated, everything taken so far is given back
    // and the flag is cleared, so no run happens.
    if (item == nullptr) {
        if (packet != nullptr) {
            ExFreePoolWithTag(packet, kTagNamingWork);
        }
        WriteUCharRelease(&context->endpointUpdateFlag, 0);
        ReleaseRemoveLock(context);
        return;
    }
    packet->workItem = item;
    packet->context = context;
    // From here NameEndpointsWorkItem owns the packet and frees it.
    IoQueueWorkItem(item, NameEndpointsWorkItem, DelayedWorkQueue, packet);
}

}  // namespace

NTSTATUS NameEndpoints(DeviceContext* context)
{
    // Above PASSIVE_LEVEL the work goes to a work item, and success is returned whether or not it
    // could be queued.
    if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
        QueueNameEndpoints(context);
        return STATUS_SUCCESS;
    }
    RunNameEndpoints(context);
    return STATUS_SUCCESS;
}

NTSTATUS CreateFilterFactories(DeviceContext* context)
{
    // Its status is ignored; the wave endpoints are handled before the MIDI filters.
    NameEndpoints(context);
    // Without a MIDI router no MIDI filters are listed. The port table is copied before listing.
    if (context->midiRouter != nullptr) {
        MidiConfiguration ports{};
        context->midiRouter->CopyPortTable(&ports);
        MidiFactorySink sink(context);
        ListMidiFilters(ports, &sink);
    }
    return STATUS_SUCCESS;
}
