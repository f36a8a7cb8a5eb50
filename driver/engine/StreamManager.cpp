/*
 * Connects the stream set (EngineRouting) with the device's pin nodes and client streams. It keeps
 * a copy of the configuration in force under its own spin lock and forwards rate and transport
 * requests to the stream set. When the stream set calls back with a configuration change, a
 * streaming change or a period, it passes these on to the streams. Each list and counter has its
 * own spin lock, and callbacks to sinks and owners run after the per-stream lock is released. The
 * free functions build and tear down the manager in nonpaged pool and look up rates in the cached
 * configuration.
 */
#include "engine/StreamManager.h"

#include <new>

#include "audio/DriverResult.h"
#include "common/InStackLock.h"
#include "devicebase/DeviceNotifySink.h"
#include "engine/EngineRouting.h"
#include "engine/StreamManagerParts.h"
#include "engine/StreamingEngine.h"

StreamManager::StreamManager(EngineRouting* streamSet) : routing(streamSet)
{
    KeInitializeSpinLock(&listLock);
    KeInitializeSpinLock(&runningLock);
    KeInitializeSpinLock(&configurationLock);
    // An index of -1 names no configuration until the stream set's current one is copied in below.
    configuration.index = static_cast<ULONG>(-1);
    routing->SetStreamSink(this);
    StreamConfiguration current{};
    routing->GetConfiguration(&current);
    InStackLock hold(&configurationLock);
    configuration = current;
}

StreamManager::~StreamManager()
{
    // Unregistered first, so the stream set no longer calls into a manager whose lists are being
    // freed.
    routing->SetStreamSink(nullptr);
    // The owners remove their streams before the device context goes; whatever is left must not
    // leak.
    while (pinNodes != nullptr) {
        StreamNode* node = pinNodes;
        pinNodes = node->next;
        FreeNode(node);
    }
    while (clientStreams != nullptr) {
        ClientStream* stream = clientStreams;
        clientStreams = stream->listNext;
        FreeClientStream(stream);
    }
}

void StreamManager::GetConfiguration(StreamConfiguration* record)
{
    InStackLock hold(&configurationLock);
    *record = configuration;
}

LONG StreamManager::ConfigurationIndex()
{
    InStackLock hold(&configurationLock);
    return static_cast<LONG>(configuration.index);
}

LONG StreamManager::RequestTransport(ULONG mode)
{
    return routing->SetTransportMode(mode);
}

bool StreamManager::IsAnyStreamRunning()
{
    InStackLock hold(&runningLock);
    return runningCount != 0;
}

LONG StreamManager::RunningCount()
{
    InStackLock hold(&runningLock);
    return runningCount;
}

// While any stream runs the rate stays as it is: the stream set only reports its index and rate,
// and rateIndex is ignored. Otherwise ChangeRate applies rateIndex. Either way the index the
// stream set wrote back replaces record->index, and the rate is returned.
ULONG StreamManager::ApplyRateIndex(StreamConfiguration* record, ULONG rateIndex)
{
    LONG index = static_cast<LONG>(record->index);
    ULONG rate = 0;
    if (IsAnyStreamRunning()) {
        ULONG currentRateIndex = 0;
        routing->GetRoutingState(&index, &currentRateIndex, &rate);
    } else {
        rate = routing->ChangeRate(&index, rateIndex);
    }
    record->index = static_cast<ULONG>(index);
    return rate;
}

LONG StreamManager::WriteOutput(LONG* position, PVOID const* buffers, ULONG frames, ULONG format,
                                ULONG interleavedChannels, ULONG startChannel)
{
    // Renders against the manager's cached configuration index, not the engine's.
    return routing->RenderIntoDevice(static_cast<ULONG>(ConfigurationIndex()), position, buffers,
                                     frames, format, interleavedChannels, startChannel);
}

void StreamManager::OnConfigurationApplied(const StreamConfiguration* applied)
{
    {
        InStackLock hold(&configurationLock);
        configuration = *applied;
    }
    const LONG index = static_cast<LONG>(applied->index);
    // Read before the list lock: the stream set holds its own lock while it calls the manager.
    LONG engineIndex = -1;
    routing->GetRoutingState(&engineIndex, nullptr, nullptr);
    // The list lock is taken after configurationLock is released, so the two are never held
    // together here.
    InStackLock list(&listLock);
    for (StreamNode* node = pinNodes; node != nullptr; node = node->next) {
        bool changed = false;
        {
            InStackLock hold(&node->lock);
            // Only running nodes in another configuration are reset: position -1 and nothing
            // pending. The sink is called after the node lock is dropped.
            if (node->running != 0 && node->configurationIndex != index) {
                node->position = -1;
                node->pending = 0;
                changed = true;
            }
        }
        if (changed && node->sink != nullptr) {
            node->sink->OnNodeConfigurationChanged(node, index);
        }
    }
    for (ClientStream* stream = clientStreams; stream != nullptr; stream = stream->listNext) {
        bool changed = false;
        {
            // Client streams' running state and positions live under runningLock, not a per-stream
            // lock.
            InStackLock hold(&runningLock);
            if (stream->running != 0 && stream->configurationIndex != index) {
                stream->outputPosition = -1;
                changed = true;
            }
        }
        if (changed && stream->owner != nullptr) {
            stream->owner->OnStreamConfigurationChanged(stream, index);
        }
    }
    // Periods in another configuration than the engine's serve no stream, and the engine stops
    // for want of one: streams that still count as running would hear nothing until their own
    // next start. Back on the engine's configuration, streaming is asked for again (a stop held
    // back meanwhile gives way to it). Asked here, at DISPATCH_LEVEL, the engine queues it: it
    // runs once the stream set has applied the configuration to the engine as well.
    if (index == engineIndex && IsAnyStreamRunning()) {
        RequestTransport(1);
    }
}

LONG StreamManager::OnPeriod(ULONG configurationIndex, PVOID* inputPointers, ULONG frames,
                             ULONG streamPosition, LONG flags)
{
    const LONG index = static_cast<LONG>(configurationIndex);
    // A negative answer asks the engine to stop. That happens when nothing runs or the period
    // belongs to a configuration other than the cached one.
    if (!IsAnyStreamRunning() || index != ConfigurationIndex()) {
        return -1;
    }
    LONG currentIndex = 0;
    ULONG rateIndex = 0;
    ULONG rate = 0;
    routing->GetRoutingState(&currentIndex, &rateIndex, &rate);
    // The rate is clamped to fit a LONG, so 48000 stays 48000 and anything above 0x7FFFFFFF
    // becomes 0x7FFFFFFF. Pins and then clients are served in turn and can each change the result
    // through its address.
    LONG result = rate > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(rate);
    ServicePinsForPeriod(index, frames, streamPosition, flags, &result);
    ServiceClientsForPeriod(index, inputPointers, {frames, streamPosition}, flags, &result);
    return result;
}

void StreamManager::OnRateChanged(ULONG configurationIndex, ULONG rate)
{
    if (deviceSink != nullptr) {
        deviceSink->OnStreamRateApplied(configurationIndex, rate);
    }
}

void StreamManager::OnStreamingChanged(LONG state)
{
    if (deviceSink != nullptr) {
        deviceSink->OnStreamsReconfigured(state);
    }
    // For any state but 2, running nodes are unplaced before the nodes hear of the change.
    if (state != 2) {
        UnplaceRunningNodes();
    }
    InStackLock list(&listLock);
    for (StreamNode* node = pinNodes; node != nullptr; node = node->next) {
        if (node->sink != nullptr) {
            node->sink->OnNodeStreamingChanged(state);
        }
    }
}

// ---- The device context's parts --------------------------------------------------------------

StreamManager* CreateStreamManager(StreamingEngine* engine, DeviceStreamSink* sink)
{
    EngineRouting* routing = engine != nullptr ? engine->Routing() : nullptr;
    if (routing == nullptr) {
        return nullptr;
    }
    // Placement new into NonPagedPoolNx. DestroyStreamManager must run the destructor and free
    // with the same tag.
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(StreamManager), kStreamObjectTag);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* manager = new (memory) StreamManager(routing);
    manager->SetDeviceSink(sink);
    return manager;
}

void DestroyStreamManager(StreamManager* manager)
{
    if (manager == nullptr) {
        return;
    }
    manager->~StreamManager();
    ExFreePoolWithTag(manager, kStreamObjectTag);
}

LONG FindConfigurationRate(StreamManager* manager, ULONG rate)
{
    if (manager == nullptr) {
        return -1;
    }
    StreamConfiguration record{};
    manager->GetConfiguration(&record);
    // Returns the first index whose rate matches exactly. For rates {44100, 48000} and rate 48000
    // the answer is 1. With no rate table or no match the answer is -1.
    for (ULONG i = 0; record.rates != nullptr && i < record.rateCount; ++i) {
        if (record.rates[i] == rate) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

// Answers 0 with no manager; otherwise the rate the stream set reports or applies. A negative
// index arrives as a large ULONG, for example -1 becomes 0xFFFFFFFF.
ULONG ApplyRateIndex(StreamManager* manager, LONG rateIndex)
{
    if (manager == nullptr) {
        return 0;
    }
    StreamConfiguration record{};
    manager->GetConfiguration(&record);
    // A negative index names no rate: the stream set then only reports the rate in force.
    return manager->ApplyRateIndex(&record, static_cast<ULONG>(rateIndex));
}
