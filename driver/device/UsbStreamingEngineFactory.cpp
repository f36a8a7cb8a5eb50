#include "UsbStreamingEngineFactory.h"

#include <new>

#include "DeviceModel.h"
#include "PersistedSetting.h"
#include "devicebase/PoolTag.h"

namespace {

constexpr ULONG kTagEngine = PoolTag("XiMw");

// The device model as its engine's host: the clock it selected, and the registry that keeps the
// transfers-ahead value.
class ModelEngineHost final : public EngineHost
{
public:
    explicit ModelEngineHost(DeviceModel* owner) : model(owner) {}

    bool IsExternalClockSelected() override { return model->IsExternalClockSelected(); }
    // A value that cannot be written is learned again next session.
    void StoreTransfersAhead(ULONG value) override { StorePersistedValue(engine, value); }

    DeviceModel* model;
    StreamingEngine* engine = nullptr;
};

struct EngineBlock
{
    UsbStreamingEngine engine;  // first: the block and the engine share their address
    ModelEngineHost host;
};

}  // namespace

StreamingEngine* UsbStreamingEngineFactory::CreateEngine(DeviceModel* model, DeviceLink deviceLink,
                                                         PCWSTR registryPath)
{
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(EngineBlock), kTagEngine);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = static_cast<EngineBlock*>(memory);
    auto* host = new (&block->host) ModelEngineHost(model);
    ULONG midiPorts = 0;
    ULONG unused = 0;
    model->GetMidiPortCounts(&midiPorts, &unused);
    host->engine =
        new (&block->engine) UsbStreamingEngine(host, midiPorts, deviceLink, registryPath, record);
    return host->engine;
}

void UsbStreamingEngineFactory::DestroyEngine(StreamingEngine* engine)
{
    if (engine == nullptr) {
        return;
    }
    auto* block = reinterpret_cast<EngineBlock*>(static_cast<UsbStreamingEngine*>(engine));
    block->engine.~UsbStreamingEngine();
    block->host.~ModelEngineHost();
    ExFreePoolWithTag(block, kTagEngine);
}
