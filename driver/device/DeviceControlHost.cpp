/*
 * Answers the control clients' questions about the device by forwarding each one to the device
 * context: its Plug and Play state, its device model, stream manager and MIDI router. It also
 * guards and walks the context's list of open control filters under the context's in-stack queued
 * spin lock. LockControlFilters and RaiseOnEveryClient take that same lock, so a caller that holds
 * it through LockControlFilters must not call RaiseOnEveryClient before UnlockControlFilters.
 */
#include "DeviceControlHost.h"

#include "DeviceLifecycle.h"
#include "DeviceModel.h"
#include "control/ControlClient.h"
#include "devicebase/FilterLinks.h"

bool DeviceControlHost::IsDeviceStarted()
{
    // DispatchStart sets the PnP state to Started before it starts the model, so in that window,
    // and after a failed model start, this still answers false.
    return GetPnpState(context) == kPnpStarted && IsDeviceModelStarted(context);
}

bool DeviceControlHost::IsModelStarted()
{
    return IsDeviceModelStarted(context);
}

PDEVICE_OBJECT DeviceControlHost::FunctionalDeviceObject()
{
    return ::FunctionalDeviceObject(context);
}

StreamManager* DeviceControlHost::Streams()
{
    return context->streamManager;
}

MidiRouter* DeviceControlHost::Router()
{
    return context->midiRouter;
}

void DeviceControlHost::GetCurrentConfiguration(StreamConfiguration* record)
{
    context->deviceModel->GetCurrentConfiguration(record);
}

ULONG DeviceControlHost::GetCurrentRateIndex(LONG* configurationIndex)
{
    return context->deviceModel->GetCurrentRateIndex(configurationIndex);
}

ULONG DeviceControlHost::GetBufferGranularity(ULONG rateIndex)
{
    return context->deviceModel->GetBufferGranularity(rateIndex);
}

LONG DeviceControlHost::EvaluateClockStatus()
{
    return context->deviceModel->EvaluateClockStatus();
}

void DeviceControlHost::LockControlFilters(PKLOCK_QUEUE_HANDLE handle)
{
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, handle);
}

void DeviceControlHost::UnlockControlFilters(PKLOCK_QUEUE_HANDLE handle)
{
    KeReleaseInStackQueuedSpinLock(handle);
}

void DeviceControlHost::RaiseOnEveryClient(ULONG flags)
{
    KLOCK_QUEUE_HANDLE lock;
    KeAcquireInStackQueuedSpinLock(&context->controlFilterListLock, &lock);
    for (FilterListNode* node = context->controlFilters; node != nullptr; node = node->next) {
        // A filter whose context holds no client link yet is passed over rather than signalled.
        auto* link = static_cast<ControlClientLink*>(node->filter->Context);
        if (link != nullptr) {
            link->RaiseChangeFlags(flags);
        }
    }
    KeReleaseInStackQueuedSpinLock(&lock);
}

void DeviceControlHost::FireGeneralEvent()
{
    FireControlEvent(context, &kPropSetControlGeneral);
}

NTSTATUS CreateControlClient(PKSFILTER filter, DeviceContext* context, ControlClient** client)
{
    // A null context gives a null host, and the client made on it finds no device.
    return ControlClient::CreateOnHost(
        filter, context != nullptr ? ControlHostOf(context) : nullptr, client);
}
