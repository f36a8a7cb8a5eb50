/*
 * Binds a parameter cache, a device communication interface and an engine callback to one block of
 * parameter ids. Initialize fills the cache with each module's default value, then registers the
 * root as the receiver. Values received from the device go to the module that owns their id, or to
 * the pseudo-module. Any value with no target is passed to the engine as a one-item array. Writes
 * change the module and cache under storeLock, then go to the device through the send queue
 * outside it. Instances come from Create, which also builds the child modules.
 */
#include "RootModule.h"

#include "ParamIds.h"

namespace {

// Both ends of the pseudo-module id range are included.
bool IsPseudoModuleId(int32_t id)
{
    return id >= ParamIds::kFirstPseudoModuleId && id <= ParamIds::kLastPseudoModuleId;
}

}  // namespace

Orv::RCPtr<LRootModule> LRootModule::Create(bool offline)
{
    Orv::RCPtr<LRootModule> root(new LRootModule(offline));
    root->CreateChildModules();
    return root;
}

LRootModule::LRootModule(bool offline) : offline(offline)
{
    // pending holds one ParamValue, which every SendParamValue reuses under storeLock.
    pending.SetCount(1);
}

LRootModule::~LRootModule()
{
    // Receiving is turned off and the receiver cleared before disconnecting, so the interface
    // keeps no pointer to this object.
    if (communication) {
        communication->SetReceiveEnabled(false);
        communication->SetReceiver(nullptr);
        communication->DisconnectDevice();
    }
}

void LRootModule::CreateChildModules()
{
    device = LDevice::Create();
}

Orv::ORVRESULT LRootModule::Initialize(
    EngineCallback callback, void* context, const Orv::RCPtr<LParamCache>& newCache,
    const Orv::RCPtr<LDeviceCommunicationInterface>& newCommunication, int32_t firstId)
{
    {
        const Orv::ScopedLock guard(storeLock);
        engineCallback = callback;
        engineContext = context;
        cache = newCache;
        communication = newCommunication;
        // The first id is set before the loop because GetModuleForParamID maps absolute ids.
        SetFirstParamID(nullptr, firstId, 0);
        // The cache is keyed by offset into the block. For example, with firstId 1000, id 1003 is
        // stored under key 3. With no cache the loop does nothing.
        for (int32_t i = 0; i < kIdCount && cache; ++i) {
            const auto module = GetModuleForParamID(firstId + i);
            if (!module) {
                continue;
            }
            Orv::Variant value;
            module->GetParamValueDefault(value, firstId + i);
            cache->Update(Orv::ParamDescriptor{i, {}}, value, false);
        }
        if (cache) {
            cache->Configure(1);
        }
    }
    // The receiver is hooked up only after the cache holds its defaults, so values delivered from
    // here on find it filled.
    if (communication) {
        communication->SetReceiver(this);
        communication->SetReceiveEnabled(true);
        communication->OnReceiverReady();
    }
    return 0;
}

Orv::ORVRESULT LRootModule::Connect(const Orv::Variant& deviceId)
{
    if (!communication) {
        // With no interface, or after a failed connect, the root counts as offline and reads and
        // writes use the cache alone.
        offline.store(true, std::memory_order_release);
        return LDeviceCommunicationInterface::kNoBinding;
    }
    communication->DisconnectDevice();
    const Orv::ORVRESULT result = communication->ConnectDevice(deviceId);
    if (result < 0) {
        offline.store(true, std::memory_order_release);
        return result;
    }
    offline.store(false, std::memory_order_release);
    Orv::ParamRanges ranges;
    // One range covering the whole own block, kIdCount ids from the first id.
    const Orv::ParamRange block{GetFirstParamID(), kIdCount};
    ranges.SetRanges(&block, 1);
    communication->RequestParamRanges(ranges);
    communication->RequestParamValue(Orv::ParamDescriptor{ParamIds::kDeviceName, {}});
    return result;
}

Orv::ORVRESULT LRootModule::StopReceiving()
{
    if (communication) {
        communication->SetReceiveEnabled(false);
    }
    return 0;
}

void LRootModule::OnParamValuesReceived(const Orv::ParamValues& values)
{
    const Orv::ScopedLock guard(storeLock);
    // A non-negative id goes to its module, and an id in the pseudo range goes to the
    // pseudo-module. Anything else, including an id with no module, is forwarded to the engine. A
    // true kCommunicationState also runs OnDeviceConnected before being forwarded.
    for (uint32_t i = 0; i < values.GetListItemCount(); ++i) {
        Orv::Variant value;
        int32_t id = -1;
        Orv::Variant subIndex;
        values.GetParamValueItem(i, value, id, subIndex);
        Orv::RCPtr<LParameterizedModule> target;
        if (id >= 0) {
            target = GetModuleForParamID(id);
        } else if (IsPseudoModuleId(id)) {
            target = GetPseudoModule();
        } else if (id == ParamIds::kCommunicationState && value.GetBool()) {
            OnDeviceConnected();
        }
        if (target) {
            target->SetParamValueLocal(Orv::ParamDescriptor{id, subIndex}, value, true);
        } else {
            SendParamValue(Orv::ParamDescriptor{id, {}}, value);
        }
    }
}

// Messages other than parameter values are refused.
Orv::ORVRESULT LRootModule::ReceiveOther(int32_t, const Orv::Variant*, void*)
{
    return E_FAIL;
}

// Child writes go through the root's own SetParamValue, so ids outside the root's block are
// refused.
Orv::ORVRESULT LRootModule::SetParamValueChild(const Orv::ParamDescriptor& descriptor,
                                               const Orv::Variant& value)
{
    return SetParamValue(descriptor, value);
}

void LRootModule::GetParamValueChild(Orv::Variant& value,
                                     const Orv::ParamDescriptor& descriptor) const
{
    GetParamValue(value, descriptor);
}

bool LRootModule::IsOwnBlockId(int32_t id) const
{
    // Unsigned subtraction makes ids below the first wrap to huge values, so one comparison
    // rejects both sides. For example, with a first id of 1000 and kIdCount 50, id 999 gives
    // 0xFFFFFFFF and is refused, 1049 gives 49 and is kept, and 1050 is refused.
    const uint32_t offset = static_cast<uint32_t>(id) - static_cast<uint32_t>(GetFirstParamID());
    return offset < static_cast<uint32_t>(kIdCount);
}

Orv::ORVRESULT LRootModule::SetParamValue(const Orv::ParamDescriptor& descriptor,
                                          const Orv::Variant& value)
{
    if (!IsOwnBlockId(descriptor.id)) {
        return -1;
    }
    const Orv::ScopedLock guard(storeLock);
    const Orv::ParamDescriptor key{descriptor.id - GetFirstParamID(), descriptor.subIndex};
    Orv::Variant cached;
    cache->Get(key, cached);
    // Empty values and values equal to the cached one are neither stored nor published.
    if (value != cached && !value.IsEmpty()) {
        // A key the cache refuses (such as a NaN sub-index) is neither stored nor published.
        if (cache->Update(key, value, true) == 0) {
            SendParamValue(descriptor, value);
        }
    }
    return 0;
}

void LRootModule::GetParamValue(Orv::Variant& value, const Orv::ParamDescriptor& descriptor) const
{
    const Orv::ScopedLock guard(storeLock);
    const Orv::ParamDescriptor key{static_cast<int32_t>(static_cast<uint32_t>(descriptor.id) -
                                                        static_cast<uint32_t>(GetFirstParamID())),
                                   descriptor.subIndex};
    // With no cache, or a key the cache does not hold, the value is left empty.
    if (!cache || cache->Get(key, value) < 0) {
        value.Clear();
    }
}

void LRootModule::SendParamValue(const Orv::ParamDescriptor& descriptor, const Orv::Variant& value)
{
    const Orv::ScopedLock guard(storeLock);
    // storeLock is held until the callback returns, so no other sender overwrites the single
    // pending slot before the engine sees it.
    Orv::ParamValue& only = pending.GetAt(0);
    only.descriptor = descriptor;
    only.value = value;
    NotifyEngine(pending);
}

void LRootModule::NotifyEngine(const Orv::Array<Orv::ParamValue>& values)
{
    // Before Initialize sets a callback, values are dropped.
    if (engineCallback != nullptr) {
        engineCallback(engineContext, values);
    }
}

Orv::RCPtr<LDeviceCommunicationInterface> LRootModule::GetDeviceCommunicationInterface()
{
    return communication;
}

Orv::ORVRESULT LRootModule::StoreParamValue(const Orv::ParamDescriptor& descriptor,
                                            const Orv::Variant& value)
{
    const int32_t id = descriptor.id;
    Orv::RCPtr<LDeviceCommunicationInterface> sender;
    ParamSendQueue::Write write{sender, descriptor, value};
    {
        const Orv::ScopedLock guard(storeLock);
        if (id == ParamIds::kStatusInjection) {
            // Status injection bypasses the cache and queue. It returns 0 when injected, and 1
            // when there is no interface or the injection is refused.
            return communication && communication->InjectStatusValue(value.GetInt64()) ? 0 : 1;
        }
        // While offline a write only updates the cache and publishes it; nothing is sent.
        if (IsOffline()) {
            return SetParamValue(descriptor, value);
        }
        if (!communication) {
            return LDeviceCommunicationInterface::kNoBinding;
        }
        sender = communication;
        // In the queue before the cache changes: a write that the publication leads to is sent
        // after this one, as it changed the cache after this one.
        sends.Join(write);
        if (id >= 0 || IsPseudoModuleId(id)) {
            const auto module = id < 0 ? GetPseudoModule() : GetModuleForParamID(id);
            try {
                if (module) {
                    module->SetParamValueLocal(descriptor, value, false);
                }
            } catch (...) {
                // The write is withdrawn before rethrowing so the queue keeps no pointer to this
                // stack object.
                sends.Withdraw(write);
                throw;
            }
        }
    }
    // The library may wait seconds for the device side: sent without the store lock, so the
    // values the device sends and the reads go on meanwhile. A value received while this one is
    // out stays the cached one; the device's answer to this one comes through the receiver.
    return sends.Send(write);
}

Orv::ORVRESULT LRootModule::ReadParamValue(const Orv::ParamDescriptor& descriptor,
                                           Orv::Variant& value)
{
    // Negative ids are read from the device itself instead of a module.
    if (descriptor.id < 0) {
        // The library may wait seconds for the device to answer: read without the store lock,
        // so the values the device sends and the panels' writes go on meanwhile. The answer is
        // the caller's alone and nothing of it is kept, so it never overwrites a value received
        // while it was out.
        Orv::RCPtr<LDeviceCommunicationInterface> reader;
        {
            const Orv::ScopedLock guard(storeLock);
            reader = communication;
        }
        if (!reader) {
            value.Clear();
            return LDeviceCommunicationInterface::kNoBinding;
        }
        return reader->GetParamValue(descriptor, value);
    }
    const Orv::ScopedLock guard(storeLock);
    // While offline, reads are answered from the cache.
    if (IsOffline()) {
        GetParamValue(value, descriptor);
        return 0;
    }
    // Online reads use the owning module's local value; an id with no module gives E_FAIL and an
    // empty value.
    const auto module = GetModuleForParamIDConst(descriptor.id);
    if (!module) {
        value.Clear();
        return E_FAIL;
    }
    module->GetParamValueLocal(value, descriptor);
    return 0;
}

Orv::RCPtr<IDevice> LRootModule::GetDevice()
{
    return device;
}

Orv::RCPtr<LParamCache> LRootModule::GetParamCache()
{
    return cache;
}
