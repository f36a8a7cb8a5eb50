/*
 * Runs the sample-rate chooser. Initialize finds the combo box and the eight rate buttons by name
 * and registers their handlers; the owner then drives the panel through SetAvailableRates,
 * SetSampleRate and SetExternalClock. The stored rates, selectedIndex and currentRate are shared
 * by those setters and by the two handlers, which turn a user's choice into
 * NID_SAMPLE_RATE_CHANGE. While the panel changes the combo box itself, the updating flag, held
 * through UpdatingScope, keeps those changes from being reported as choices. A listed rate equal
 * to a fixed button rate whose button the skin lacks brings up a message box.
 */
#include "UI/Common/SampleRatePanel.h"

#include <stdexcept>

#include "Application/FrameworkApp.h"
#include "Application/FrameworkGlobals.h"
#include "Controls/Button.h"
#include "Controls/ComboBox.h"
#include "Controls/ListBox.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/WrapperStringable.h"
#include "UI/Common/PanelParts.h"
#include "UI/Common/PanelTexts.h"

namespace Orv {

namespace {

// Sites recorded in the errors FindParts throws for a refused registration; each button's site
// steps on from the first, so the button at index 2 reports 45 + 2 * 7 = 59.
constexpr int kComboRegistrationLine = 38;
constexpr int kFirstButtonRegistrationLine = 45;
constexpr int kButtonRegistrationLineStep = 7;
constexpr uint32_t kIconError = 0x10;  // MB_ICONERROR

// Same order as kButtonRates, so index b pairs a button's part name with its fixed rate.
const char16_t* const kButtonNames[LSampleRatePanel::kRateButtonCount] = {
    u"button8000",  u"button22050", u"button44100",  u"button48000",
    u"button88200", u"button96000", u"button176400", u"button192000",
};

// The texts of the warning, with the English the product ships for a table without them.
constexpr const char16_t* kWarningTitle[2] = {u"SAMPLE_RATE_NOT_SUPPORTED_TITLE",
                                              u"Sample Rate Not Supported"};
constexpr const char16_t* kWarningFirst[2] = {u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1",
                                              u"The sample rate"};
constexpr const char16_t* kWarningSecond[2] = {
    u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2",
    u"Hz is not supported by the device at its current clock source."};

// One formatting of a rate, shared by the list entries and the combo box's text, so the shown text
// matches a list entry.
WideString RateText(double rate)
{
    return FormatDouble(rate, 0);
}

// Unlike RequirePanelPart, a missing part or one of another class yields null instead of throwing,
// which makes every part of this panel optional.
template <class T>
RCPtr<T> FindPart(const LControl& panel, const char16_t* name)
{
    return RCPtr<T>(dynamic_cast<T*>(panel.FindChild(WideString(name)).Get()));
}

// Clears the updating flag however the combo box's update ends.
class UpdatingScope
{
public:
    explicit UpdatingScope(bool& flag) : flag(flag) { flag = true; }
    ~UpdatingScope() { flag = false; }
    UpdatingScope(const UpdatingScope&) = delete;
    UpdatingScope& operator=(const UpdatingScope&) = delete;

private:
    bool& flag;
};

}  // namespace

// Hz, index for index with kButtonNames, so rateButtons[b] and kButtonRates[b] belong together.
const double LSampleRatePanel::kButtonRates[kRateButtonCount] = {
    8000.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0,
};

LSampleRatePanel::LSampleRatePanel(const RCPtr<LControl>& parent, const WideString& name)
    : LPanel(parent, name)
{
}

LSampleRatePanel::~LSampleRatePanel()
{
    handler = nullptr;
    comboBox = nullptr;
    for (RCPtr<LButton>& button : rateButtons) {
        button = nullptr;
    }
}

// A failure of the base is returned at once; after that the base's non-negative result is returned
// even when FindParts stopped early, leaving the later parts null.
ORVRESULT LSampleRatePanel::Initialize()
{
    const ORVRESULT result = LPanel::Initialize();
    if (result < 0) {
        return result;
    }
    handler = RCPtr<LNotificationHandler<LSampleRatePanel>>(
        new LNotificationHandler<LSampleRatePanel>(this));
    if (!handler) {
        return result;
    }
    try {
        FindParts();
    } catch (const Exception<std::runtime_error>&) {
        return result;  // a runtime error ends the lookups; a refused registration goes on up
    }
    return S_OK;
}

// The combo box is registered first, then each button in index order; a throw leaves every later
// button slot null and unregistered.
void LSampleRatePanel::FindParts()
{
    comboBox = FindPart<LComboBox>(*this, u"comboBoxSampleRate");
    if (comboBox) {
        const ORVRESULT added = handler->AddHandler(&LSampleRatePanel::OnComboSelectionChange,
                                                    RCPtr<LNotificationDistributor>(comboBox.Get()),
                                                    u"NID_SELECTION_CHANGE");
        if (added < 0) {
            ThrowFailedResult(added, ThrowSite{"Orv::LSampleRatePanel::Initialize", ORV_THIS_FILE,
                                               kComboRegistrationLine});
        }
    }
    for (uint32_t index = 0; index < kRateButtonCount; ++index) {
        rateButtons[index] = FindPart<LButton>(*this, kButtonNames[index]);
        if (!rateButtons[index]) {
            continue;
        }
        rateButtons[index]->SetRadio(true);
        const ORVRESULT added = handler->AddHandler(
            &LSampleRatePanel::OnRateButtonClick,
            RCPtr<LNotificationDistributor>(rateButtons[index].Get()), u"NID_LEFT_CLICK");
        if (added < 0) {
            const int line = kFirstButtonRegistrationLine +
                             kButtonRegistrationLineStep * static_cast<int>(index);
            ThrowFailedResult(added,
                              ThrowSite{"Orv::LSampleRatePanel::Initialize", ORV_THIS_FILE, line});
        }
    }
}

// True as soon as any slot holds a part; this depends only on what FindParts found, so the answer
// is fixed after Initialize.
bool LSampleRatePanel::HasRateButtons() const
{
    for (const RCPtr<LButton>& button : rateButtons) {
        if (button) {
            return true;
        }
    }
    return false;
}

ORVRESULT LSampleRatePanel::SetAvailableRates(const IArray<double>& newRates, uint32_t index,
                                              bool enabled)
{
    const uint32_t count = newRates.GetCount();
    // Validation comes before any state change, so a refused call leaves the rates, the selection
    // and the controls as they were.
    if (count == 0 || index >= count) {
        return E_INVALIDARG;
    }
    // A panel with neither kind of part stores nothing: E_NOTIMPL is returned before the rates are
    // copied.
    if (!comboBox && !HasRateButtons()) {
        return E_NOTIMPL;
    }
    // The list counts as changed when its length or any entry differs; for example, [44100, 48000]
    // against the stored [44100, 96000] stops the loop at i = 1 with listChanged true.
    bool listChanged = count != rates.GetCount();
    for (uint32_t i = 0; i < count && !listChanged; ++i) {
        listChanged = newRates.GetAt(i) != rates.GetAt(i);
    }
    rates.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        rates.GetAt(i) = newRates.GetAt(i);
    }
    // A rebuilt list forces the selection to be shown again even at the same index, because the
    // combo box's items were replaced.
    const bool selectionChanged = static_cast<int32_t>(index) != selectedIndex || listChanged;
    selectedIndex = static_cast<int32_t>(index);
    // With the internal clock the selected entry is the current rate; with the external clock a
    // rate already given by SetSampleRate is kept, unless none has been given yet (0.0).
    if (!externalClock || currentRate == 0.0) {
        currentRate = rates.GetAt(index);
    }
    if (comboBox) {
        if (listChanged) {
            // The selection is reset to -1 and the old items are removed only when the combo box
            // has a list box; the item count and the texts are set either way.
            if (const RCPtr<LListBox> list = comboBox->FindListBox()) {
                comboBox->SetSelectedIndex(-1);
                list->RemoveAllItems();
            }
            comboBox->SetItemCount(static_cast<int32_t>(count));
            for (uint32_t i = 0; i < count; ++i) {
                comboBox->SetItem(static_cast<int32_t>(i), MakeStringTag(RateText(rates.GetAt(i))));
            }
        }
        // The text shown is currentRate, which with the external clock can differ from the
        // selected entry, for example entry 48000 selected while 44100 is shown.
        if (selectionChanged) {
            const UpdatingScope scope(updating);
            comboBox->SetSelectedIndex(selectedIndex);
            comboBox->SetText(RateText(currentRate));
        }
        comboBox->SetEnabled(enabled);
    }
    // A disabled panel locks its buttons: only the selected rate's button stays enabled.
    if (HasRateButtons()) {
        UpdateRateButtons(!enabled);
    }
    // The enabled state has been applied in both cases, even when nothing else changed.
    return listChanged || selectionChanged ? S_OK : S_FALSE;
}

// Every button starts disabled, and each listed rate then enables the button with the same fixed
// rate, so a button whose rate is not listed stays disabled. The comparison is exact on doubles,
// so a listed 44100.5 matches no button and is passed over without a warning.
void LSampleRatePanel::UpdateRateButtons(bool lock)
{
    for (const RCPtr<LButton>& button : rateButtons) {
        if (button) {
            button->SetEnabled(false);
        }
    }
    for (uint32_t i = 0; i < rates.GetCount(); ++i) {
        const double rate = rates.GetAt(i);
        for (uint32_t b = 0; b < kRateButtonCount; ++b) {
            if (rate != kButtonRates[b]) {
                continue;
            }
            const RCPtr<LButton>& button = rateButtons[b];
            if (!button) {
                // The warning comes again on every update that lists this rate, since each
                // SetAvailableRates call runs this loop again.
                WarnRateNotSupported(rate);
                break;
            }
            const bool selected = static_cast<int32_t>(i) == selectedIndex;
            if (!lock || selected) {
                button->SetEnabled(true);
            }
            if (selected) {
                // Focus follows the check only while focus is on the panel or inside it, so an
                // update never pulls focus from another control.
                button->SetChecked(true);
                if (HasFocus() || ContainsFocus()) {
                    button->SetFocus(true);
                }
            }
            break;
        }
    }
}

// Without a framework application nothing is shown. The message is the first segment, the rate and
// the second segment joined by single spaces, each segment falling back to its English text.
void LSampleRatePanel::WarnRateNotSupported(double rate)
{
    LFrameworkApp* application = GetFrameworkApp();
    if (application == nullptr) {
        return;
    }
    WideString text = FindPanelText(*this, kWarningFirst[0], kWarningFirst[1]);
    text += u" ";
    text += FormatDouble(rate, -1);
    text += u" ";
    text += FindPanelText(*this, kWarningSecond[0], kWarningSecond[1]);
    application->ShowMessageBox(text, FindPanelText(*this, kWarningTitle[0], kWarningTitle[1]),
                                kIconError);
}

// The rate is stored even when E_NOTIMPL follows. The combo box text changes only with the
// external clock and a non-empty list; with the internal clock the next SetAvailableRates replaces
// the stored rate with the selected entry.
ORVRESULT LSampleRatePanel::SetSampleRate(double rate)
{
    currentRate = rate;
    if (!comboBox && !HasRateButtons()) {
        return E_NOTIMPL;
    }
    if (externalClock && rates.GetCount() != 0 && comboBox) {
        ShowRateText(rate);
    }
    return S_OK;
}

// A panel with rate buttons never enters external mode, whatever is passed. Whenever the result is
// internal mode and the selection is valid, currentRate goes back to the selected entry, dropping
// any rate given through SetSampleRate.
void LSampleRatePanel::SetExternalClock(bool external)
{
    externalClock = external && !HasRateButtons();
    if (!externalClock && selectedIndex >= 0 &&
        static_cast<uint32_t>(selectedIndex) < rates.GetCount()) {
        currentRate = rates.GetAt(static_cast<uint32_t>(selectedIndex));
        if (comboBox) {
            ShowRateText(currentRate);
        }
    }
}

// The combo box is used without a check, so callers test comboBox first.
void LSampleRatePanel::ShowRateText(double rate)
{
    const UpdatingScope scope(updating);
    comboBox->SetText(RateText(rate));
}

// The panel's own state is left unchanged; the display follows only when the owner feeds the new
// values back.
void LSampleRatePanel::SendRateChange(double rate)
{
    SendNotification(CreateNotification(u"NID_SAMPLE_RATE_CHANGE",
                                        RCPtr<LRefCountedObject>(new LHolder<double>(rate))));
}

// Selection changes made by the panel itself are ignored through updating, and the row is checked
// against the stored rates, so -1 (no selection) sends nothing.
int LSampleRatePanel::OnComboSelectionChange(const RCPtr<LNotificationDistributor>& sender,
                                             const RCPtr<LNotification>&)
{
    if (!IsSender(sender, comboBox.Get()) || updating) {
        return 1;
    }
    const int32_t row = comboBox->GetSelectedIndex();
    if (row >= 0 && static_cast<uint32_t>(row) < rates.GetCount()) {
        SendRateChange(rates.GetAt(static_cast<uint32_t>(row)));
    }
    return 1;
}

// The clicked button is matched by identity against the slots, and the rate sent is that button's
// fixed rate, not an entry of the stored list.
int LSampleRatePanel::OnRateButtonClick(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>&)
{
    for (uint32_t b = 0; b < kRateButtonCount; ++b) {
        if (IsSender(sender, rateButtons[b].Get())) {
            SendRateChange(kButtonRates[b]);
            break;
        }
    }
    return 1;
}

// The panel's own handler table is tried first; only a notification it leaves unhandled (0)
// reaches LPanel.
int LSampleRatePanel::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                     const RCPtr<LNotification>& notification)
{
    const int handled = NotificationForwarder(IsCreated(), sender, notification, handler);
    return handled != 0 ? handled : LPanel::OnNotification(sender, notification);
}

// The registration is dropped from the panel's own table as well as from the base's.
ORVRESULT LSampleRatePanel::Unregister(const RCPtr<LNotificationDistributor>& source,
                                       const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
