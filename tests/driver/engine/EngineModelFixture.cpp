/*
 * Builds parts that put the product device model on the real streaming engine, with a counting
 * listener standing where the stream manager would be. CreateStreamManager registers the listener
 * as the engine's stream sink, and once active it renders the pattern through the stream set each
 * period. lastModel and lastListener track the newest device so the fixture, FindConfigurationRate
 * and ApplyRateIndex can reach its engine. TakeReceived decodes what reached the device's OUT
 * endpoint and then drops those packets.
 */
#include "EngineModelFixture.h"

#include <new>

#include "EndToEndStandIns.h"
#include "audio/SampleFormat.h"
#include "device/DeviceLifecycle.h"
#include "devicebase/PoolTag.h"
#include "midi/MidiRouter.h"

namespace {

constexpr ULONG kTagTestParts = PoolTag("TsPt");

}  // namespace

// ---- The listener ------------------------------------------------------------------------------

void CountingStreamListener::OnConfigurationApplied(const StreamConfiguration* configuration)
{
    appliedConfigurations.push_back(configuration->index);
    // The position is forgotten so the next period starts at the stream position the engine
    // reports.
    position = -1;
}

LONG CountingStreamListener::OnPeriod(ULONG configurationIndex, PVOID*, ULONG frames,
                                      ULONG streamPosition, LONG flags)
{
    ++periods;
    // Periods are counted even while the listener is inactive, and -1 is answered then.
    if (!active) {
        return -1;
    }
    // The position is reset from the stream only when none is held or the period is flagged as the
    // first; otherwise it stays as RenderIntoDevice left it through the pointer.
    if (position < 0 || (flags & kFirstPeriodFlag) != 0) {
        position = static_cast<LONG>(streamPosition);
    }
    // The streaming control's stand-in routing makes the same pattern for its own tests.
    block.resize(static_cast<size_t>(frames) * kPatternChannels * kPatternSampleBytes);
    PVOID data = block.data();
    pattern.GetDeviceOutputData(0, frames, 0, &data, false, 0, 0);
    produced += frames;
    PVOID buffers[] = {block.data()};
    if (routing->RenderIntoDevice(configurationIndex, &position, buffers, frames, kSampleInt24LE,
                                  kPatternChannels, 0) != 0) {
        ++refusedWrites;
    }
    // All frames asked are reported as written, even when the write was refused.
    return static_cast<LONG>(frames);
}

void CountingStreamListener::OnRateChanged(ULONG, ULONG rate)
{
    rateChanges.push_back(rate);
}

void CountingStreamListener::OnStreamingChanged(LONG state)
{
    streamingStates.push_back(state);
    if (state == 2) {
        // The rings were reset: the next frames go where the stream set says.
        position = -1;
    }
}

// ---- The parts ---------------------------------------------------------------------------------

DeviceModel* EngineModelParts::CreateDeviceModel(DeviceLink deviceLink, PCWSTR registryPath)
{
    // Only the newest model is kept; the fixture cannot reach an earlier device's model.
    lastModel = CreateProductDeviceModel(deviceLink, registryPath, &engines);
    return lastModel;
}

void EngineModelParts::DestroyDeviceModel(DeviceModel* model)
{
    auto* product = static_cast<ProductDeviceModel*>(model);
    // Clearing the pointer stops FindConfigurationRate and Engine from reaching a destroyed model.
    if (product == lastModel) {
        lastModel = nullptr;
    }
    DestroyProductDeviceModel(product);
}

StreamManager* EngineModelParts::CreateStreamManager(StreamingEngine* engine, DeviceStreamSink*)
{
    void* memory =
        ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(CountingStreamListener), kTagTestParts);
    if (memory == nullptr) {
        return nullptr;
    }
    // Placement new builds the listener in the pool block, so DestroyStreamManager runs its
    // destructor by hand before the free.
    lastListener = new (memory) CountingStreamListener(engine->Routing());
    engine->Routing()->SetStreamSink(lastListener);
    // The driver only passes the manager back to these parts.
    return reinterpret_cast<StreamManager*>(lastListener);
}

void EngineModelParts::DestroyStreamManager(StreamManager* manager)
{
    auto* listener = reinterpret_cast<CountingStreamListener*>(manager);
    // The listener is unregistered first, so the stream set stops calling into it before it is
    // destroyed.
    listener->routing->SetStreamSink(nullptr);
    if (listener == lastListener) {
        lastListener = nullptr;
    }
    listener->~CountingStreamListener();
    ExFreePoolWithTag(listener, kTagTestParts);
}

MidiRouter* EngineModelParts::CreateMidiRouter(StreamingEngine* engine)
{
    UsbMidiCodec* codec = static_cast<UsbStreamingEngine*>(engine)->MidiCodec();
    return codec != nullptr ? MidiRouter::Create(codec) : nullptr;
}

void EngineModelParts::DestroyMidiRouter(MidiRouter* router)
{
    router->Destroy();
}

LONG EngineModelParts::FindConfigurationRate(StreamManager*, ULONG rate)
{
    if (lastModel == nullptr) {
        return -1;
    }
    StreamConfiguration configuration{};
    lastModel->GetEngine()->GetEngineConfiguration(&configuration);
    // Linear search: 48000 in {44100, 48000, 96000} gives 1, and a rate not listed gives -1.
    for (ULONG i = 0; i < configuration.rateCount; ++i) {
        if (configuration.rates[i] == rate) {
            return static_cast<LONG>(i);
        }
    }
    return -1;
}

ULONG EngineModelParts::ApplyRateIndex(StreamManager*, LONG rateIndex)
{
    // This assumes a model exists; the manager argument goes unused.
    StreamingEngine* engine = lastModel->GetEngine();
    LONG configurationIndex = -1;
    ULONG current = 0;
    ULONG rate = 0;
    // Only the configuration index in force is used, so ChangeRate applies the rate to that
    // configuration.
    engine->GetRoutingState(&configurationIndex, &current, &rate);
    return engine->ChangeRate(&configurationIndex, static_cast<ULONG>(rateIndex));
}

// ---- The fixture -------------------------------------------------------------------------------

void EngineModelFixture::SetUp()
{
    LoadDriver(parts_, SilentNamingFilters(), DriverKey::Installed);
}

Platform::Ks::Device* EngineModelFixture::PlugIn(bool start)
{
    return PlugIn(UsbSim::ProductUac2(), start);
}

Platform::Ks::Device* EngineModelFixture::PlugIn(UsbSim::UsbDescriptorSet descriptors, bool start)
{
    return PlugInDevice(std::move(descriptors), start);
}

void EngineModelFixture::StartStreaming(ULONG rateIndex)
{
    UsbStreamingEngine* engine = Engine();
    ASSERT_NE(engine, nullptr);
    LONG configurationIndex = 0;
    // The rate index is set on configuration 0, and the rate returned must match the one listed at
    // rateIndex.
    const ULONG rate = engine->ChangeRate(&configurationIndex, rateIndex);
    StreamConfiguration configuration{};
    engine->GetEngineConfiguration(&configuration);
    ASSERT_LT(rateIndex, configuration.rateCount);
    ASSERT_EQ(rate, configuration.rates[rateIndex]);
    // The listener is activated before the transport runs so the first period already writes the
    // pattern.
    Listener()->active = true;
    EXPECT_GE(engine->Routing()->SetTransportMode(1), 0);
    Platform::Kernel::RunPending();
    ASSERT_TRUE(engine->IsStreaming());
}

std::vector<int32_t> EngineModelFixture::TakeReceived()
{
    // Decoded straight from the packets: a long run receives tens of millions of sample frames.
    constexpr size_t kFrameBytes = kPatternChannels * kPatternSampleBytes;
    const auto sample = [](const uint8_t* bytes) {
        // Three little-endian bytes are placed in the low 24 bits.
        const int32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16;
        // Sign-extends bit 23: 0xFFFFFF ^ 0x800000 = 0x7FFFFF, and 0x7FFFFF - 0x800000 = -1.
        return (value ^ 0x800000) - 0x800000;
    };
    std::vector<int32_t> values;
    for (const UsbSim::OutPacketRecord& packet : UsbDevice().OutPackets()) {
        if (packet.endpoint != 0x01) {
            continue;
        }
        // Steps by whole 6-byte frames, and a trailing partial frame is skipped.
        for (size_t at = 0; at + kFrameBytes <= packet.bytes.size(); at += kFrameBytes) {
            const int32_t left = sample(&packet.bytes[at]);
            const int32_t right = sample(&packet.bytes[at + kPatternSampleBytes]);
            // Silence before the first nonzero sample is dropped; sawPattern_ persists across
            // calls, so zeros after the pattern has started are kept.
            if (left == 0 && !sawPattern_) {
                continue;
            }
            sawPattern_ = true;
            values.push_back(left);
            if (right != (left == 0 ? 0 : left + 0x1000)) {
                ADD_FAILURE() << "channel 1 carries " << right << " beside " << left;
            }
        }
    }
    // Dropping the packets keeps memory small, and the next call sees only newer packets.
    UsbDevice().ClearOutPackets();
    return values;
}
