/*
 * Routes the device's standard values to the panel's parts, and the user's choices back to the
 * device. SetParamValueLocal dispatches each value by its offset from the module's first id:
 * buffer values go to the buffer-size panel, rates to the sample-rate panel, and clock sources and
 * status to the clock combo box and labels. A value that needs a list to land in (a preferred
 * buffer size or a clock source) is held until the first accepted range or list arrives, and
 * replayed then. Choices from the child panels and the combo box arrive as notifications and are
 * written through the main control by WriteParam. Initialize must run before values arrive,
 * because it finds the parts and registers the three callbacks.
 */
#include "UI/Common/DriverStandardPropertiesPanel.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/ListBox.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/WrapperStringable.h"
#include "UI/Common/BufferSizePanel.h"
#include "UI/Common/MainControl.h"
#include "UI/Common/PanelHost.h"
#include "UI/Common/PanelParts.h"
#include "UI/Common/PanelTexts.h"
#include "UI/Common/SampleRatePanel.h"
#include "UI/Common/WholeListItems.h"
#include "Utilities/Storage/ParamLists.h"

namespace Orv {

namespace {

using DeviceValue::ClockSourceType;

// Names Initialize as the site reported for missing parts and refused registrations.
constexpr const char* kInitialize = "Orv::LDriverStandardPropertiesPanel::Initialize";
// The site number reported when SetParamValueLocal meets an offset it does not know.
constexpr int kUnknownOffsetLine = 320;
// Absolute: read before the tree has its first ids.
constexpr int32_t kClockValidId = ParamIds::kClockValid;
constexpr int32_t kLatencyId = ParamIds::kLatencies;  // 8-byte blob: input and output, int32 each

// Offsets of the values from the module's first id.
enum ValueOffset : int32_t
{
    // Each case in SetParamValueLocal is one of these; any other offset throws a logic error.
    kPreferredBufferSize = ParamIds::InBlock(ParamIds::kAsioPreferredBufferSize),
    kBufferSizes = ParamIds::InBlock(ParamIds::kAsioBufferSizes),
    kSampleRate = ParamIds::InBlock(ParamIds::kSampleRate),
    kSampleRatesAvailable = ParamIds::InBlock(ParamIds::kSampleRatesAvailable),
    kClockSource = ParamIds::InBlock(ParamIds::kClockSource),
    kClockSourcesAvailable = ParamIds::InBlock(ParamIds::kClockSourcesAvailable),
    kClockValid = ParamIds::InBlock(ParamIds::kClockValid),
};

// One row per device clock type: the string-table id and the English text to show when the table
// lacks it. Two pairs of types share an id and a text.
struct ClockSourceRow
{
    ClockSourceType type;
    const char16_t* stringId;
    const char16_t* english;  // for a string table without the entry
};

constexpr ClockSourceRow kClockSources[] = {
    {DeviceValue::kClockInternal, u"CLOCK_SOURCE_INTERNAL", u"Internal"},
    {DeviceValue::kClockSpdif, u"CLOCK_SOURCE_SPDIF", u"S/PDIF Coax"},
    {DeviceValue::kClockSpdifOptical, u"CLOCK_SOURCE_SPDIF", u"S/PDIF Coax"},
    {DeviceValue::kClockWordClock, u"CLOCK_SOURCE_WORDCLOCK", u"Word Clock"},
    {DeviceValue::kClockAdat, u"CLOCK_SOURCE_ADAT", u"ADAT"},
    {DeviceValue::kClockAdat9, u"CLOCK_SOURCE_ADAT", u"ADAT"},
    {DeviceValue::kClockAes, u"CLOCK_SOURCE_AES", u"AES"},
};

// Linear search by type. It returns null for a type with no row, which BuildClockSourceList treats
// as the end of the usable list.
const ClockSourceRow* FindClockSource(uint32_t type)
{
    for (const ClockSourceRow& row : kClockSources) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

using Part = PanelPart;

// Looks up a part, naming this class and Initialize as the site for a missing one.
template <class T>
RCPtr<T> RequirePart(const LControl& panel, const Part& part)
{
    return RequirePanelPart<T>(panel, part, "LDriverStandardPropertiesPanel", kInitialize,
                               ORV_THIS_FILE);
}

// Tolerates null, because a FindParts that stopped early leaves the later labels null.
void SetVisibleIf(const RCPtr<LLabel>& label, bool visible)
{
    if (label) {
        label->SetVisible(visible);
    }
}

// Tolerates null like SetVisibleIf; the latency labels get their figures through this.
void SetTextIf(const RCPtr<LLabel>& label, double value)
{
    if (label) {
        label->SetText(FormatDouble(value, 0));
    }
}

// A rate the device may report: a number of hertz.
bool IsRate(double rate)
{
    // Rejects NaN, infinities, zero and negatives, so none of them reaches the rate panel or is
    // announced.
    return std::isfinite(rate) && rate > 0.0;
}

}  // namespace

LDriverStandardPropertiesPanel::LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent,
                                                               const WideString& name)
    : LPanel(parent, name), IDriverStandardProperties(kParamCount)
{
}

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel()
{
    handler = nullptr;
    clockComboBox = nullptr;
    bufferInfoLabel = nullptr;
    clockExternalAbsentLabel = nullptr;
    clockRateMismatchLabel = nullptr;
    inputLatencyCaption = nullptr;
    inputLatencyLabel = nullptr;
    outputLatencyCaption = nullptr;
    outputLatencyLabel = nullptr;
    roundTripLatencyCaption = nullptr;
    roundTripLatencyLabel = nullptr;
    sampleRatePanel = nullptr;
    bufferSizePanel = nullptr;
}

// A failed handler allocation becomes E_FAIL. A missing part leaves the base's result and
// registers no callbacks, while a refused registration throws out of Initialize.
ORVRESULT LDriverStandardPropertiesPanel::Initialize()
{
    ORVRESULT result = LPanel::Initialize();
    if (result >= 0) {
        handler = RCPtr<LNotificationHandler<LDriverStandardPropertiesPanel>>(
            new LNotificationHandler<LDriverStandardPropertiesPanel>(this));
        if (!handler) {
            result = E_FAIL;
        } else {
            bool complete = false;
            try {
                FindParts();
                complete = true;
            } catch (const Exception<std::runtime_error>&) {
                // A skin without some part shows less; the parts found so far stay in use.
            }
            if (complete) {
                RegisterHandlers();
                result = S_OK;
            }
        }
    }
    // Runs whether or not the parts were all found, since SetVisibleIf skips null labels.
    // UpdateLatency still fills in their text later.
    HideLatencyLabels();
    return result;
}

// Lookup order matters: the first missing part throws, and every part after it stays null.
void LDriverStandardPropertiesPanel::FindParts()
{
    clockComboBox = RequirePart<LComboBox>(*this, {u"comboBoxClockSource", 41});
    bufferSizePanel = RequirePart<LBufferSizePanel>(*this, {u"panelBufferSize", 44});
    sampleRatePanel = RequirePart<LSampleRatePanel>(*this, {u"panelSampleRate", 47});
    bufferInfoLabel = RequirePart<LLabel>(*this, {u"labelBufferInfo", 50});
    clockExternalAbsentLabel = RequirePart<LLabel>(*this, {u"labelClockExternalAbsent", 53});
    clockRateMismatchLabel = RequirePart<LLabel>(*this, {u"labelClockRateMismatch", 56});
    inputLatencyCaption = RequirePart<LLabel>(*this, {u"labelInputLatencyLabel", 59});
    inputLatencyLabel = RequirePart<LLabel>(*this, {u"labelInputLatency", 62});
    outputLatencyCaption = RequirePart<LLabel>(*this, {u"labelOutputLatencyLabel", 65});
    outputLatencyLabel = RequirePart<LLabel>(*this, {u"labelOutputLatency", 68});
    roundTripLatencyCaption = RequirePart<LLabel>(*this, {u"labelRoundTripLatencyLabel", 71});
    roundTripLatencyLabel = RequirePart<LLabel>(*this, {u"labelRoundTripLatency", 74});
}

// Each child reports through its own notification id. The number given with each is the site
// reported if that registration is refused.
void LDriverStandardPropertiesPanel::RegisterHandlers()
{
    struct Registration
    {
        int (LDriverStandardPropertiesPanel::*callback)(const RCPtr<LNotificationDistributor>&,
                                                        const RCPtr<LNotification>&);
        LControl* source;
        const char16_t* id;
        int line;
    };
    const Registration registrations[] = {
        {&LDriverStandardPropertiesPanel::OnBufferSizeChange, bufferSizePanel.Get(),
         u"NID_BUFFER_SIZE_CHANGE", 77},
        {&LDriverStandardPropertiesPanel::OnSampleRateChange, sampleRatePanel.Get(),
         u"NID_SAMPLE_RATE_CHANGE", 78},
        {&LDriverStandardPropertiesPanel::OnClockSourceSelected, clockComboBox.Get(),
         u"NID_SELECTION_CHANGE", 79},
    };
    for (const Registration& registration : registrations) {
        const ORVRESULT added = handler->AddHandler(
            registration.callback, RCPtr<LNotificationDistributor>(registration.source),
            registration.id);
        if (added < 0) {
            ThrowFailedResult(added, ThrowSite{kInitialize, ORV_THIS_FILE, registration.line});
        }
    }
}

// Reads the clock status by its absolute id, because the module's first id may not be known yet.
// Then it shows the buffer info label.
ORVRESULT LDriverStandardPropertiesPanel::OnCreated()
{
    Variant status;
    if (const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine()) {
        engine->GetParamValue(ParamDescriptor{kClockValidId, {}}, status);
    }
    UpdateClockStatus(status.GetInt32());
    SetVisibleIf(bufferInfoLabel, true);
    return S_OK;
}

// Offsets are taken from GetFirstParamID; the last argument is ignored.
ORVRESULT LDriverStandardPropertiesPanel::SetParamValueLocal(const ParamDescriptor& descriptor,
                                                             const Variant& value, bool)
{
    switch (descriptor.id - GetFirstParamID()) {
        case kPreferredBufferSize:
            ApplyPreferredBufferSize(value);
            break;
        case kBufferSizes:
            // S_FALSE (the same range) also counts as accepted. Only on the first accepted range
            // is an earlier preferred size replayed, and only if it is above 0; later sizes go
            // straight to the panel through ApplyPreferredBufferSize.
            if (bufferSizePanel && bufferSizePanel->SetBufferSizeRange(value) >= 0) {
                if (!bufferRangeReceived && pendingBufferSize > 0) {
                    bufferSizePanel->SetBufferSize(static_cast<uint32_t>(pendingBufferSize));
                }
                bufferRangeReceived = true;
            }
            break;
        case kSampleRate:
            ApplySampleRate(value);
            break;
        case kSampleRatesAvailable:
            ApplyAvailableRates(value);
            break;
        case kClockSource:
            // Before any clock list has been built there is no row to select, so the index is held
            // until the list arrives.
            if (clockListReceived) {
                SelectClockSource(value.GetInt32());
            } else {
                pendingClockSource = value.GetInt32();
            }
            break;
        case kClockSourcesAvailable:
            if (BuildClockSourceList(value) >= 0) {
                const RCPtr<LListBox> list =
                    clockComboBox ? clockComboBox->FindListBox() : RCPtr<LListBox>();
                const int32_t entries = list ? list->GetItemCount() : 0;
                // The held index is applied once, on the first list that builds, and only if it
                // names one of that list's rows. A list that fails to build leaves
                // clockListReceived false, so the index stays held.
                if (!clockListReceived && pendingClockSource >= 0 && pendingClockSource < entries) {
                    SelectClockSource(pendingClockSource);
                }
                clockListReceived = true;
            }
            break;
        case kClockValid:
            UpdateClockStatus(value.GetInt32());
            break;
        default:
            // An offset outside ValueOffset is treated as a logic error, not as a value to drop.
            ThrowException(ExceptionKind::LogicError, {},
                           ThrowSite{"Orv::LDriverStandardPropertiesPanel::SetParamValueLocal",
                                     ORV_THIS_FILE, kUnknownOffsetLine});
    }
    return S_OK;
}

// Negative sizes are dropped. Before the first range arrives, the size is held for the
// kBufferSizes case. Latency is refreshed only once the rate panel holds a nonzero rate.
void LDriverStandardPropertiesPanel::ApplyPreferredBufferSize(const Variant& value)
{
    const int32_t size = value.GetInt32();
    if (size < 0) {
        return;  // no size a device can mean
    }
    if (bufferRangeReceived) {
        if (bufferSizePanel) {
            bufferSizePanel->SetBufferSize(static_cast<uint32_t>(size));
        }
    } else {
        pendingBufferSize = size;
    }
    if (sampleRatePanel && sampleRatePanel->GetSampleRate() != 0.0) {
        UpdateLatency();
    }
}

// Invalid rates are dropped before anything changes. A valid rate goes to the rate panel,
// refreshes latency, and is announced from this panel as NID_SAMPLE_RATE_CHANGED in an
// LHolder<double>.
void LDriverStandardPropertiesPanel::ApplySampleRate(const Variant& value)
{
    const double rate = value.GetDouble();
    if (!IsRate(rate)) {
        return;
    }
    if (sampleRatePanel) {
        sampleRatePanel->SetSampleRate(rate);
    }
    UpdateLatency();
    SendNotification(CreateNotification(u"NID_SAMPLE_RATE_CHANGED",
                                        RCPtr<LRefCountedObject>(new LHolder<double>(rate))));
}

// The list is [preferred index, locked index, rate, rate, ...]. Fewer than three items, or any bad
// rate, leaves the rate panel untouched. A locked index inside the rates wins; otherwise the
// preferred index is passed with the last argument true. Example: in [1, -1, 44100, 48000], -1
// casts to 4294967295, which is not below 2, so index 1 is passed with true.
void LDriverStandardPropertiesPanel::ApplyAvailableRates(const Variant& value)
{
    std::vector<Variant> items;
    if (!ReadWholeListItems(value, items) || items.size() <= 2) {
        return;
    }
    Array<double> rates;
    for (size_t i = 2; i < items.size(); ++i) {
        const double rate = items[i].GetDouble();
        if (!IsRate(rate)) {
            return;  // a list with a rate that is none is not shown in part
        }
        rates.InsertItem(rates.GetCount(), rate);
    }
    const int32_t preferred = items[0].GetInt32();
    const int32_t locked = items[1].GetInt32();
    const bool isLocked = static_cast<uint32_t>(locked) < rates.GetCount();
    if (sampleRatePanel) {
        sampleRatePanel->SetAvailableRates(
            rates, static_cast<uint32_t>(isLocked ? locked : preferred), !isLocked);
    }
}

// Checks every nested item before changing anything, so a malformed list leaves the combo box and
// clockTypes as they were. An unknown type stops the walk: clockTypes then holds only the types
// before it, while the combo box keeps every row.
ORVRESULT LDriverStandardPropertiesPanel::BuildClockSourceList(Variant list)
{
    std::vector<Variant> items;
    if (!ReadWholeListItems(list, items)) {
        return E_FAIL;  // never walked in part
    }
    for (const Variant& item : items) {
        if (item.IsList() && CountWholeListItems(item) < 0) {
            return E_FAIL;
        }
    }
    if (clockComboBox) {
        clockComboBox->SetItemCount(static_cast<int32_t>(items.size()));
    }
    // Rebuilt from empty, so entry i of clockTypes always belongs to row i of the combo box.
    clockTypes.SetCount(0);
    for (size_t i = 0; i < items.size(); ++i) {
        Variant first;
        items[i].GetListItem(0, first);  // a source without items reads as internal
        const ClockSourceRow* row = FindClockSource(static_cast<uint32_t>(first.GetInt32()));
        if (row == nullptr) {
            // The entries from the unknown one on are emptied: a text left from an earlier list
            // would name a source the device no longer has there.
            for (size_t rest = i; clockComboBox && rest < items.size(); ++rest) {
                clockComboBox->SetItem(static_cast<int32_t>(rest), MakeStringTag(WideString()));
            }
            return E_FAIL;
        }
        if (clockComboBox) {
            clockComboBox->SetItem(
                static_cast<int32_t>(i),
                MakeStringTag(FindPanelText(*this, row->stringId, row->english)));
        }
        clockTypes.InsertItem(clockTypes.GetCount(), row->type);
    }
    return S_OK;
}

// Does nothing without a list box or for an index outside its rows. A row with a known type also
// sets the rate panel's clock mode.
void LDriverStandardPropertiesPanel::SelectClockSource(int32_t index)
{
    if (!clockComboBox) {
        return;
    }
    const RCPtr<LListBox> list = clockComboBox->FindListBox();
    if (!list || index < 0 || index >= list->GetItemCount()) {
        return;
    }
    clockComboBox->SetSelectedIndex(index);
    // An entry after an unknown type has no type: the rate panel stays as it was.
    if (static_cast<uint32_t>(index) < clockTypes.GetCount()) {
        EnableRatesForClock(clockTypes.GetAt(static_cast<uint32_t>(index)));
    }
}

// Any clock other than internal marks the rate panel as externally clocked and disables it. An
// internal clock enables it only while a device is attached.
void LDriverStandardPropertiesPanel::EnableRatesForClock(ClockSourceType type)
{
    if (!sampleRatePanel) {
        return;
    }
    const bool internal = type == DeviceValue::kClockInternal;
    sampleRatePanel->SetExternalClock(!internal);
    sampleRatePanel->SetEnabled(internal && deviceAttached);
}

// Re-applies the rate panel's enable rule to the current selection, because that rule depends on
// deviceAttached. Before the first clock list there is no selection to judge. The combo box
// follows attached, and latency is refreshed, dropping to zeros when detached.
void LDriverStandardPropertiesPanel::SetDeviceAttached(bool attached)
{
    deviceAttached = attached;
    if (clockListReceived && clockComboBox) {
        const int32_t selected = clockComboBox->GetSelectedIndex();
        if (selected >= 0 && static_cast<uint32_t>(selected) < clockTypes.GetCount() &&
            sampleRatePanel) {
            sampleRatePanel->SetEnabled(clockTypes.GetAt(static_cast<uint32_t>(selected)) ==
                                            DeviceValue::kClockInternal &&
                                        attached);
        }
    }
    if (clockComboBox) {
        clockComboBox->SetEnabled(attached);
    }
    UpdateLatency();
}

// Reads the latency blob by its absolute id: input then output as int32. A detached device, no
// engine, a failed read or any other shape gives 0, 0 and 0. The round trip is the sum of the two.
void LDriverStandardPropertiesPanel::UpdateLatency()
{
    double input = 0.0;
    double output = 0.0;
    if (deviceAttached) {
        Variant value;
        const RCPtr<LRootModuleEngine> engine = GetRootModuleEngine();
        if (engine && engine->GetParamValue(ParamDescriptor{kLatencyId, {}}, value) >= 0 &&
            value.GetType() == kVariantBlob && value.GetSize() == 2 * sizeof(int32_t)) {
            int32_t size = 0;
            int32_t samples[2] = {0, 0};
            std::memcpy(samples, value.GetData(size), sizeof samples);
            input = samples[0];
            output = samples[1];
        }
    }
    SetTextIf(inputLatencyLabel, input);
    SetTextIf(outputLatencyLabel, output);
    SetTextIf(roundTripLatencyLabel, input + output);
}

// Statuses 0, 1 and 2 choose which warning label shows; any other status leaves both labels as
// they are.
void LDriverStandardPropertiesPanel::UpdateClockStatus(int32_t status)
{
    switch (status) {
        case 0:  // the external clock is missing
            SetVisibleIf(clockExternalAbsentLabel, true);
            SetVisibleIf(clockRateMismatchLabel, false);
            break;
        case 1:  // locked
            SetVisibleIf(clockExternalAbsentLabel, false);
            SetVisibleIf(clockRateMismatchLabel, false);
            break;
        case 2:  // the external clock runs at another rate
            SetVisibleIf(clockExternalAbsentLabel, false);
            SetVisibleIf(clockRateMismatchLabel, true);
            break;
        default:
            break;
    }
}

void LDriverStandardPropertiesPanel::HideLatencyLabels()
{
    for (const RCPtr<LLabel>* label :
         {&inputLatencyCaption, &inputLatencyLabel, &outputLatencyCaption, &outputLatencyLabel,
          &roundTripLatencyCaption, &roundTripLatencyLabel}) {
        SetVisibleIf(*label, false);
    }
}

// The callbacks leave the Variant empty when the sender or parameter is not theirs, so such
// notifications write nothing. The value goes through the top-level LMainControl, at that
// control's first id plus the offset; outside such a tree nothing is written.
void LDriverStandardPropertiesPanel::WriteParam(int32_t offset, const Variant& value)
{
    if (value.IsEmpty()) {
        return;  // a notification of another shape carries no value to write
    }
    const RCPtr<LControl> top = GetTopLevelControl();
    auto* main = dynamic_cast<LMainControl*>(top.Get());
    if (main == nullptr) {
        return;
    }
    main->SendParamValue(ParamDescriptor{main->GetFirstParamID() + offset, {}}, value);
}

int LDriverStandardPropertiesPanel::OnBufferSizeChange(
    const RCPtr<LNotificationDistributor>& sender, const RCPtr<LNotification>& notification)
{
    Variant value;
    if (IsSender(sender, bufferSizePanel.Get()) && notification) {
        if (const auto* size =
                dynamic_cast<const LHolder<int32_t>*>(notification->parameter.Get())) {
            value.SetInt32(size->Get());
        }
    }
    WriteParam(kBufferSizeWriteOffset, value);
    return 1;
}

int LDriverStandardPropertiesPanel::OnSampleRateChange(
    const RCPtr<LNotificationDistributor>& sender, const RCPtr<LNotification>& notification)
{
    Variant value;
    if (IsSender(sender, sampleRatePanel.Get()) && notification) {
        if (const auto* rate =
                dynamic_cast<const LHolder<double>*>(notification->parameter.Get())) {
            value.SetDouble(rate->Get());
        }
    }
    WriteParam(kSampleRateWriteOffset, value);
    return 1;
}

// The value written is the combo box's row index, not a clock type; clockTypes is not consulted.
int LDriverStandardPropertiesPanel::OnClockSourceSelected(const RCPtr<LNotificationDistributor>&,
                                                          const RCPtr<LNotification>&)
{
    if (clockComboBox) {
        Variant value;
        value.SetInt32(clockComboBox->GetSelectedIndex());
        WriteParam(kClockSourceWriteOffset, value);
    }
    return 1;
}

// The callbacks see notifications only once the panel is created; anything they leave unhandled
// goes to the base.
int LDriverStandardPropertiesPanel::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                                   const RCPtr<LNotification>& notification)
{
    const int handled = NotificationForwarder(IsCreated(), sender, notification, handler);
    return handled != 0 ? handled : LPanel::OnNotification(sender, notification);
}

// Drops the callback registered for that source and id before the base unregisters.
ORVRESULT LDriverStandardPropertiesPanel::Unregister(const RCPtr<LNotificationDistributor>& source,
                                                     const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
