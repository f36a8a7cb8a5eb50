/*
 * Runs the device view. Initialize finds the skin's parts, registers the support button, and
 * builds the versions and audio-status modules before reading the driver package version. Values
 * from the engine arrive through SetParamValueChild, where only the streaming status changes the
 * display, and SetAttachedState updates the attached indicator and tells the driver-properties
 * panel. Parts are looked up in a fixed order: the first missing one stops the lookups and leaves
 * the later ones null, which the code here checks before it uses them.
 */
#include "UI/DeviceView.h"

#include <stdexcept>

#include "Application/FrameworkGlobals.h"
#include "AudioStatus.h"
#include "ControlBase/OpenWithShell.h"
#include "ControlBase/RootWindow.h"
#include "Controls/Button.h"
#include "Controls/Label.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "UI/Common/ApplicationStrings.h"
#include "UI/Common/DriverStandardPropertiesPanel.h"
#include "UI/StatusView.h"
#include "Versions.h"

namespace Orv {

namespace {

// Sites recorded in the errors thrown for a missing support button, a refused support registration
// and an unexpected value id.
constexpr int kSupportLookupLine = 64;
constexpr int kSupportRegistrationLine = 65;
constexpr int kUnexpectedChildValueLine = 174;

// Offsets from the device's first id.
constexpr int32_t kDriverVersionOffset = ParamIds::kDriverVersion - ParamIds::kFirstId;
constexpr int32_t kFirmwareVersionOffset = ParamIds::kFirmwareVersion - ParamIds::kFirstId;
constexpr int32_t kStreamingOffset = ParamIds::kStreamingStatus - ParamIds::kFirstId;
constexpr int32_t kAc3Offset = ParamIds::kAc3Status - ParamIds::kFirstId;

// The part of that name among the view's direct children when it is a T; otherwise the runtime
// error that ends the lookups.
template <class T>
RCPtr<T> RequirePart(const LControl& view, const char16_t* name, const char* missing, int line)
{
    RCPtr<T> part(dynamic_cast<T*>(view.FindChild(WideString(name)).Get()));
    if (!part) {
        ThrowException(ExceptionKind::RuntimeError, missing,
                       ThrowSite{"Orv::LDeviceView::Initialize", ORV_THIS_FILE, line});
    }
    return part;
}

// A label, or a disabled button standing in for one: the first of the two names present.
RCPtr<LControl> RequireIndicator(const LControl& view, const char16_t* label,
                                 const char16_t* button, const char* missing, int line)
{
    // The label name is tried first, so it wins when both exist; whichever control is found is
    // disabled below, a label included.
    RCPtr<LControl> part = view.FindChild(WideString(label));
    if (!part) {
        part = view.FindChild(WideString(button));
    }
    if (!part) {
        ThrowException(ExceptionKind::RuntimeError, missing,
                       ThrowSite{"Orv::LDeviceView::Initialize", ORV_THIS_FILE, line});
    }
    // A button used as an indicator must not react to the user.
    part->SetEnabled(false);
    return part;
}

// Sets the localized text and the value 1.0 or 0.0 together, so both always show the same state.
void ShowState(const RCPtr<LControl>& control, const char16_t* textId, bool on)
{
    if (!control) {
        return;  // a skin without that indicator
    }
    control->SetText(GetApplicationString(textId));
    control->SetValue(on ? 1.0 : 0.0);
}

}  // namespace

LDeviceView::LDeviceView(const RCPtr<LControl>& parent, const WideString& name)
    : LScrollView(parent, name)
{
}

LDeviceView::~LDeviceView()
{
    handler = nullptr;
    driverProperties = nullptr;
    versions = nullptr;
    audioStatus = nullptr;
    productName = nullptr;
    streamingStatus = nullptr;
    attachedState = nullptr;
    versionNumber = nullptr;
    support = nullptr;
}

// The versions and audio-status modules are made even when the base fails or parts are missing, so
// GetVersions and GetAudioStatus return objects after any Initialize. The result is that of
// ReadDriverPackageVersion, not the base's.
ORVRESULT LDeviceView::Initialize()
{
    if (LScrollView::Initialize() >= 0) {
        handler =
            RCPtr<LNotificationHandler<LDeviceView>>(new LNotificationHandler<LDeviceView>(this));
        if (handler) {
            FindParts();
        }
    }
    versions = RCPtr<LVersions>(new LVersions());
    versions->PostConstruct();
    audioStatus = RCPtr<LAudioStatus>(new LAudioStatus());
    audioStatus->PostConstruct();
    return ReadDriverPackageVersion();
}

// The order matters: a skin without labelVersionNumber keeps driverProperties, productName and
// both indicators, while support stays null and is never registered.
void LDeviceView::FindParts()
{
    try {
        driverProperties = RequirePart<LDriverStandardPropertiesPanel>(
            *this, u"panelDriverStandardProperties",
            "Null Pointer : LDeviceView couldn't find panelDriverStandardProperties", 37);
        productName =
            RequirePart<LLabel>(*this, u"labelProductName",
                                "Null Pointer : LDeviceView couldn't find labelProductName", 40);
        streamingStatus = RequireIndicator(
            *this, u"labelStreamingStatus", u"buttonStreamingStatus",
            "Null Pointer : LDeviceView couldn't find StreamingStatus control", 48);
        attachedState = RequireIndicator(
            *this, u"labelAttachedState", u"buttonHardwareAttachedState",
            "Null Pointer : LDeviceView couldn't find HardwareAttachedState control", 57);
        versionNumber =
            RequirePart<LLabel>(*this, u"labelVersionNumber",
                                "Null Pointer : LDeviceView couldn't find labelVersionNumber", 61);
        support = RequirePart<LButton>(*this, u"buttonSupport",
                                       "Null Pointer : LDeviceView couldn't find buttonSupport",
                                       kSupportLookupLine);
    } catch (const Exception<std::runtime_error>&) {
        // A skin without some part shows less; the parts found so far stay in use.
        return;
    }
    // Registration runs only once every part has been found; a refused one throws out of
    // Initialize, which does not catch it, and the cursor is then not set.
    const ORVRESULT added =
        handler->AddHandler(&LDeviceView::OnSupportClick,
                            RCPtr<LNotificationDistributor>(support.Get()), u"NID_LEFT_CLICK");
    if (added < 0) {
        ThrowFailedResult(added, ThrowSite{"Orv::LDeviceView::Initialize", ORV_THIS_FILE,
                                           kSupportRegistrationLine});
    }
    support->SetCursor(LoadAppCursor(GetCursorName(CursorId::Hand)));
}

// A skin without the indicator only skips the display; the driver-properties panel, when present,
// is told in any case.
void LDeviceView::SetAttachedState(bool attached)
{
    ShowState(attachedState, attached ? u"ATTACHED_STATE_ATTACHED" : u"ATTACHED_STATE_NOT_ATTACHED",
              attached);
    if (driverProperties) {
        driverProperties->SetDeviceAttached(attached);
    }
}

// The name is dropped; nothing here writes productName, so it keeps the skin's text.
void LDeviceView::SetDeviceName(const WideString&) {}

// Finds the sibling "viewStatus" through the parent; the result is null without a parent or when
// that child is of another class.
RCPtr<LStatusView> LDeviceView::GetStatusView()
{
    const RCPtr<LControl>& parent = LControl::GetParent();
    if (!parent) {
        return RCPtr<LStatusView>();
    }
    return RCPtr<LStatusView>(
        dynamic_cast<LStatusView*>(parent->FindChild(WideString(u"viewStatus")).Get()));
}

// The offset of the id from the view's first id picks the case. The driver version, firmware
// version and AC-3 values are accepted without any display change, and the streaming value sets
// the indicator's text and value. Any other id throws a logic error, so a value routed here by
// mistake is not lost without notice.
ORVRESULT LDeviceView::SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value)
{
    const int32_t offset = descriptor.id - GetFirstParamID();
    switch (offset) {
        case kDriverVersionOffset:
        case kFirmwareVersionOffset:
        case kAc3Offset:
            return S_OK;
        case kStreamingOffset: {
            // The streaming value is read as a bool whatever its stored type.
            const bool streaming = value.GetBool();
            ShowState(streamingStatus,
                      streaming ? u"STREAMING_STATUS_STREAMING" : u"STREAMING_STATUS_NOT_STREAMING",
                      streaming);
            return S_OK;
        }
        default:
            // The driver-properties panel keeps its own values; nothing else routes here.
            ThrowException(ExceptionKind::LogicError, {},
                           ThrowSite{"Orv::LDeviceView::SetParamValueChild", ORV_THIS_FILE,
                                     kUnexpectedChildValueLine});
    }
}

// These hand out the modules made in Initialize as their interfaces; they are null only before
// Initialize has run.
RCPtr<IVersions> LDeviceView::GetVersions()
{
    return RCPtr<IVersions>(versions.Get());
}

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties()
{
    return RCPtr<IDriverStandardProperties>(driverProperties.Get());
}

RCPtr<IAudioStatus> LDeviceView::GetAudioStatus()
{
    return RCPtr<IAudioStatus>(audioStatus.Get());
}

// Returns 1 in every case; a click from any sender other than the support button opens nothing.
int LDeviceView::OnSupportClick(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>&)
{
    if (support && sender.Get() == static_cast<LNotificationDistributor*>(support.Get())) {
        // A desktop without a browser is no error of the panel's.
        OpenWithShell(GetApplicationString(u"URL_SUPPORT"));
    }
    return 1;
}

int LDeviceView::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                const RCPtr<LNotification>& notification)
{
    // The view's own table first, then the scroll view's and the control's.
    const int handled = NotificationForwarder(IsCreated(), sender, notification, handler);
    return handled != 0 ? handled : LScrollView::OnNotification(sender, notification);
}

// The view's own registration for that source and id is dropped before the scroll view's.
ORVRESULT LDeviceView::Unregister(const RCPtr<LNotificationDistributor>& source,
                                  const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LScrollView::Unregister(source, idText);
}

}  // namespace Orv
