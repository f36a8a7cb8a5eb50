#pragma once
// LBufferSizePanel: the buffer-size chooser ("ControlPanel.Panel.BufferSize", part
// "panelBufferSize" of the driver-properties panel). The device reports the allowed sizes as a
// range [minimum, maximum, step]; the panel shows the sizes as a drop-down list when they double
// ("comboBoxBuffer", "labelBufferSize") or as a slider with "+" and "-" buttons and a value
// label when they grow by a step ("slider", "buttonInc", "buttonDec", "labelValue",
// "labelBufferSizePow2"). A user's pick is sent as "NID_BUFFER_SIZE_CHANGE" (an
// LHolder<int32_t>, samples) from the panel's own distributor; the device's range and size are
// shown without sending anything back.
//
// The size list is never stored: BufferSizeList works entries out from the range. Lifetime: the
// control tree holds it; its parts are its children. UI thread only.

#include <cstdint>

#include "Controls/Panel.h"
#include "UI/Common/BufferSizeList.h"

namespace Orv {

class LButton;
class LComboBox;
class LLabel;
class LSlider;
class Variant;

class LBufferSizePanel : public LPanel
{
public:
    LBufferSizePanel(const RCPtr<LControl>& parent, const WideString& name);
    ~LBufferSizePanel() override;

    // --- Overrides, in the base's slot order
    // Finds the parts (the lookups stop silently at the first missing one), sets up the buttons'
    // repeat and the slider's options, registers for their notifications (a refused
    // registration throws), then shows the one-entry list of size 0 in doubling mode. 0, or the
    // panel's own failure.
    ORVRESULT Initialize() override;
    // The visibility of the parts for the current mode. 0.
    ORVRESULT OnCreated() override;

    // --- Called by the driver-properties panel
    // E_INVALIDARG, nothing changed, for a malformed range or one whose list never ends or is
    // too long; 1 when it is the range in force; 0 when the list was rebuilt. The size shown
    // carries over to the nearest entry not below it; nothing is sent.
    ORVRESULT SetBufferSizeRange(const Variant& range);
    // Shows the entry for a size from the device without sending: 1 when it is shown already,
    // else 0.
    ORVRESULT SetBufferSize(uint32_t size);

    // --- Inside the panel
    uint32_t BufferSizeFromIndex(uint64_t index) const { return list.SizeFromIndex(index); }
    uint32_t IndexFromBufferSize(uint32_t size) const { return list.IndexFromSize(size); }
    // Sends "NID_BUFFER_SIZE_CHANGE" with the size; the send's result.
    ORVRESULT SendBufferSizeChange(uint32_t size);
    ORVRESULT RebuildBufferSizeList(uint32_t count);
    ORVRESULT ShowBufferSizeIndex(uint32_t index);
    ORVRESULT SelectBufferSizeIndex(uint32_t index);

    int OnBufferSizeSelected(const RCPtr<LNotificationDistributor>& sender,
                             const RCPtr<LNotification>& notification);
    int OnBufferSizeButtonRepeat(const RCPtr<LNotificationDistributor>& sender,
                                 const RCPtr<LNotification>& notification);
    int OnBufferSizeSliderChanged(const RCPtr<LNotificationDistributor>& sender,
                                  const RCPtr<LNotification>& notification);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    uint32_t GetCurrentIndex() const { return currentIndex; }
    const BufferSizeList& GetList() const { return list; }
    bool IsSendingEnabled() const { return sendingEnabled; }
    const RCPtr<LComboBox>& GetComboBox() const { return comboBox; }
    const RCPtr<LSlider>& GetSlider() const { return slider; }
    const RCPtr<LButton>& GetIncrementButton() const { return incrementButton; }
    const RCPtr<LButton>& GetDecrementButton() const { return decrementButton; }
    const RCPtr<LLabel>& GetValueLabel() const { return valueLabel; }

private:
    void FindParts();
    void RegisterHandlers();
    void ApplyVisibility();
    // Shows the entry for a value from outside (the device), sending nothing.
    void ShowWithoutSending(uint32_t index);

    RCPtr<LNotificationHandler<LBufferSizePanel>> handler;
    uint32_t currentIndex = 0;
    BufferSizeList list;  // minimum, maximum, mode and step
    RCPtr<LComboBox> comboBox;
    RCPtr<LSlider> slider;
    RCPtr<LButton> incrementButton;
    RCPtr<LButton> decrementButton;
    RCPtr<LLabel> valueLabel;
    RCPtr<LLabel> powerOfTwoLabel;
    RCPtr<LLabel> bufferSizeLabel;
    bool sendingEnabled = false;
};

}  // namespace Orv
