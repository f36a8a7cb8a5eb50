#pragma once
// LDeviceView: the control panel's one view ("ControlPanel.View.Device", part "viewDevice" under
// the main control). It shows whether the hardware is attached, whether audio streams, the
// installed driver package's version and a link to the maker's support page. As the device
// module of the main control's module tree it holds a versions module (ids first + 0..1) and an
// audio-status module (first + 9..10); device values for those ids reach it through
// SetParamValueChild.
//
// Lifetime: created with its children complete, before the main control's Initialize attaches
// the module tree; the control tree holds it and it holds its modules. UI thread only.

#include "Controls/ScrollView.h"
#include "ModuleInterfaces.h"
#include "UI/Common/IDeviceView.h"

class LAudioStatus;
class LVersions;

namespace Orv {

class LButton;
class LDriverStandardPropertiesPanel;
class LLabel;
class LStatusView;

class LDeviceView : public LScrollView, public IDeviceView
{
public:
    LDeviceView(const RCPtr<LControl>& parent, const WideString& name);
    ~LDeviceView() override;

    // Finds its parts (a missing or mistyped one ends the lookups silently), disables the two
    // indicators, links the support button, makes the module children and reads the driver
    // package's version. 0 when the driver key has a product code text, E_FAIL otherwise.
    ORVRESULT Initialize() override;

    // The attached-state control shows "ATTACHED_STATE_ATTACHED" (value 1) or
    // "ATTACHED_STATE_NOT_ATTACHED" (value 0); the driver-properties panel is told.
    void SetAttachedState(bool attached) override;
    // For the status view; there is none, so the name goes nowhere.
    void SetDeviceName(const WideString& name) override;
    // The parent's direct child "viewStatus" when it is a status view; null otherwise.
    RCPtr<LStatusView> GetStatusView();
    bool CanExit() override { return true; }

    // --- IDevice
    // Offsets 0, 1 (versions) and 10 (AC-3) are ignored, 9 (streaming) updates the
    // streaming-status control; any other id is a logic error. 0.
    ORVRESULT SetParamValueChild(const ParamDescriptor& descriptor, const Variant& value) override;
    RCPtr<IVersions> GetVersions() override;
    // The driver-properties panel's module part; null when the skin has none.
    RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
    RCPtr<IAudioStatus> GetAudioStatus() override;

    // "NID_LEFT_CLICK": the support button opens "URL_SUPPORT" with the shell; any other sender
    // is ignored. 1.
    int OnSupportClick(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification);

    const RCPtr<LDriverStandardPropertiesPanel>& GetDriverPropertiesPanel() const
    {
        return driverProperties;
    }
    const RCPtr<LControl>& GetAttachedStateControl() const { return attachedState; }
    const RCPtr<LControl>& GetStreamingStatusControl() const { return streamingStatus; }
    const RCPtr<LLabel>& GetVersionNumberLabel() const { return versionNumber; }
    const RCPtr<LButton>& GetSupportButton() const { return support; }

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

private:
    void FindParts();
    ORVRESULT ReadDriverPackageVersion();

    RCPtr<LNotificationHandler<LDeviceView>> handler;
    RCPtr<LDriverStandardPropertiesPanel> driverProperties;
    RCPtr<LVersions> versions;
    RCPtr<LAudioStatus> audioStatus;
    RCPtr<LLabel> productName;  // stored only
    RCPtr<LControl> streamingStatus;
    RCPtr<LControl> attachedState;
    RCPtr<LLabel> versionNumber;
    RCPtr<LButton> support;
};

}  // namespace Orv
