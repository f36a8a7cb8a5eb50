/*
 * Routes the device's values from the root module engine into the panel and routes the user's
 * writes back. Initialize finds the device view and registers for the application's parameter
 * module state changes. It then sets the root module's first id and replays values the engine
 * already holds. ApplyDeviceValue gives the attached state and device name to the device view, and
 * every other non-empty value to the module owning its id. SendParamValue forwards writes to the
 * engine, except one matching the descriptor being applied. An empty attached state whose
 * device-list query fails shows an error box and asks the application to exit.
 */
#include "UI/Common/MainControl.h"

#include <stdexcept>

#include "Application/ApplicationBaseWin.h"
#include "Controls/Panel.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "Notification/NotificationIdTexts.h"
#include "ObjectBase/Exception.h"
#include "UI/Common/ApplicationStrings.h"
#include "UI/Common/LenientUtf8.h"
#include "UI/Common/PanelHost.h"

namespace Orv {

namespace {

constexpr int kMissingDeviceViewLine = 39;
constexpr int kRegistrationFailureLine = 44;
constexpr uint32_t kIconError = 0x10;  // MB_ICONERROR

constexpr int32_t kAttachedId = ParamIds::kCommunicationState;
constexpr int32_t kDeviceNameId = ParamIds::kDeviceName;

// The id is looked up as a localized string; the English text is used only when both tables return
// empty.
struct FallbackText
{
    const char16_t* id;
    const char16_t* english;
};

// Shown when neither the main control's table nor the application's has the entry: an empty
// box would leave the user without a word on why the panel closes.
constexpr FallbackText kHardwareTitle{u"HARDWARE_CONFIG_ERROR_TITLE",
                                      u"Hardware Configuration Error"};
constexpr FallbackText kHardwareMessage{
    u"HARDWARE_CONFIG_ERROR_MESSAGE",
    u"The Quorvel driver service cannot be reached. Please reinstall the Quorvel driver and "
    u"restart the computer."};

// Lookup order: this control's localized strings, then the application's, then the built-in
// English.
WideString FindText(const LControl& control, const FallbackText& text)
{
    WideString found = control.GetLocalizedString(text.id);
    if (found.IsEmpty()) {
        found = GetApplicationString(text.id);
    }
    return found.IsEmpty() ? WideString(text.english) : found;
}

// The applying descriptor goes back to none however ApplyDeviceValue ends: left set after a
// throw, it would drop every later send of that id as an echo.
class ApplyingScope
{
public:
    ApplyingScope(ParamDescriptor& applying, const ParamDescriptor& descriptor) : applying(applying)
    {
        applying = descriptor;
    }
    ~ApplyingScope() { applying = ParamDescriptor{}; }
    ApplyingScope(const ApplyingScope&) = delete;
    ApplyingScope& operator=(const ApplyingScope&) = delete;

private:
    ParamDescriptor& applying;
};

}  // namespace

LMainControl::LMainControl(const RCPtr<LControl>& parent, const WideString& name)
    : LControl(parent, name)
{
}

LMainControl::~LMainControl()
{
    handler = nullptr;
    deviceView = nullptr;
    statusView = nullptr;
    deviceSelector = nullptr;
}

// A failing base Initialize or handler allocation skips every lookup and the replay, but the
// remote device scan is still enabled.
ORVRESULT LMainControl::Initialize()
{
    ORVRESULT result = LControl::Initialize();
    if (result >= 0) {
        handler =
            RCPtr<LNotificationHandler<LMainControl>>(new LNotificationHandler<LMainControl>(this));
        if (!handler) {
            result = E_FAIL;
        }
    }
    if (result >= 0) {
        try {
            // A missing device view throws before the other lookups and the registration, so
            // statusView and deviceSelector stay null and no state changes arrive.
            deviceView = RCPtr<IDeviceView>(
                dynamic_cast<IDeviceView*>(FindChild(WideString(u"viewDevice")).Get()));
            if (!deviceView) {
                ThrowException(
                    ExceptionKind::RuntimeError,
                    "Null Pointer : LMainControl couldn't find viewDevice",
                    ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, kMissingDeviceViewLine});
            }
            statusView =
                RCPtr<LPanel>(dynamic_cast<LPanel*>(FindChild(WideString(u"viewStatus")).Get()));
            deviceSelector = RCPtr<LPanel>(
                dynamic_cast<LPanel*>(FindChild(WideString(u"panelDeviceSelector")).Get()));
            const ORVRESULT added = handler->AddHandler(
                &LMainControl::OnParamModuleStateChange,
                RCPtr<LNotificationDistributor>(GetApplicationNotificationCenter()),
                u"NID_PARAM_MODULE_STATE_CHANGE");
            if (added < 0) {
                ThrowFailedResult(
                    added, ThrowSite{__PRETTY_FUNCTION__, ORV_THIS_FILE, kRegistrationFailureLine});
            }
        } catch (const Exception<std::runtime_error>&) {
            // A skin without the device view shows no device values; nothing to tell the user.
        }
        const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
        // Set before ApplyHeldValues, whose ids are resolved through
        // IRootModule::GetModuleForParamID; without an engine the first id is 0.
        IRootModule::SetFirstParamID(nullptr, engine ? engine->GetRootFirstParamID() : 0, 0);
        ApplyHeldValues();
    }
    EnableRemoteDeviceScan();
    return result;
}

void LMainControl::ApplyHeldValues()
{
    const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
    // Before a device is connected the engine holds only its starting values, which its own
    // first notification brings.
    if (!engine || !deviceView || engine->GetConnectionState() != LRootModuleEngine::kConnected) {
        return;
    }
    // The device's values the engine published before this control registered reached nobody
    // (a device that answers before the main window exists); later ones arrive as changes.
    const int32_t first = engine->GetRootFirstParamID();
    // Covers the root module's whole id range: with first 100 and kIdCount 8, ids 100 to 107. Ids
    // the engine has no value for are skipped, so an empty attached state here never raises the
    // error.
    for (int32_t id = first; id < first + IRootModule::kIdCount; ++id) {
        const ParamDescriptor descriptor{id, {}};
        Variant value;
        if (engine->GetParamValue(descriptor, value) >= 0 && !value.IsEmpty()) {
            ApplyDeviceValue(descriptor, value);
        }
    }
}

// The rectangle is ignored; each call re-enables the scan and returns 0.
int32_t LMainControl::ApplicationHook(RectL&)
{
    EnableRemoteDeviceScan();
    return 0;
}

void LMainControl::EnableRemoteDeviceScan()
{
    // The scan state would go to a status view; this panel has none, so the answer stays here.
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
        engine->EnableRemoteDeviceScan(true);
    }
}

int LMainControl::OnParamModuleStateChange(const RCPtr<LNotificationDistributor>&,
                                           const RCPtr<LNotification>& notification)
{
    // A null notification, or a parameter of neither type, is ignored; the result is 1 in every
    // case.
    const LRefCountedObject* parameter = notification ? notification->parameter.Get() : nullptr;
    if (const auto* one = dynamic_cast<const LRootModuleEngine::ValueChange*>(parameter)) {
        ApplyDeviceValue(one->first, one->second);
    } else if (const auto* list = dynamic_cast<const LRootModuleEngine::ValueList*>(parameter)) {
        const uint32_t count = list->GetListItemCount();
        for (uint32_t index = 0; index < count; ++index) {
            Variant value;
            ParamDescriptor descriptor;
            // An item whose read fails is skipped, and the remaining items are still applied.
            if (list->GetParamValueItem(index, value, descriptor.id, descriptor.subIndex) >= 0) {
                ApplyDeviceValue(descriptor, value);
            }
        }
    }
    return 1;
}

ORVRESULT LMainControl::ApplyDeviceValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // The tree below may drop this control while a value is applied (a re-skin from a panel).
    const RCPtr<LMainControl> self(this);
    const ApplyingScope scope(applying, descriptor);
    // The view gets GetBool even for an empty value. Empty means no device state, and the error is
    // raised only if the engine is missing or cannot list remote devices.
    if (descriptor.id == kAttachedId) {
        if (deviceView) {
            deviceView->SetAttachedState(value.GetBool());
        }
        if (value.IsEmpty()) {
            Array<Variant> devices;
            const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
            if (!engine || engine->GetRemoteDeviceList(devices) < 0) {
                RaiseHardwareConfigurationError();
            }
        }
    } else if (descriptor.id == kDeviceNameId) {
        // Non-string names are ignored; the lenient conversion still shows a name containing
        // malformed bytes.
        if (value.GetType() == kVariantString && deviceView) {
            deviceView->SetDeviceName(WideFromUtf8Lenient(value.GetString()));
        }
    } else if (!value.IsEmpty()) {
        if (const RCPtr<LParameterizedModule> module =
                IRootModule::GetModuleForParamID(descriptor.id)) {
            module->SetParamValueLocal(descriptor, value, true);
        }
    }
    return S_OK;
}

// Without an application object nothing happens, not even the exit code. Otherwise the box is
// shown before the exit code is set and the exit request posted.
void LMainControl::RaiseHardwareConfigurationError()
{
    LFrameworkApp* application = GetFrameworkApp();
    if (application == nullptr) {
        return;
    }
    application->ShowMessageBox(FindText(*this, kHardwareMessage), FindText(*this, kHardwareTitle),
                                kIconError);
    LApplicationBaseWin::SetExitCode(kHardwareConfigurationExitCode);
    if (const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter()) {
        center->PostNotification(CreateNotification(NID_APP_EXIT_REQ));
    }
}

void LMainControl::SendParamValue(const ParamDescriptor& descriptor, const Variant& value)
{
    // Drops the echo of a value being applied. While id 105 subIndex 0 is applied, a module's
    // write back to (105, 0) is dropped, but (105, 1) or 106 still reach the engine.
    if (descriptor.id == applying.id && descriptor.subIndex == applying.subIndex) {
        return;
    }
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
        engine->SetParamValue(descriptor, value);
    }
}

RCPtr<LDeviceCommunicationInterface> LMainControl::GetDeviceCommunicationInterface()
{
    // This control has no communication interface; callers always get an empty pointer.
    return RCPtr<LDeviceCommunicationInterface>();
}

RCPtr<IDevice> LMainControl::GetDeviceConst() const
{
    // The device view serves as the device module; null when Initialize did not find it.
    return RCPtr<IDevice>(deviceView.Get());
}

RCPtr<IDevice> LMainControl::GetDevice()
{
    return RCPtr<IDevice>(deviceView.Get());
}

bool LMainControl::CanExit()
{
    // Without a device view, nothing blocks closing.
    return !deviceView || deviceView->CanExit();
}

int LMainControl::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler,
                                 GetNotificationHandler());
}

ORVRESULT LMainControl::Unregister(const RCPtr<LNotificationDistributor>& source,
                                   const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetNotificationHandler());
}

}  // namespace Orv
