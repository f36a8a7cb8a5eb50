// The class-specific and port requests of the device.
#include "usb/UsbClassRequests.h"

#include <usbdlib.h>

#include "usb/UsbClassDescriptors.h"
#include "usb/UsbConfiguration.h"
#include "usb/UsbDescriptors.h"
#include "usb/UsbIsoStreaming.h"
#include "usb/UsbPipeTable.h"
#include "usb/UsbRequestChannel.h"

namespace {

constexpr UCHAR kSetCur = 0x01;
constexpr USHORT kSamplingFrequencyControl = 0x0100;
constexpr ULONG kMaxControlLength = 0xFFFF;

}  // namespace

// Sends the audio-class SET_CUR sampling-frequency request to one endpoint, with the pipe's
// endpoint address as the index. The rate goes as three little-endian bytes, so a rate of 48000
// (0xBB80) is sent as 0x80, 0xBB, 0x00; bits above 24 are dropped.
NTSTATUS UsbClassRequests::SetEndpointSampleRate(UsbPipe* pipe, ULONG rate)
{
    auto* urb = static_cast<_URB_CONTROL_VENDOR_OR_CLASS_REQUEST*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), kTagUrb));
    if (urb == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    UCHAR data[3] = {static_cast<UCHAR>(rate), static_cast<UCHAR>(rate >> 8),
                     static_cast<UCHAR>(rate >> 16)};
    RtlZeroMemory(urb, sizeof(*urb));
    urb->Hdr.Length = sizeof(*urb);
    urb->Hdr.Function = URB_FUNCTION_CLASS_ENDPOINT;
    urb->TransferFlags = USBD_TRANSFER_DIRECTION_OUT;
    urb->TransferBufferLength = sizeof(data);
    urb->TransferBuffer = data;
    urb->Request = kSetCur;
    urb->Value = kSamplingFrequencyControl;
    urb->Index = pipe->pipeInformation.EndpointAddress;
    const NTSTATUS status = requests.SubmitUrb(reinterpret_cast<PURB>(urb));
    // The URB is freed as soon as SubmitUrb returns, whatever its status.
    ExFreePoolWithTag(urb, kTagUrb);
    return status;
}

// The last OUT and the last IN audio pipe, with the streaming settings switched on for the
// request when they are not already and back to 0 after it, whatever the outcome.
NTSTATUS UsbClassRequests::SetAudioPipesRate(ULONG rate)
{
    // Only a call that switched the settings on switches them back, so a caller that already had
    // them active keeps them.
    const bool switched = !configuration.AlternateSettingsActive();
    if (switched) {
        configuration.SelectAlternateSettings(true);
    }
    UsbPipe* out = pipeTable.FindLastAudioPipe(false);
    UsbPipe* in = pipeTable.FindLastAudioPipe(true);
    NTSTATUS status = STATUS_SUCCESS;
    // Fails only when neither direction has an audio pipe; one pipe alone is enough.
    if (out == nullptr && in == nullptr) {
        status = STATUS_UNSUCCESSFUL;
    }
    // A pipe whose format lists exactly one rate gets no request. The IN request is skipped if the
    // OUT one failed.
    if (NT_SUCCESS(status) && out != nullptr && out->format.rateCount != 1) {
        status = SetEndpointSampleRate(out, rate);
    }
    if (NT_SUCCESS(status) && in != nullptr && in->format.rateCount != 1) {
        status = SetEndpointSampleRate(in, rate);
    }
    if (switched) {
        configuration.SelectAlternateSettings(false);
    }
    return status;
}

// When rate requests are needed, a failed request returns before the streaming side is told, so it
// keeps its previous rate.
NTSTATUS UsbClassRequests::SetSampleRate(ULONG rate)
{
    if (rateRequestFlag) {
        const NTSTATUS status = SetAudioPipesRate(rate);
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    streaming.SetRate(rate);
    return STATUS_SUCCESS;
}

// Sets rateRequestFlag when any interface with a nonzero alternate setting has an endpoint whose
// format offers more than one rate. It also sets the flag when that interface's descriptor cannot
// be found, including when no configuration is selected. SetSampleRate reads the flag, so this
// must run after the settings are recorded.
void UsbClassRequests::CheckRateRequests()
{
    rateRequestFlag = 0;
    PUSB_CONFIGURATION_DESCRIPTOR selected = descriptors.SelectedConfigurationDescriptor();
    const UsbConfigRecord& record = configuration.ConfigRecord();
    for (ULONG i = 0; i < kUsbConfigInterfaces; ++i) {
        const UCHAR setting = record.alternateSettings[i];
        // Setting 0 is skipped as carrying no streaming endpoints.
        if (setting == 0) {
            continue;
        }
        // The loop index is used as the interface number; -1 leaves class, subclass and protocol
        // unmatched.
        PUSB_INTERFACE_DESCRIPTOR d =
            selected == nullptr
                ? nullptr
                : USBD_ParseConfigurationDescriptorEx(selected, selected, static_cast<LONG>(i),
                                                      setting, -1, -1, -1);
        if (d == nullptr) {
            rateRequestFlag = 1;
            return;
        }
        for (ULONG j = 0; j < d->bNumEndpoints; ++j) {
            EndpointFormat format;
            ParseEndpointClassDescriptors(selected, d, j, &format);
            if (format.hasFormat && format.rateCount > 1) {
                rateRequestFlag = 1;
            }
        }
    }
}

// The data stage uses the caller's buffer directly, in the direction given by transferFlags. The
// lock covers allocation and submission, and the status stays STATUS_INSUFFICIENT_RESOURCES when
// the URB cannot be allocated.
NTSTATUS UsbClassRequests::SendRawClassRequest(ULONG transferFlags, const RawClassRequest& request,
                                               PVOID buffer, ULONG bufferLength)
{
    if (buffer == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    // The length comes with the request from user mode: it never reaches past the buffer.
    if (request.length > bufferLength || request.length > kMaxControlLength) {
        return STATUS_INVALID_PARAMETER;
    }
    requests.LockRequests();
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    auto* urb = static_cast<_URB_CONTROL_VENDOR_OR_CLASS_REQUEST*>(ExAllocatePoolWithTag(
        NonPagedPoolNx, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), kTagUrb));
    if (urb != nullptr) {
        RtlZeroMemory(urb, sizeof(*urb));
        urb->Hdr.Length = sizeof(*urb);
        urb->Hdr.Function = URB_FUNCTION_CLASS_INTERFACE;
        urb->TransferFlags = transferFlags;
        urb->TransferBufferLength = request.length;
        urb->TransferBuffer = buffer;
        urb->Request = request.request;
        urb->Value = request.value;
        urb->Index = request.index;
        status = requests.SubmitUrb(reinterpret_cast<PURB>(urb));
        ExFreePoolWithTag(urb, kTagUrb);
    }
    requests.UnlockRequests();
    return status;
}

// Sends a bufferless internal IOCTL down the stack, with argument in Argument1 of the next stack
// location. The remove lock is held until the IRP's status is known; the I/O manager frees the
// built IRP on completion.
NTSTATUS UsbClassRequests::SendPortRequest(ULONG ioControlCode, PVOID argument, bool throughMutex)
{
    DeviceCore* context = requests.Context();
    if (!TryAcquireRemoveLock(context)) {
        return STATUS_UNSUCCESSFUL;
    }
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK ioStatus = {};
    PDEVICE_OBJECT lower = requests.LowerDevice();
    // The event and status block live on this stack, so a pending IRP must be waited for before
    // returning.
    PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, lower, nullptr, 0, nullptr, 0, TRUE,
                                             &done, &ioStatus);
    if (irp == nullptr) {
        ReleaseRemoveLock(context);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
    // throughMutex selects the channel's CallLowerDriver instead of a direct call to the lower
    // device.
    NTSTATUS status = throughMutex ? requests.CallLowerDriver(irp) : IofCallDriver(lower, irp);
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = ioStatus.Status;
    }
    ReleaseRemoveLock(context);
    return status;
}

NTSTATUS UsbClassRequests::CyclePort()
{
    return SendPortRequest(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr, true);
}

// The lower driver fills the caller's topology address; a null pointer is refused before any IRP
// is built.
NTSTATUS UsbClassRequests::QueryUsbLocation(PUSB_TOPOLOGY_ADDRESS address)
{
    if (address == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    return SendPortRequest(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, address, false);
}
