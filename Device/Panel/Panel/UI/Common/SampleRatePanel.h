#pragma once
// LSampleRatePanel: the sample-rate chooser ("ControlPanel.Panel.SampleRate", part
// "panelSampleRate" of the driver-properties panel). It shows the rates the device offers in the
// combo box "comboBoxSampleRate" and, in skins that have them, as eight radio buttons for the
// fixed rates, and reports the user's choice to its owner with "NID_SAMPLE_RATE_CHANGE" (an
// LHolder<double>, Hz) from its own distributor. It never talks to the engine: the owner feeds it
// the rates, the current rate and the clock mode, and answers a choice once the device confirms.
//
// Lifetime: the control tree holds it; its parts are its children. UI thread only.

#include <cstdint>

#include "Controls/Panel.h"
#include "ObjectBase/Array.h"

namespace Orv {

class LButton;
class LComboBox;

class LSampleRatePanel : public LPanel
{
public:
    static constexpr uint32_t kRateButtonCount = 8;
    // The fixed rates of the buttons "button8000" ... "button192000", Hz.
    static const double kButtonRates[kRateButtonCount];

    LSampleRatePanel(const RCPtr<LControl>& parent, const WideString& name);
    ~LSampleRatePanel() override;

    // Finds the optional parts (a part of another class counts as absent) and registers for
    // their notifications; a refused registration throws. 0, or the panel's failure.
    ORVRESULT Initialize() override;

    // 0 when the list or the selection changed, 1 when neither did; E_INVALIDARG for an empty
    // list or an index not below its count, E_NOTIMPL without combo box and rate buttons.
    ORVRESULT SetAvailableRates(const IArray<double>& rates, uint32_t index, bool enabled);
    // Stores the rate (Hz); with the external clock, the combo box shows it. 0, or E_NOTIMPL
    // without combo box and rate buttons.
    ORVRESULT SetSampleRate(double rate);
    double GetSampleRate() const { return currentRate; }
    // Only a panel without rate buttons shows a reported rate; cleared, the selected entry's
    // rate is shown again.
    void SetExternalClock(bool external);
    bool HasRateButtons() const;

    // "NID_SELECTION_CHANGE" from the combo box: a user's choice unless the panel is updating
    // it. 1.
    int OnComboSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                               const RCPtr<LNotification>& notification);
    // "NID_LEFT_CLICK" from a rate button: that button's rate is sent. 1.
    int OnRateButtonClick(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    const RCPtr<LComboBox>& GetComboBox() const { return comboBox; }
    const RCPtr<LButton>& GetRateButton(uint32_t index) const { return rateButtons[index]; }
    const Array<double>& GetRates() const { return rates; }
    int32_t GetSelectedIndex() const { return selectedIndex; }
    bool IsExternalClock() const { return externalClock; }

private:
    void FindParts();
    void UpdateRateButtons(bool lock);
    void WarnRateNotSupported(double rate);
    // The combo box's text becomes the rate's, without taking its notification for a choice.
    void ShowRateText(double rate);
    void SendRateChange(double rate);

    RCPtr<LNotificationHandler<LSampleRatePanel>> handler;
    RCPtr<LComboBox> comboBox;
    RCPtr<LButton> rateButtons[kRateButtonCount];
    Array<double> rates;  // Hz, in the owner's order
    int32_t selectedIndex = 0;
    double currentRate = 0.0;  // Hz
    bool externalClock = true;
    bool updating = false;
};

}  // namespace Orv
