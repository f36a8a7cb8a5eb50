#pragma once
// LDriverStandardPropertiesPanel: the control panel's view of the device's driver-standard
// properties ("ControlPanel.Panel.DriverStandardProperties", part
// "panelDriverStandardProperties" of the device view). As a control it holds the buffer-size
// panel, the sample-rate panel, the clock-source combo box and the clock-status and latency
// labels; as the driver-standard-properties module of the main control's module tree (ids
// first + 0..6, first = the device module's first + 2) it receives the device's values for them
// in SetParamValueLocal. The user's choices go the other way as writes through the main
// control's SendParamValue: buffer size (offset 2 from the main control's first id), sample rate
// (4), clock source (6).
//
// Values may arrive in any order: a buffer size before the range and a clock source before the
// list of sources wait, and are applied once, when the first range or list is accepted.
//
// Lifetime: the control tree holds it; the device view hands out its module part. UI thread only.

#include <cstdint>

#include "Controls/Panel.h"
#include "ModuleInterfaces.h"
#include "ObjectBase/Array.h"

namespace DeviceValue {

// The device's clock-source kinds: four-character codes read as big-endian 32-bit integers.
enum ClockSourceType : uint32_t
{
    kClockInternal = 0,
    kClockSpdif = 0x73706466,         // 'spdf'
    kClockSpdifOptical = 0x7370646F,  // 'spdo'
    kClockWordClock = 0x76697274,     // 'virt'
    kClockAdat = 0x6164746F,          // 'adto'
    kClockAdat9 = 0x61647439,         // 'adt9'
    kClockAes = 0x61736275,           // 'asbu'
};

}  // namespace DeviceValue

namespace Orv {

class LBufferSizePanel;
class LComboBox;
class LLabel;
class LSampleRatePanel;

class LDriverStandardPropertiesPanel : public LPanel, public IDriverStandardProperties
{
public:
    static constexpr int32_t kParamCount =
        ParamIds::BlockCount(ParamIds::Block::DriverStandardProperties);
    // Offsets of the writes from the main control's first parameter id.
    static constexpr int32_t kBufferSizeWriteOffset =
        ParamIds::kAsioPreferredBufferSize - ParamIds::kFirstId;
    static constexpr int32_t kSampleRateWriteOffset = ParamIds::kSampleRate - ParamIds::kFirstId;
    static constexpr int32_t kClockSourceWriteOffset = ParamIds::kClockSource - ParamIds::kFirstId;

    LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const WideString& name);
    ~LDriverStandardPropertiesPanel() override;

    // --- Overrides, in the base's slot order
    // Finds the parts (the lookups stop silently at the first missing one), registers for the
    // two panels' and the clock combo box's notifications (a refused registration throws), and
    // hides the latency labels in every case. 0, or the panel's own failure, or E_FAIL without
    // handler.
    ORVRESULT Initialize() override;
    // The clock status the engine holds (absolute id 8) shows; "labelBufferInfo" shows. 0.
    ORVRESULT OnCreated() override;

    // --- The module part
    // One of the seven values from the device (offsets 0..6 from the module's first id); 0.
    // Any other id is a logic error.
    ORVRESULT SetParamValueLocal(const ParamDescriptor& descriptor, const Variant& value,
                                 bool fromDevice) override;

    // Called by the device view whenever it shows the attached state.
    void SetDeviceAttached(bool attached);

    // --- Inside the panel
    void SelectClockSource(int32_t index);
    // The combo box's entries and the clock types from a list of sources; E_FAIL at the first
    // unknown type (entries before it kept), or for a list that is not whole. 0.
    ORVRESULT BuildClockSourceList(Variant list);
    void UpdateClockStatus(int32_t status);
    void UpdateLatency();
    void HideLatencyLabels();

    int OnBufferSizeChange(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    int OnSampleRateChange(const RCPtr<LNotificationDistributor>& sender,
                           const RCPtr<LNotification>& notification);
    int OnClockSourceSelected(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    const RCPtr<LComboBox>& GetClockComboBox() const { return clockComboBox; }
    const RCPtr<LBufferSizePanel>& GetBufferSizePanel() const { return bufferSizePanel; }
    const RCPtr<LSampleRatePanel>& GetSampleRatePanel() const { return sampleRatePanel; }
    const Array<DeviceValue::ClockSourceType>& GetClockTypes() const { return clockTypes; }
    bool IsDeviceAttached() const { return deviceAttached; }
    bool IsBufferRangeReceived() const { return bufferRangeReceived; }
    bool IsClockListReceived() const { return clockListReceived; }
    int32_t GetPendingBufferSize() const { return pendingBufferSize; }
    int32_t GetPendingClockSource() const { return pendingClockSource; }

private:
    void FindParts();
    void RegisterHandlers();
    // The write of a value at an offset from the main control's first id; nothing when the
    // top-level control is no main control or the value is empty.
    void WriteParam(int32_t offset, const Variant& value);
    void ApplyAvailableRates(const Variant& value);
    void ApplyPreferredBufferSize(const Variant& value);
    void ApplySampleRate(const Variant& value);
    // The sample-rate panel enabled when the source is internal and the device attached.
    void EnableRatesForClock(DeviceValue::ClockSourceType type);

    RCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>> handler;
    RCPtr<LComboBox> clockComboBox;
    RCPtr<LLabel> bufferInfoLabel;
    RCPtr<LLabel> clockExternalAbsentLabel;
    RCPtr<LLabel> clockRateMismatchLabel;
    RCPtr<LLabel> inputLatencyCaption;
    RCPtr<LLabel> inputLatencyLabel;
    RCPtr<LLabel> outputLatencyCaption;
    RCPtr<LLabel> outputLatencyLabel;
    RCPtr<LLabel> roundTripLatencyCaption;
    RCPtr<LLabel> roundTripLatencyLabel;
    RCPtr<LSampleRatePanel> sampleRatePanel;
    RCPtr<LBufferSizePanel> bufferSizePanel;
    int32_t pendingBufferSize = 0;  // samples
    bool bufferRangeReceived = false;
    int32_t pendingClockSource = -1;
    bool clockListReceived = false;
    bool deviceAttached = false;
    Array<DeviceValue::ClockSourceType> clockTypes;  // per clock combo entry, in entry order
};

}  // namespace Orv
