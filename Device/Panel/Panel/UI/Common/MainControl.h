#pragma once
// LMainControl: the top control of the control panel's skin ("ControlPanel.MainControl", part
// "mainControl"), the root control of the main window. It is also the root parameter module of
// the panels' own module tree (device view as the device module, below it the versions, the
// driver-properties panel and the audio status): it applies the engine's value changes to that
// tree, is the outlet through which a panel hands a changed value to the engine, and keeps a
// value being applied from the device from being sent straight back. When the device list
// cannot be read it raises the hardware-configuration error and asks the application to exit.
//
// Lifetime: the control tree holds it; its children (the device view with its panels) are
// complete before its Initialize runs. UI thread only: engine values arrive through the idle
// pass, so the applying descriptor needs no lock.

#include "ControlBase/Control.h"
#include "RootModuleInterface.h"
#include "UI/Common/IDeviceView.h"
#include "Utilities/Storage/ParamLists.h"

namespace Orv {

class LPanel;

class LMainControl : public LControl, public IRootModule
{
public:
    // The process exit code after the hardware-configuration error: a panel that cannot reach
    // the device service has failed, even though the user closed it in order.
    static constexpr int32_t kHardwareConfigurationExitCode = 3;

    LMainControl(const RCPtr<LControl>& parent, const WideString& name);
    ~LMainControl() override;

    // --- LControl, in slot order
    // The skin applied again: the remote scan goes on again; the window keeps its size. 0.
    int32_t ApplicationHook(RectL& proposedWindowRect) override;
    // Finds "viewDevice" (and the optional "viewStatus" and "panelDeviceSelector"), registers
    // for the engine's value changes, attaches the module tree, applies the values the engine
    // already holds and switches the remote scan on.
    // 0, or the failure of the base's Initialize, or E_FAIL without handler.
    ORVRESULT Initialize() override;

    // --- IRootModule
    // Drops the echo of the value being applied (same id and sub-index); otherwise the engine's
    // SetParamValue, whose answer is the engine's business.
    void SendParamValue(const ParamDescriptor& descriptor, const Variant& value) override;
    // None: values reach the device only through the engine.
    RCPtr<LDeviceCommunicationInterface> GetDeviceCommunicationInterface() override;
    RCPtr<IDevice> GetDeviceConst() const override;
    RCPtr<IDevice> GetDevice() override;

    // Applies one device value to the module tree (pseudo ids -2 attached and -8 device name,
    // ids of the tree). 0.
    ORVRESULT ApplyDeviceValue(const ParamDescriptor& descriptor, const Variant& value);
    const RCPtr<IDeviceView>& GetDeviceView() const { return deviceView; }
    // The device view's answer (always yes).
    bool CanExit();
    // The descriptor of the value being applied now; id -1 outside ApplyDeviceValue.
    const ParamDescriptor& GetApplyingDescriptor() const { return applying; }

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

private:
    // "NID_PARAM_MODULE_STATE_CHANGE": one value or a list of them, applied in order. 1.
    int OnParamModuleStateChange(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification);
    // The engine's values of the tree's ids, applied in id order as if they had just arrived.
    void ApplyHeldValues();
    void EnableRemoteDeviceScan();
    void RaiseHardwareConfigurationError();

    RCPtr<LNotificationHandler<LMainControl>> handler;
    ParamDescriptor applying;
    RCPtr<IDeviceView> deviceView;
    RCPtr<LPanel> statusView;      // optional; stored only
    RCPtr<LPanel> deviceSelector;  // optional; stored only
};

}  // namespace Orv
