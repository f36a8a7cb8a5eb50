/*
 * Binds the device channel to the client library, found through the registry or next to the
 * program, and carries the device's values from the library to the receiver on a thread of its
 * own. Connecting stores the device id and gives the library a callback with this interface as its
 * context. Enqueue turns each incoming list into a queued batch and sets the event that gates the
 * receive thread; DrainReceived then hands each batch to the receiver while receiving is enabled.
 * Device operations copy the stored id under the state lock and call the binding after leaving it.
 * Reads of pseudo ids are handled here only when there is no binding.
 */
#include "DeviceCommunicationInterface.h"

#include <atomic>
#include <new>

#include "ObjectBase/Mutex.h"
#include "ObjectBase/Wrapper.h"
#include "ParamIds.h"
#include "System/Event.h"
#include "System/EventGatedThreader.h"
#include "System/RegistryKey.h"
#include "UlvaneInterface.h"
#include "Utilities/Storage/RCPtrQueue.h"

namespace {

// The registry location and value names LibraryPathFromRegistry reads; the product key is a subkey
// of the drivers key under the local machine.
constexpr char16_t kDriversKey[] = u"Software\\Tervolt\\Audio\\Drivers";
constexpr char16_t kProductKey[] = u"{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kSoftwarePathValue[] = u"SoftwarePath";
constexpr char16_t kLibraryValue[] = u"DeviceInterfaceLib";

// Manufacturer and product, chosen by the product index.
constexpr const char* kPseudoTexts[] = {"Corvane", "Quorvel"};

// The capacity of the receive queue, in batches.
constexpr int32_t kReceiveQueueSlots = 256;

using Batch = Orv::LWrapper<Orv::ParamValues>;

// The library's folder and file from the registry; empty when either is missing or empty.
Orv::WideString LibraryPathFromRegistry()
{
    // Any failure below returns an empty path, and an empty path makes Initialize fall back to the
    // library next to the program.
    const auto drivers = Orv::LRegistryKey::Create(Orv::LRegistryKey::kLocalMachine,
                                                   Orv::WideString(kDriversKey), 0);
    if (drivers->Open() < 0) {
        return {};
    }
    const auto product = drivers->OpenSubKey(Orv::WideString(kProductKey));
    if (!product) {
        return {};
    }
    Orv::VariantEx folder;
    Orv::VariantEx file;
    if (product->GetValue(Orv::WideString(kSoftwarePathValue), folder) < 0 ||
        product->GetValue(Orv::WideString(kLibraryValue), file) < 0) {
        return {};
    }
    const Orv::WideString folderText = folder.ToString();
    const Orv::WideString fileText = file.ToString();
    if (folderText.IsEmpty() || fileText.IsEmpty()) {
        return {};
    }
    // The path is the folder, a backslash and the file: folder C:\Lib with file a.dll gives
    // C:\Lib\a.dll.
    Orv::WideString path = folderText;
    path.Append(Orv::WideString(u"\\"));
    path.Append(fileText);
    return path;
}

}  // namespace

// Kept behind a pointer so the header needs none of these types; created with the interface and
// destroyed with it.
struct LDeviceCommunicationInterface::State
{
    Orv::Mutex lock;  // guards deviceId
    Orv::RCPtr<Orv::LEventGatedThreader> receiveThreader;
    Orv::RCPtr<Orv::LEvent> receiveEvent;
    Orv::Mutex queueLock;
    // Uses queueLock, so enqueueing and dequeueing never wait for the drain lock or the state
    // lock.
    Orv::RCPtrQueue<Batch, kReceiveQueueSlots> receiveQueue{&queueLock};
    // Held by DrainReceived for a whole drain, receiver calls included; SetReceiveEnabled takes it
    // only to wait for that drain to end.
    Orv::Mutex drainLock;
    Orv::RCPtr<LDeviceCommunicationThreadWorker> receiveWorker;
    Orv::Mutex initLock;  // one binding, however many threads initialise at once
    // Written once by Initialize (release) and cleared by the destructor (exchange); readers load
    // it without a lock.
    std::atomic<Orv::UlvaneInterface*> binding{nullptr};  // owned
    Orv::Variant deviceId;
    // Starts false, so queued batches are dropped until receiving is enabled.
    std::atomic<bool> receiveEnabled{false};
    std::atomic<DeviceCommunicationReceiver*> receiver{nullptr};
};

// The worker and the event exist before Create hands them to the threader.
LDeviceCommunicationInterface::LDeviceCommunicationInterface() : state(std::make_unique<State>())
{
    state->receiveWorker =
        Orv::RCPtr<LDeviceCommunicationThreadWorker>(new LDeviceCommunicationThreadWorker());
    state->receiveEvent = Orv::RCPtr<Orv::LEvent>(new Orv::LEvent());
}

// The threader holds the interface as its parameter object; AddBackReference counts that hold as a
// back reference, and DropBackReferences removes it again.
Orv::RCPtr<LDeviceCommunicationInterface> LDeviceCommunicationInterface::Create()
{
    Orv::RCPtr<LDeviceCommunicationInterface> created(new LDeviceCommunicationInterface());
    State& s = *created->state;
    s.receiveThreader = Orv::LEventGatedThreader::Create(
        s.receiveEvent, s.receiveWorker, Orv::RCPtr<Orv::LRefCountedObject>(created.Get()), 0);
    created->AddBackReference();
    return created;
}

Orv::ORVRESULT LDeviceCommunicationInterface::DropBackReferences()
{
    // Only the first call finds a threader, so the back reference is removed exactly once.
    if (state->receiveThreader) {
        RemoveBackReference();
        // Stops the receive thread and gives back its reference to this interface.
        state->receiveThreader = Orv::RCPtr<Orv::LEventGatedThreader>();
    }
    return LRefCountedObject::DropBackReferences();
}

LDeviceCommunicationInterface::~LDeviceCommunicationInterface()
{
    // Runs first: it waits for a drain in progress, and after it no batch reaches the receiver
    // during the teardown.
    SetReceiveEnabled(false);
    // The exchange makes Binding() return null to any late caller before the binding is deleted;
    // deleting it unloads the library.
    if (Orv::UlvaneInterface* binding = state->binding.exchange(nullptr)) {
        const Orv::Variant id = CopyDeviceId();
        binding->DisconnectDevice(&id);
        delete binding;
    }
    state->receiver = nullptr;
}

// The acquire pairs with the release in Initialize, so a non-null binding is seen fully built.
Orv::UlvaneInterface* LDeviceCommunicationInterface::Binding() const
{
    return state->binding.load(std::memory_order_acquire);
}

// A copy, so the library is called with the state lock already released.
Orv::Variant LDeviceCommunicationInterface::CopyDeviceId() const
{
    Orv::ScopedLock guard(state->lock);
    return state->deviceId;
}

template <class Call>
Orv::ORVRESULT LDeviceCommunicationInterface::CallWithDeviceId(Call call) const
{
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return kNoBinding;
    }
    const Orv::Variant id = CopyDeviceId();
    return call(*binding, &id);
}

// The init lock makes concurrent calls build one binding: the first builds it, the others return
// 1.
Orv::ORVRESULT LDeviceCommunicationInterface::Initialize()
{
    Orv::ScopedLock guard(state->initLock);
    if (Binding() != nullptr) {
        return 1;
    }
    try {
        const Orv::WideString path = LibraryPathFromRegistry();
        auto* binding =
            path.IsEmpty() ? new Orv::UlvaneInterface() : new Orv::UlvaneInterface(path);
        state->binding.store(binding, std::memory_order_release);
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return S_OK;
}

// Fixed at true in this class; the status injection and the communication-state pseudo read report
// it.
bool LDeviceCommunicationInterface::IsCommunicationAvailable()
{
    return true;
}

bool LDeviceCommunicationInterface::IsLibraryLoaded() const
{
    const Orv::UlvaneInterface* binding = Binding();
    return binding != nullptr && binding->IsLoaded();
}

// Delivers on the calling thread, past the queue and the enabled flag. Value 5 with communication
// available reaches the receiver as the pseudo id's list [5, true].
bool LDeviceCommunicationInterface::InjectStatusValue(int64_t value)
{
    DeviceCommunicationReceiver* receiver = state->receiver.load(std::memory_order_acquire);
    if (receiver == nullptr) {
        return false;
    }
    // Built under the lock, delivered after it: the receiver takes its own store lock, which
    // comes before this lock.
    Orv::ParamValues values;
    bool available = false;
    {
        Orv::ScopedLock guard(state->lock);
        available = IsCommunicationAvailable();
        Orv::Variant status[2];
        status[0].SetInt64(value);
        status[1].SetBool(available);
        Orv::ParamDescriptor descriptor;
        descriptor.id = ParamIds::kStatusInjection;
        Orv::Variant statusList;
        statusList.SetList(status, 2);
        values.SetSingleValue(descriptor, statusList);
    }
    receiver->OnParamValuesReceived(values);
    return available;
}

// Taking and releasing the lock returns only once the holder of the moment has left it.
void LDeviceCommunicationInterface::Synchronize()
{
    Orv::ScopedLock guard(state->lock);
}

void LDeviceCommunicationInterface::OnReceiverReady() {}

// Resizes ids to the list's count first, so an empty list leaves ids empty.
void LDeviceCommunicationInterface::CopyItems(const Orv::Variant& list,
                                              Orv::Array<Orv::Variant>& ids)
{
    const uint32_t count = list.GetListItemCount();
    ids.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        list.GetListItem(i, ids.GetAt(i));
    }
}

// ids is emptied first, so on every failure the caller sees no devices; a negative library result
// is reported as E_FAIL.
Orv::ORVRESULT LDeviceCommunicationInterface::FindDevices(const Orv::Array<GUID>& filter,
                                                          Orv::Array<Orv::Variant>& ids)
{
    ids.RemoveAll();
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return kNoBinding;
    }
    Orv::Variant found;
    if (binding->FindDevices(filter.GetData(), filter.GetCount(), &found) < 0) {
        return E_FAIL;
    }
    CopyItems(found, ids);
    return S_OK;
}

Orv::ORVRESULT LDeviceCommunicationInterface::WaitForRemoteDeviceChange(
    const Orv::Array<GUID>& filter, Orv::Array<Orv::Variant>& known, uint32_t timeoutMilliseconds)
{
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return kNoBinding;
    }
    // The list as it was on entry; each poll compares against it, not against the previous poll.
    const Orv::Array<Orv::Variant> before(known);
    // 64 bits: a time-out near the 32-bit limit must not wrap the sum and poll for ever.
    for (uint64_t elapsed = 0;; elapsed += kRemotePollMilliseconds) {
        Orv::Variant found;
        // Polls pass 0 for oneShotScan, unlike FindRemoteDevices. On failure known keeps the last
        // list that was read.
        if (binding->FindRemoteDevices(filter.GetData(), filter.GetCount(), &found, 0) < 0) {
            return E_FAIL;
        }
        CopyItems(found, known);
        if (!known.IsEqual(before)) {
            return S_OK;
        }
        // Checked after the poll, so a time-out of 0 still polls once. With 600 ms the polls run
        // at 0, 250, 500 and 750 ms, and the fourth returns 1.
        if (elapsed >= timeoutMilliseconds) {
            return 1;
        }
        Sleep(kRemotePollMilliseconds);
    }
}

// Asks for a one-shot scan; a non-negative result is returned as the library gave it, and on
// failure ids is left untouched.
Orv::ORVRESULT LDeviceCommunicationInterface::FindRemoteDevices(const Orv::Array<GUID>& filter,
                                                                Orv::Array<Orv::Variant>& ids)
{
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return kNoBinding;
    }
    Orv::Variant found;
    const int32_t result =
        binding->FindRemoteDevices(filter.GetData(), filter.GetCount(), &found, 1);
    if (result < 0) {
        return result;
    }
    CopyItems(found, ids);
    return result;
}

// The id is stored before the library is called and stays stored when connecting fails; the
// library gets this interface as the callback's context.
Orv::ORVRESULT LDeviceCommunicationInterface::ConnectDevice(const Orv::Variant& deviceId)
{
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return kNoBinding;
    }
    {
        Orv::ScopedLock guard(state->lock);
        state->deviceId = deviceId;
    }
    return binding->ConnectDevice(&deviceId, &UlvaneReceiveCallback, this);
}

Orv::ORVRESULT LDeviceCommunicationInterface::RequestParamRanges(const Orv::ParamRanges& ranges)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.RequestParamRanges(id, &ranges);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::RequestParamValues(
    const Orv::ParamDescriptors& descriptors)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.RequestParamValues(id, &descriptors);
    });
}

// Uses the binding's one-descriptor overload, which wraps the descriptor in a one-item list.
Orv::ORVRESULT LDeviceCommunicationInterface::RequestParamValue(
    const Orv::ParamDescriptor& descriptor)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.RequestParamValues(id, descriptor);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetParamRanges(const Orv::Variant* ranges,
                                                             Orv::Variant* values)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.GetParamRanges(id, ranges, values);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetParamValues(const Orv::Variant* descriptors,
                                                             Orv::Variant* values)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.GetParamValues(id, descriptors, values);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetParamValue(const Orv::ParamDescriptor& descriptor,
                                                            Orv::Variant& value)
{
    Orv::UlvaneInterface* binding = Binding();
    // With a binding every id, pseudo ids included, goes to the library.
    if (binding != nullptr) {
        const Orv::Variant id = CopyDeviceId();
        return binding->GetParamValue(&id, &descriptor, &value);
    }
    switch (descriptor.id) {
        case ParamIds::kCommunicationState:
            value.SetBool(IsCommunicationAvailable());
            return S_OK;
        case ParamIds::kDeviceName:
            // Through CallWithDeviceId, which returns kNoBinding here, since this branch runs only
            // without a binding.
            return GetDeviceName(value);
        case ParamIds::kManufacturer:
        case ParamIds::kProduct: {
            int32_t index = 0;
            GetProductIndex(index);
            // The product's text follows the manufacturer's: index 0 gives text 0 for the
            // manufacturer and text 1 for the product; index 1 would put the product out of range
            // and give E_FAIL.
            index += descriptor.id == ParamIds::kProduct ? 1 : 0;
            if (index < 0 || index >= static_cast<int32_t>(std::size(kPseudoTexts))) {
                return E_FAIL;
            }
            value.SetString(kPseudoTexts[index]);
            return S_OK;
        }
        default:
            return E_FAIL;
    }
}

Orv::ORVRESULT LDeviceCommunicationInterface::SetParamValue(const Orv::ParamDescriptor& descriptor,
                                                            const Orv::Variant& value)
{
    // Refused without a receiver even when a binding exists.
    if (state->receiver.load(std::memory_order_acquire) == nullptr) {
        return E_FAIL;
    }
    if (descriptor.id == ParamIds::kStatusInjection) {
        // S_OK when communication is available, 1 when not.
        return InjectStatusValue(value.GetInt64()) ? S_OK : 1;
    }
    if (ParamIds::IsReadOnlyPseudoId(descriptor.id)) {
        return E_FAIL;
    }
    Orv::UlvaneInterface* binding = Binding();
    if (binding != nullptr) {
        const Orv::Variant id = CopyDeviceId();
        return binding->SetParamValue(&id, &descriptor, &value);
    }
    // Without a binding only the device name is passed on, and SetDeviceName then returns
    // kNoBinding.
    return descriptor.id == ParamIds::kDeviceName ? SetDeviceName(value) : E_FAIL;
}

Orv::ORVRESULT LDeviceCommunicationInterface::SetParamValues(const Orv::ParamValues& values)
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.SetParamValues(id, &values);
    });
}

bool LDeviceCommunicationInterface::IsDeviceConnected()
{
    Orv::UlvaneInterface* binding = Binding();
    if (binding == nullptr) {
        return false;
    }
    const Orv::Variant id = CopyDeviceId();
    return binding->IsDeviceConnected(&id);
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetConnectionStatus(Orv::Variant& deviceId)
{
    if (Binding() == nullptr) {
        return kNoBinding;
    }
    // Left untouched when there is no binding.
    deviceId = CopyDeviceId();
    return IsDeviceConnected() ? S_OK : kNotConnected;
}

Orv::ORVRESULT LDeviceCommunicationInterface::DisconnectDevice()
{
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.DisconnectDevice(id);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetDeviceInfo(const Orv::Variant& deviceId,
                                                            uint8_t* record)
{
    // Takes no state lock, since the stored id is not used.
    Orv::UlvaneInterface* binding = Binding();
    return binding != nullptr ? binding->GetDeviceInfo(&deviceId, record) : kNoBinding;
}

Orv::ORVRESULT LDeviceCommunicationInterface::GetDeviceName(Orv::Variant& name)
{
    Orv::ParamDescriptor descriptor;
    descriptor.id = ParamIds::kDeviceName;
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.GetParamValue(id, &descriptor, &name);
    });
}

Orv::ORVRESULT LDeviceCommunicationInterface::SetDeviceName(const Orv::Variant& name)
{
    Orv::ParamDescriptor descriptor;
    descriptor.id = ParamIds::kDeviceName;
    return CallWithDeviceId([&](Orv::UlvaneInterface& binding, const Orv::Variant* id) {
        return binding.SetParamValue(id, &descriptor, &name);
    });
}

// Fixed at 0 in this class, so the pseudo reads give text 0 as manufacturer and text 1 as product.
Orv::ORVRESULT LDeviceCommunicationInterface::GetProductIndex(int32_t& index)
{
    index = 0;
    return S_OK;
}

void LDeviceCommunicationInterface::SetReceiver(DeviceCommunicationReceiver* receiver)
{
    // The release pairs with the acquire loads in DrainReceived and InjectStatusValue; a null
    // receiver makes the drain drop every batch.
    state->receiver.store(receiver, std::memory_order_release);
}

void LDeviceCommunicationInterface::SetReceiveEnabled(bool enabled)
{
    // The flag is stored before the barrier: a drain that read true already holds the drain lock,
    // and every later batch reads false.
    state->receiveEnabled.store(enabled, std::memory_order_release);
    if (!enabled) {
        // Taken and released at once; enabling takes no lock.
        Orv::ScopedLock barrier(state->drainLock);
    }
}

void LDeviceCommunicationInterface::Enqueue(const Orv::Variant& values)
{
    // The list goes into a batch of its own; the event is set after the enqueue, so the woken
    // thread finds the batch.
    Orv::ParamValues copy;
    static_cast<Orv::Variant&>(copy) = values;
    state->receiveQueue.Enqueue(Orv::RCPtr<Batch>(new Batch(std::move(copy))));
    state->receiveEvent->Set();
}

void LDeviceCommunicationInterface::DrainReceived()
{
    Orv::ScopedLock guard(state->drainLock);
    // Runs until the queue is empty, so batches queued during the drain are delivered in the same
    // drain.
    while (state->receiveQueue.GetCount() > 0) {
        const Orv::RCPtr<Batch> batch = state->receiveQueue.Dequeue();
        // Receiver and flag are read again for each batch, so a change takes effect at the next
        // batch; a batch that is not delivered is dropped, not kept.
        DeviceCommunicationReceiver* receiver = state->receiver.load(std::memory_order_acquire);
        if (receiver != nullptr && state->receiveEnabled.load(std::memory_order_acquire)) {
            receiver->OnParamValuesReceived(batch->GetValue());
        }
    }
}
