// The checked list: checked records behind the list box's entry slots, the check boxes of its
// rows in value or click mode, the checked count, and icons from the skin's fourth look.

#include "Controls/CheckedListBox.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>

#include "ControlBase/Look.h"
#include "Controls/Button.h"
#include "Controls/IndexedDataParam.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "Renderer/Text/MeasurementRendererSource.h"

namespace Orv {

namespace {

constexpr const char16_t* kValueChange = u"NID_VALUE_CHANGE";
constexpr const char16_t* kLeftClick = u"NID_LEFT_CLICK";
// The look whose images are the icons of a list with icons.
constexpr uint32_t kIconLook = 3;

LButton* AsButton(const RCPtr<LControl>& control)
{
    return dynamic_cast<LButton*>(control.Get());
}

}  // namespace

LCheckedListBox::LCheckedListBox(const RCPtr<LControl>& parent, const WideString& name)
    : LListBox(parent, name)
{
}

LCheckedListBox::~LCheckedListBox()
{
    handler = nullptr;
}

// --- The entry slots: the checked records

int32_t LCheckedListBox::GetItemCount() const
{
    return static_cast<int32_t>(checkedEntries.size());
}

ListBoxEntry& LCheckedListBox::GetEntry(int32_t index)
{
    return GetCheckedEntry(index);
}

CheckedListBoxEntry& LCheckedListBox::GetCheckedEntry(int32_t index)
{
    return checkedEntries[static_cast<size_t>(index)];
}

ORVRESULT LCheckedListBox::InsertEntry(int32_t index)
{
    if (index < 0 || index > GetItemCount()) {
        return E_INVALIDARG;
    }
    checkedEntries.insert(checkedEntries.begin() + index, CheckedListBoxEntry{});
    return S_OK;
}

ORVRESULT LCheckedListBox::RemoveEntry(int32_t index)
{
    if (index < 0 || index >= GetItemCount()) {
        return E_INVALIDARG;
    }
    // Every removal (RemoveItem, RemoveAllItems, a shorter count, a string table read again)
    // comes through here: a checked entry that leaves takes its count with it.
    if (checkedEntries[static_cast<size_t>(index)].checked && checkedCount > 0) {
        --checkedCount;
    }
    checkedEntries.erase(checkedEntries.begin() + index);
    return S_OK;
}

ORVRESULT LCheckedListBox::SwapItems(int32_t first, int32_t second)
{
    const int32_t count = GetItemCount();
    if (first < 0 || second < 0 || first >= count || second >= count) {
        return E_INVALIDARG;
    }
    if (first != second) {
        std::swap(checkedEntries[static_cast<size_t>(first)],
                  checkedEntries[static_cast<size_t>(second)]);
        NoteEntriesSwapped(first, second);
    }
    return S_OK;
}

ORVRESULT LCheckedListBox::SetItemCount(int32_t count)
{
    const ORVRESULT result = LListBox::SetItemCount(count);
    RecountChecked();
    return result;
}

void LCheckedListBox::RecountChecked()
{
    // Through the entry slot: a derived list (the tree view) keeps its own records.
    int32_t checked = 0;
    const int32_t count = GetItemCount();
    for (int32_t index = 0; index < count; ++index) {
        checked += GetCheckedEntry(index).checked ? 1 : 0;
    }
    checkedCount = checked;
}

// --- Checked flags and icons

void LCheckedListBox::SetItemChecked(int32_t index, bool checked)
{
    if (index < 0 || index >= GetItemCount()) {
        return;
    }
    CheckedListBoxEntry& entry = GetCheckedEntry(index);
    if (entry.checked == checked) {
        return;
    }
    entry.checked = checked;
    checkedCount = std::max(checkedCount + (checked ? 1 : -1), 0);
    int32_t row = -1;
    UpdateItemControl(index, row);
}

bool LCheckedListBox::IsItemChecked(int32_t index)
{
    return index >= 0 && index < GetItemCount() && GetCheckedEntry(index).checked;
}

ConstRCPtr<LBitmap> LCheckedListBox::GetItemIcon(int32_t index)
{
    if (index < 0 || index >= GetItemCount()) {
        return ConstRCPtr<LBitmap>();
    }
    const uint32_t iconCount = icons.GetCount();
    if (iconCount > 0) {
        return icons.GetData()[static_cast<uint32_t>(index) % iconCount];
    }
    return GetCheckedEntry(index).icon;
}

RCPtr<LCheckedListBoxItem> LCheckedListBox::GetRowControl(int32_t row)
{
    return DynamicRCPtrCast<LCheckedListBoxItem>(LListBox::GetRowControl(row));
}

// --- Modes

void LCheckedListBox::SetCheckBoxesLookFromRow(bool fromRow)
{
    checkBoxesLookFromRow = fromRow;
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        const RCPtr<LCheckedListBoxItem> control = GetRowControl(row);
        if (LButton* box = control ? AsButton(control->GetCheckBox()) : nullptr) {
            box->externalLook = fromRow;
        }
    }
}

void LCheckedListBox::SetCheckBoxSendsValue(bool sendsValue)
{
    if (sendsValue == checkBoxSendsValue) {
        return;
    }
    checkBoxSendsValue = sendsValue;
    const RCPtr<LControl> self = HoldSelf();
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        const RCPtr<LCheckedListBoxItem> control = GetRowControl(row);
        const RCPtr<LControl> box = control ? control->GetCheckBox() : RCPtr<LControl>();
        if (!box) {
            continue;
        }
        if (LButton* button = AsButton(box)) {
            button->SetAutoValueSet(sendsValue);
        }
        const RCPtr<LNotificationDistributor> source(box);
        Unregister(source, sendsValue ? kLeftClick : kValueChange);
        if (handler) {
            if (sendsValue) {
                handler->AddHandler(&LCheckedListBox::OnCheckBoxValueChange, source, kValueChange);
            } else {
                handler->AddHandler(&LCheckedListBox::OnCheckBoxClicked, source, kLeftClick);
            }
        }
    }
}

// --- Rows

void LCheckedListBox::PrepareRow(const RCPtr<LCheckedListBoxItem>& row)
{
    const RCPtr<LControl> box = row ? row->GetCheckBox() : RCPtr<LControl>();
    if (!box) {
        return;
    }
    if (LButton* button = AsButton(box)) {
        button->externalLook = checkBoxesLookFromRow;
        button->SetAutoValueSet(checkBoxSendsValue);
    }
    if (!handler) {
        return;
    }
    const RCPtr<LNotificationDistributor> source(box);
    const ORVRESULT added =
        checkBoxSendsValue
            ? handler->AddHandler(&LCheckedListBox::OnCheckBoxValueChange, source, kValueChange)
            : handler->AddHandler(&LCheckedListBox::OnCheckBoxClicked, source, kLeftClick);
    if (ORV_FAILED(added)) {
        ORV_THROW_FAILED_RESULT(added);
    }
}

ORVRESULT LCheckedListBox::CreateItemControl()
{
    const uint32_t before = GetRowCount();
    const ORVRESULT result = LListBox::CreateItemControl();
    const uint32_t after = GetRowCount();
    // A row the factory could not make leaves the pool as it was: the last row is an old one.
    if (after > before) {
        PrepareRow(GetRowControl(static_cast<int32_t>(after) - 1));
    }
    return result;
}

void LCheckedListBox::SetRowChecked(const RCPtr<LCheckedListBoxItem>& row, bool checked)
{
    const RCPtr<LControl> box = row->GetCheckBox();
    if (!box) {
        return;
    }
    const RCPtr<LNotificationDistributor> source(box);
    // Both the binding and the registration: a binding can outlive a check box that went with
    // its row at a re-skin, and a new box at the same address is not registered yet.
    NotificationRegistrationFlags flags = 0;
    if (checkBoxSendsValue && handler && handler->HasHandler(source, kValueChange) &&
        ORV_SUCCEEDED(
            source->GetClientFlags(RCPtr<LNotificationClient>(this), kValueChange, flags))) {
        // The value written here is the entry's own: it must not come back as a check change.
        CAutoNotificationDisabler<LCheckedListBox> silenced(handler, source, kValueChange);
        row->SetChecked(checked);
        return;
    }
    row->SetChecked(checked);
}

ORVRESULT LCheckedListBox::UpdateItemControl(int32_t index, int32_t& row)
{
    const ORVRESULT result = LListBox::UpdateItemControl(index, row);
    if (ORV_FAILED(result) || row < 0) {
        return result;
    }
    const RCPtr<LCheckedListBoxItem> control = GetRowControl(row);
    if (!control) {
        return result;
    }
    if (index >= 0 && index < GetItemCount()) {
        SetRowChecked(control, GetCheckedEntry(index).checked);
        control->SetIcon(GetItemIcon(index));
        control->SetCheckBoxVisible(true);
    } else {
        SetRowChecked(control, false);
        control->SetIcon(ConstRCPtr<LBitmap>());
        control->SetCheckBoxVisible(false);
    }
    return result;
}

// --- Check-box callbacks

void LCheckedListBox::TakeCheckedFromValue(int32_t index, double value)
{
    CheckedListBoxEntry& entry = GetCheckedEntry(index);
    const bool checked = value >= 0.5;
    // A value change that leaves the flag as it was (a check box set to the value it had, or
    // to another value on the same side of one half) does not move the count.
    if (entry.checked != checked) {
        entry.checked = checked;
        checkedCount = std::max(checkedCount + (checked ? 1 : -1), 0);
    }
}

int LCheckedListBox::OnCheckBox(const RCPtr<LNotificationDistributor>& sender,
                                const char16_t* announced)
{
    const RCPtr<LControl> box(dynamic_cast<LControl*>(sender.Get()));
    if (!box) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    const int32_t index = GetItemIndexOfRowControl(box->GetParent());
    if (index < 0) {
        return 1;
    }
    const double value = box->GetValuePosition();
    const RCPtr<LIndexedDataWithValueParam> param =
        LIndexedDataWithValueParam::Create(RCPtr<LRefCountedObject>(), index, value);
    if (param) {
        TakeCheckedFromValue(index, value);
    }
    SelectRange(index, index, true);
    if (param) {
        SendNotification(CreateNotification(announced, RCPtr<LRefCountedObject>(param)));
    }
    return 1;
}

int LCheckedListBox::OnCheckBoxValueChange(const RCPtr<LNotificationDistributor>& sender,
                                           const RCPtr<LNotification>&)
{
    return OnCheckBox(sender, u"NID_ITEM_CHECK_CHANGE");
}

int LCheckedListBox::OnCheckBoxClicked(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>&)
{
    return OnCheckBox(sender, u"NID_ITEM_CHECKBOX_CLICKED");
}

// --- Widths

ORVRESULT LCheckedListBox::ApplyTemplateItem(const RCPtr<LControl>& templateRow)
{
    const ORVRESULT result = LListBox::ApplyTemplateItem(templateRow);
    if (ORV_FAILED(result) || !templateRow) {
        return result;
    }
    const RCPtr<LControl> self = HoldSelf();
    int32_t inset = GetTextInset();
    // A row without text has no natural width: its text margins show only beside a text.
    const WideString sample(u"{WXyg|}");
    const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer();
    if (renderer && templateRow->GetFont()) {
        const WideString kept = templateRow->GetText();
        PointD natural{0, 0};
        templateRow->SetText(sample);
        templateRow->CalcNaturalSize(natural);
        templateRow->SetText(kept);
        const double margins =
            natural.x - renderer->MeasureText(sample, templateRow->GetFont()).width;
        if (margins > inset) {
            inset = static_cast<int32_t>(std::ceil(margins));
        }
    }
    // The check box stands before the text, inside the row.
    if (const RCPtr<LControl> box = templateRow->FindChild(u"checkBox")) {
        const RectD& area = box->GetRect();
        inset =
            std::max(inset, static_cast<int32_t>(std::ceil(area.x + area.width)) + GetTextInset());
    }
    rowTextInset = inset;
    return result;
}

int32_t LCheckedListBox::MeasureItemWidth(int32_t index)
{
    const int32_t width = LListBox::MeasureItemWidth(index);
    if (width <= 0 || rowTextInset < 0) {
        return width;
    }
    return width - GetTextInset() + rowTextInset;
}

// --- Initialisation

void LCheckedListBox::TakeIconsFromLook(uint32_t lookIndex)
{
    const RCPtr<LLook>& look = GetLooks().GetData()[lookIndex];
    auto take = [this](const ConstRCPtr<LVisualPart>& part) {
        if (part && part->GetBitmap()) {
            icons.InsertItem(icons.GetCount(), ConstRCPtr<LBitmap>(part->GetBitmap()));
        }
    };
    take(look->GetClientPart());
    for (int32_t part = 0; part < look->GetNonClientPartCount(); ++part) {
        take(look->GetNonClientPart(part));
    }
}

ORVRESULT LCheckedListBox::Initialize()
{
    const ORVRESULT result = LListBox::Initialize();
    const RCPtr<LControl> self = HoldSelf();
    handler = RCPtr<LNotificationHandler<LCheckedListBox>>(
        new LNotificationHandler<LCheckedListBox>(this));
    // The list box made its first rows already (for its size and its string table's entries),
    // before this level could hear their check boxes.
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        PrepareRow(GetRowControl(row));
    }
    // Only the class itself: the popup menu and the tree view use their looks for other things.
    if (typeid(*this) == typeid(LCheckedListBox)) {
        const RCPtrArray<LLook>& looks = GetLooks();
        if (looks.GetCount() > kIconLook && looks.GetData()[kIconLook]) {
            TakeIconsFromLook(kIconLook);
            SetCheckBoxesLookFromRow(true);
        }
    }
    RefreshRows(GetTopItem());
    return result;
}

int LCheckedListBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                    const RCPtr<LNotification>& notification)
{
    return NotificationForwarder(IsCreated(), sender, notification, handler, GetListBoxHandler(),
                                 GetScrollViewHandler(), GetNotificationHandler());
}

ORVRESULT LCheckedListBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                                      const char16_t* idText)
{
    return UnregisterForwarder(*this, source, idText, handler, GetListBoxHandler(),
                               GetScrollViewHandler(), GetNotificationHandler());
}

}  // namespace Orv
