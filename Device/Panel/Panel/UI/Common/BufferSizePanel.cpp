/*
 * Keeps a BufferSizeList and a current index, and mirrors that index on whichever parts the list's
 * mode shows: combo box rows for doubling, and the slider, buttons and value label for linear.
 * Device input arrives through SetBufferSizeRange and SetBufferSize, which reshape or move the
 * display inside ShowWithoutSending, so nothing is sent back. User input arrives through the three
 * notification callbacks, which normalise the index through SelectBufferSizeIndex and send the
 * size only while sendingEnabled is set. Initialize must run first: it finds the parts, registers
 * the callbacks and shows the one-entry list of size 0, after which sending is on.
 */
#include "UI/Common/BufferSizePanel.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "ControlBase/ValueParam.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/Label.h"
#include "Controls/Slider.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/WrapperStringable.h"
#include "UI/Common/PanelParts.h"
#include "Utilities/Storage/Variant.h"

namespace Orv {

namespace {

// Names Initialize as the site reported for a missing part or a refused registration.
constexpr const char* kInitialize = "Orv::LBufferSizePanel::Initialize";
// Passed to SetRepeatTiming for both buttons, interval first and then delay.
constexpr double kRepeatInterval = 0.25;  // seconds
constexpr double kRepeatDelay = 0.3;      // seconds
constexpr int32_t kLinearScale = 0;

using Part = PanelPart;

// Skin names of the parts, in the order FindParts looks them up.
constexpr Part kCombo{u"comboBoxBuffer", 41};
constexpr Part kValueLabel{u"labelValue", 44};
constexpr Part kBufferSizeLabel{u"labelBufferSize", 47};
constexpr Part kPowerOfTwoLabel{u"labelBufferSizePow2", 50};
constexpr Part kIncrement{u"buttonInc", 53};
constexpr Part kDecrement{u"buttonDec", 58};
constexpr Part kSlider{u"slider", 63};

// Sites handed to ThrowFailedResult when the matching registration is refused.
constexpr int kSelectionRegistrationLine = 67;
constexpr int kIncrementRegistrationLine = 68;
constexpr int kDecrementRegistrationLine = 69;
constexpr int kSliderRegistrationLine = 70;

// Looks up a part, naming this class and Initialize as the site for a missing one.
template <class T>
RCPtr<T> RequirePart(const LControl& panel, const Part& part)
{
    return RequirePanelPart<T>(panel, part, "LBufferSizePanel", kInitialize, ORV_THIS_FILE);
}

// Clears repeating so the button starts idle, then sets it to repeat at the panel's timing while
// held.
void SetUpRepeat(LButton& button)
{
    button.autoRepeat = true;
    button.repeating = false;
    button.SetRepeatTiming(kRepeatInterval, kRepeatDelay);
}

// Tolerates null because a FindParts that stopped early leaves the later parts null.
void Show(LControl* control, bool shown)
{
    if (control != nullptr) {
        control->SetVisible(shown);
    }
}

// The text for a size, used both for the combo box rows and for the value label.
WideString SizeText(uint32_t size)
{
    return FormatFixedPoint(size, 0);
}

}  // namespace

LBufferSizePanel::LBufferSizePanel(const RCPtr<LControl>& parent, const WideString& name)
    : LPanel(parent, name)
{
}

LBufferSizePanel::~LBufferSizePanel()
{
    handler = nullptr;
    comboBox = nullptr;
    slider = nullptr;
    incrementButton = nullptr;
    decrementButton = nullptr;
    valueLabel = nullptr;
    powerOfTwoLabel = nullptr;
    bufferSizeLabel = nullptr;
}

// A missing part stops FindParts and skips RegisterHandlers, leaving the base's result in place. A
// refused registration throws out of Initialize. Either way, if no exception escapes, the list is
// reset afterwards.
ORVRESULT LBufferSizePanel::Initialize()
{
    ORVRESULT result = LPanel::Initialize();
    if (result >= 0) {
        handler = RCPtr<LNotificationHandler<LBufferSizePanel>>(
            new LNotificationHandler<LBufferSizePanel>(this));
        if (handler) {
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
    // Resets to the default list (minimum and maximum 0, doubling), so Count is 1 and the only
    // entry is size 0. Sending is off while that single row is written, and ShowWithoutSending
    // turns it back on.
    list = BufferSizeList{};
    sendingEnabled = false;
    RebuildBufferSizeList(1);
    ShowWithoutSending(0);
    return result;
}

// Each button is set up right after it is found, so a found button always repeats even when a
// later part is missing.
void LBufferSizePanel::FindParts()
{
    comboBox = RequirePart<LComboBox>(*this, kCombo);
    valueLabel = RequirePart<LLabel>(*this, kValueLabel);
    bufferSizeLabel = RequirePart<LLabel>(*this, kBufferSizeLabel);
    powerOfTwoLabel = RequirePart<LLabel>(*this, kPowerOfTwoLabel);
    incrementButton = RequirePart<LButton>(*this, kIncrement);
    SetUpRepeat(*incrementButton);
    decrementButton = RequirePart<LButton>(*this, kDecrement);
    SetUpRepeat(*decrementButton);
    slider = RequirePart<LSlider>(*this, kSlider);
    // A value set while the user drags waits for the drag's end, and is reported then even when
    // it equals the slider's, so that the size the user let go at is the one sent.
    slider->applyPendingAtDragEnd = true;
    slider->reportAtDragEnd = true;
    slider->SetSquareLawResponse(true);
}

// Both buttons share one callback, which tells them apart by sender.
void LBufferSizePanel::RegisterHandlers()
{
    struct Registration
    {
        int (LBufferSizePanel::*callback)(const RCPtr<LNotificationDistributor>&,
                                          const RCPtr<LNotification>&);
        LControl* source;
        const char16_t* id;
        int line;
    };
    const Registration registrations[] = {
        {&LBufferSizePanel::OnBufferSizeSelected, comboBox.Get(), u"NID_SELECTION_CHANGE",
         kSelectionRegistrationLine},
        {&LBufferSizePanel::OnBufferSizeButtonRepeat, incrementButton.Get(),
         u"NID_BUTTON_AUTOREPEAT", kIncrementRegistrationLine},
        {&LBufferSizePanel::OnBufferSizeButtonRepeat, decrementButton.Get(),
         u"NID_BUTTON_AUTOREPEAT", kDecrementRegistrationLine},
        {&LBufferSizePanel::OnBufferSizeSliderChanged, slider.Get(), u"NID_VALUE_CHANGE",
         kSliderRegistrationLine},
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

// Makes the visible parts match the mode of the list in force once the panel exists.
ORVRESULT LBufferSizePanel::OnCreated()
{
    ApplyVisibility();
    return S_OK;
}

// Doubling shows the combo box and labelBufferSize. Linear shows the slider, both buttons, the
// value label and labelBufferSizePow2.
void LBufferSizePanel::ApplyVisibility()
{
    const bool linear = list.linear;
    Show(comboBox.Get(), !linear);
    Show(slider.Get(), linear);
    Show(incrementButton.Get(), linear);
    Show(decrementButton.Get(), linear);
    Show(valueLabel.Get(), linear);
    Show(bufferSizeLabel.Get(), !linear);
    Show(powerOfTwoLabel.Get(), linear);
}

// Reads the size on show before the list changes, because after the change the same index names a
// different size.
ORVRESULT LBufferSizePanel::SetBufferSizeRange(const Variant& range)
{
    const uint32_t shown = BufferSizeFromIndex(currentIndex);
    uint32_t low = 0;
    uint32_t high = 0;
    int32_t step = 0;
    if (!BufferSizeList::ReadRange(range, low, high, step)) {
        return E_INVALIDARG;
    }
    // The same range needs no rebuild. Step -1 matches any doubling list, whose stored step is 0.
    if (low == list.minimum && high == list.maximum &&
        ((step == -1 && !list.linear) || step == list.step)) {
        return S_FALSE;
    }
    BufferSizeList accepted;
    if (!BufferSizeList::FromValues(low, high, step, accepted)) {
        return E_INVALIDARG;  // a list that never ends or cannot be shown
    }
    list = accepted;
    // Rows renamed under the combo box's selection make it select another row; that is no
    // user's choice, so nothing may be sent while the list is rebuilt either.
    sendingEnabled = false;
    RebuildBufferSizeList(list.Count());
    // Example: 256 is shown in a 64..1024 doubling list, and the new range is 100..1000 step 100.
    // IndexFromSize(256) is ceil(156/100) = 2, so entry 2, which is 300, is shown.
    ShowWithoutSending(IndexFromBufferSize(shown));
    return S_OK;
}

// Compares entries, not sizes. In a 100..1000 step 100 list showing 300, SetBufferSize(250) also
// maps to entry 2, so it returns S_FALSE.
ORVRESULT LBufferSizePanel::SetBufferSize(uint32_t size)
{
    const uint32_t index = IndexFromBufferSize(size);
    if (index == currentIndex) {
        return S_FALSE;
    }
    ShowWithoutSending(index);
    return S_OK;
}

// Sending is off while the parts change, so any selection or value notification raised meanwhile
// is not sent as a choice. It ends on in every case, which is how Initialize turns sending on.
void LBufferSizePanel::ShowWithoutSending(uint32_t index)
{
    sendingEnabled = false;
    currentIndex = list.Normalise(index);
    ShowBufferSizeIndex(currentIndex);
    sendingEnabled = true;
}

// ApplyVisibility comes first, because a new range may switch the mode. Only the current mode's
// part is rebuilt; the other part keeps its old contents, hidden. Linear example: count 10 gives a
// slider range of 0..9 with pageStep 0.1.
ORVRESULT LBufferSizePanel::RebuildBufferSizeList(uint32_t count)
{
    ApplyVisibility();
    if (!list.linear) {
        if (comboBox) {
            comboBox->SetItemCount(static_cast<int32_t>(count));
            for (uint32_t i = 0; i < count; ++i) {
                // The size each entry sends, clamped to the maximum like the size itself.
                comboBox->SetItem(static_cast<int32_t>(i),
                                  MakeStringTag(SizeText(BufferSizeFromIndex(i))));
            }
        }
    } else if (slider) {
        slider->pageStep = 1.0 / count;
        slider->SetValueRange(0.0, static_cast<double>(count) - 1.0, kLinearScale);
    }
    return S_OK;
}

// The slider gets the position for the index rather than the index itself. The combo box selection
// is left alone while the slider is being dragged.
ORVRESULT LBufferSizePanel::ShowBufferSizeIndex(uint32_t index)
{
    if (slider) {
        slider->SetValue(slider->PositionFromValue(static_cast<double>(index)));
    }
    if (valueLabel) {
        valueLabel->SetText(SizeText(BufferSizeFromIndex(index)));
    }
    if (comboBox && !(slider && slider->IsDragging())) {
        comboBox->SetSelectedIndex(static_cast<int32_t>(index));
    }
    return S_OK;
}

ORVRESULT LBufferSizePanel::SelectBufferSizeIndex(uint32_t index)
{
    // The entry in force, not the index asked for: an index past the end would select a row of
    // a stale drop-down list, and that selection would be sent as a choice.
    currentIndex = list.Normalise(index);
    ShowBufferSizeIndex(currentIndex);
    return S_OK;
}

// The size travels as int32_t in an LHolder, sent from this panel's own distributor to whoever
// registered for it.
ORVRESULT LBufferSizePanel::SendBufferSizeChange(uint32_t size)
{
    return SendNotification(CreateNotification(
        u"NID_BUFFER_SIZE_CHANGE",
        RCPtr<LRefCountedObject>(new LHolder<int32_t>(static_cast<int32_t>(size)))));
}

// Sends the entry's size, not the row index. SizeFromIndex clamps an index past the end to the
// maximum, just as Normalise does, so the size sent matches the entry shown.
int LBufferSizePanel::OnBufferSizeSelected(const RCPtr<LNotificationDistributor>& sender,
                                           const RCPtr<LNotification>&)
{
    if (!IsSender(sender, comboBox.Get())) {
        return 1;
    }
    const int32_t selected = comboBox->GetSelectedIndex();
    if (selected < 0) {
        return 1;  // the combo box announces only rows; a clear is no choice
    }
    const uint32_t index = static_cast<uint32_t>(selected);
    SelectBufferSizeIndex(index);
    if (sendingEnabled) {
        SendBufferSizeChange(BufferSizeFromIndex(index));
    }
    return 1;
}

// The buttons act only in linear mode. An increment past the last entry is normalised back to the
// last entry, and the decrement stops at 0 instead of wrapping. Nothing is sent here.
int LBufferSizePanel::OnBufferSizeButtonRepeat(const RCPtr<LNotificationDistributor>& sender,
                                               const RCPtr<LNotification>&)
{
    if (!list.linear) {
        return 1;
    }
    if (IsSender(sender, incrementButton.Get())) {
        SelectBufferSizeIndex(currentIndex + 1);
    } else if (IsSender(sender, decrementButton.Get()) && currentIndex != 0) {
        SelectBufferSizeIndex(currentIndex - 1);
    }
    return 1;
}

int LBufferSizePanel::OnBufferSizeSliderChanged(const RCPtr<LNotificationDistributor>& sender,
                                                const RCPtr<LNotification>& notification)
{
    if (!IsSender(sender, slider.Get()) || !notification) {
        return 1;
    }
    const auto* value = dynamic_cast<const LValueParam*>(notification->parameter.Get());
    if (value == nullptr) {
        return 1;
    }
    // Half away from zero; the slider's range starts at 0, anything below is the first entry.
    const double rounded = std::round(value->value);
    // NaN fails both tests and gives 0. Values at or above 4294967295 give UINT32_MAX, which
    // Normalise turns into the last entry. Example: 2.5 rounds to 3.
    const uint32_t index = rounded > 0.0 && rounded < 4294967295.0
                               ? static_cast<uint32_t>(rounded)
                               : (rounded > 0.0 ? UINT32_MAX : 0u);
    SelectBufferSizeIndex(index);
    // While the slider is dragged, only the display follows. The size is sent once the drag ends,
    // because reportAtDragEnd makes the slider report at that point.
    if (!slider->IsDragging() && sendingEnabled) {
        SendBufferSizeChange(BufferSizeFromIndex(index));
    }
    return 1;
}

// The callbacks see notifications only once the panel is created; anything they leave unhandled
// goes to the base.
int LBufferSizePanel::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification)
{
    const int handled = NotificationForwarder(IsCreated(), sender, notification, handler);
    return handled != 0 ? handled : LPanel::OnNotification(sender, notification);
}

// Drops this panel's callback for that source and id before the base unregisters.
ORVRESULT LBufferSizePanel::Unregister(const RCPtr<LNotificationDistributor>& source,
                                       const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
