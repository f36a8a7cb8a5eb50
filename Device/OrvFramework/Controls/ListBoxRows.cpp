// The list box's rows: the pool of row controls, binding entries to them, the metrics taken from
// the row template and the entry texts, and vertical scrolling as a top entry.

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/ControlFactory.h"
#include "ControlBase/ControlHost.h"
#include "ControlBase/LayoutDescriptor.h"
#include "ControlBase/RootWindow.h"
#include "Controls/ListBox.h"
#include "Controls/ListBoxItem.h"
#include "ObjectBase/WideChar.h"
#include "Renderer/Text/MeasurementRendererSource.h"

namespace Orv {

namespace {

// Prefix of the rows the list makes from the template, numbered from 1 in the order they are made
// ("ItemControl1", "ItemControl2", ...). SyncRows finds them again by this name after the child
// list changes.
constexpr const char16_t* kTemplateRowName = u"ItemControl";
// Prefix of rows that the skin declares itself; SyncRows and AttachChild treat only the numbers 1
// to predefinedRowCount as rows.
constexpr const char16_t* kPredefinedRowName = u"item";
// Descriptor name that AttachChild keeps as the row template instead of attaching a child.
constexpr const char16_t* kTemplateItemName = u"templateItem";
// Value of textOverflowXType under which the list widens to its widest entry text and keeps its
// current width as its minimum.
constexpr int32_t kExpandText = 1;

// The number n of a name "<prefix><n>" written exactly so (no sign, no leading zero), else 0.
int32_t NumberAfter(const WideString& name, const char16_t* prefix)
{
    const WideString start(prefix);
    // The name must be longer than the prefix and start with it, so "item" alone and names of
    // other controls give 0.
    if (name.GetLength() <= start.GetLength() || name.Left(start.GetLength()) != start) {
        return 0;
    }
    // _wtoi stops at the first non-digit. Formatting the number back and comparing it with the
    // name therefore rejects "item2x" and "item02": "item12" gives 12, while "item007" reads 7 but
    // formats to "item7" and gives 0.
    const int number = _wtoi(name.GetText() + start.GetLength());
    // Requiring number <= 0 to fail rules out "item0" and negative names such as "item-1", which
    // would format back equal.
    if (number <= 0 || WideString::Format(u"%s%d", prefix, number) != name) {
        return 0;
    }
    return number;
}

// Rounds half away from zero into int32 and saturates: 17.5 gives 18, -2.5 gives -3, NaN gives 0,
// and out-of-range values give INT32_MIN or INT32_MAX.
int32_t Rounded(double value)
{
    const double rounded = RoundHalfAwayFromZero(value);
    // The negated comparison is also true for NaN, which the self-inequality test then tells apart
    // from a very negative value.
    if (!(rounded > INT32_MIN)) {
        return rounded != rounded ? 0 : INT32_MIN;
    }
    return rounded >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(rounded);
}

}  // namespace

// --- Row bookkeeping

void LListBox::SyncRows()
{
    ChildControlList& children = GetChildren();
    // Every pool accessor calls this first. The pool is rebuilt only when the child list's change
    // count has moved, so the cached positions stay valid between changes.
    if (children.GetChangeCount() == rowsTakenAt) {
        return;
    }
    // Rows leave the child list with it (a closed row, every child at a re-skin) and come back
    // under their names: the pool is what the list holds now, in row-number order.
    struct Found
    {
        int32_t number;
        uint32_t position;
    };
    std::vector<Found> found;
    for (uint32_t position = 0; position < children.GetCount(); ++position) {
        // Positions are insertion-order indices into the child list; rows stores them and
        // GetRowControl reads them back with InsertionAt.
        LControl& child = children.InsertionAt(position);
        if (dynamic_cast<LListBoxItem*>(&child) == nullptr) {
            continue;
        }
        // A template-row name is tried first. Any other name counts as a skin-declared row only
        // within predefinedRowCount.
        int32_t number = NumberAfter(child.GetName(), kTemplateRowName);
        if (number == 0) {
            number = NumberAfter(child.GetName(), kPredefinedRowName);
            if (number > predefinedRowCount) {
                number = 0;
            }
        }
        if (number > 0) {
            found.push_back(Found{number, position});
        }
    }
    // stable_sort keeps insertion order among equal numbers. A skin row "item1" and a template row
    // "ItemControl1" both number 1 and are both kept, the earlier child first.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.number < b.number; });
    rows.clear();
    for (const Found& row : found) {
        rows.push_back(row.position);
    }
    // Recording the change count makes later calls return at once until the children change again.
    rowsTakenAt = children.GetChangeCount();
}

// Counts row controls in the pool, not entries.
uint32_t LListBox::GetRowCount()
{
    SyncRows();
    return static_cast<uint32_t>(rows.size());
}

RCPtr<LListBoxItem> LListBox::GetRowControl(int32_t row)
{
    SyncRows();
    // Any out-of-range row gives a null pointer, including the -1 that GetRowOfItem returns for
    // entries without a row; callers test the pointer.
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        return RCPtr<LListBoxItem>();
    }
    const uint32_t position = rows[static_cast<size_t>(row)];
    // A stored position past the current child count also gives null rather than reading a wrong
    // child.
    if (position >= GetChildren().GetCount()) {
        return RCPtr<LListBoxItem>();
    }
    return RCPtr<LListBoxItem>(dynamic_cast<LListBoxItem*>(&GetChildren().InsertionAt(position)));
}

// Maps a row to the entry it shows. With nothing hidden this is topItem + row, so top 10 and row 3
// give entry 13. The result may lie past the last entry, and callers compare it with GetItemCount.
int32_t LListBox::EntryOfRow(int32_t row)
{
    if (hiddenCount == 0) {
        return topItem + row;
    }
    const int32_t count = GetItemCount();
    // A top entry past the end gets the plain offset, as no shown entries follow it.
    if (topItem >= count) {
        return topItem + row;
    }
    const ShownEntryIndex& index = GetShownIndex();
    // The sum is taken in 64 bits and clamped before NthShown. With entries 0..5, entry 2 hidden
    // and top 1: ShownBefore(1) is 1, so row 2 wants shown entry 3, which is entry 4.
    const int64_t wanted = int64_t{index.ShownBefore(topItem)} + row;
    const int32_t entry =
        index.NthShown(static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
    if (entry < count) {
        return entry;
    }
    // Past the entries the rows count on as if every further entry were shown.
    const int64_t past = int64_t{count} + wanted - index.ShownBefore(count);
    return static_cast<int32_t>(std::min<int64_t>(past, INT32_MAX));
}

// The inverse of EntryOfRow. It gives the row showing the entry, or -1 when the entry is above the
// top, hidden, or below the last row.
int32_t LListBox::GetRowOfItem(int32_t index)
{
    if (index < topItem || IsItemHidden(index)) {
        return -1;
    }
    const int32_t rowCount = static_cast<int32_t>(GetRowCount());
    int64_t shown = int64_t{index} - topItem;
    if (hiddenCount != 0) {
        // Entries past the end count as shown.
        const int32_t count = GetItemCount();
        // Counts the shown entries from the top up to the index. The max term adds the indices
        // past the end, counted from the later of the top and the entry count.
        shown = int64_t{ShownBefore(index)} - ShownBefore(topItem) +
                std::max<int64_t>(int64_t{index} - std::max(topItem, count), 0);
    }
    return shown >= rowCount ? -1 : static_cast<int32_t>(shown);
}

int32_t LListBox::GetItemIndexOfRowControl(const RCPtr<LControl>& row)
{
    if (!row) {
        return -1;
    }
    SyncRows();
    // The control's insertion position is matched against the pool; any control that is not a
    // pooled row gives -1.
    const int32_t position = IndexOfChild(row, ChildControlList::kInsertionOrder);
    if (position < 0) {
        return -1;
    }
    for (int32_t index = static_cast<int32_t>(rows.size()) - 1; index >= 0; --index) {
        if (rows[static_cast<size_t>(index)] == static_cast<uint32_t>(position)) {
            const int32_t entry = EntryOfRow(index);
            // A row that shows no entry because it lies past the end gives -1.
            return entry < GetItemCount() ? entry : -1;
        }
    }
    return -1;
}

int32_t LListBox::HitTestItem(const PointD& point)
{
    const RectD client = GetClientRect(-1);
    // The point is in the list's coordinates; anything outside the client rectangle hits no entry.
    if (point.x < client.x || point.y < client.y || point.x >= client.x + client.width ||
        point.y >= client.y + client.height) {
        return -1;
    }
    const PointD& offset = GetScrollOffset();
    // Row rectangles lie in content coordinates, so the client origin is removed and the scroll
    // offset added.
    const PointD content{point.x - client.x + offset.x, point.y - client.y + offset.y};
    // Rows are tested from the last one, so where rows overlap the later row wins.
    for (int32_t row = static_cast<int32_t>(GetRowCount()) - 1; row >= 0; --row) {
        const RCPtr<LListBoxItem> control = GetRowControl(row);
        if (!control) {
            continue;
        }
        const RectD& box = control->GetRect();
        if (content.x >= box.x && content.x < box.x + box.width && content.y >= box.y &&
            content.y < box.y + box.height) {
            const int32_t entry = EntryOfRow(row);
            return entry < GetItemCount() ? entry : -1;
        }
    }
    return -1;
}

RectD LListBox::GetItemRect(int32_t index)
{
    if (index < 0 || index >= GetItemCount()) {
        return RectD{0, 0, 0, 0};
    }
    // An entry without a row gives -1 here, GetRowControl(-1) is null, and the result is an empty
    // rectangle.
    const RCPtr<LListBoxItem> control = GetRowControl(GetRowOfItem(index));
    return control ? control->GetRect() : RectD{0, 0, 0, 0};
}

double LListBox::GetRowBottom(int32_t row)
{
    const RCPtr<LListBoxItem> control = GetRowControl(row);
    // A missing row gives bottom 0, so FillRows starts from the top of an empty pool.
    return control ? control->GetRect().y + control->GetRect().height : 0.0;
}

ORVRESULT LListBox::SetRowForcedHover(int32_t index, bool forced)
{
    const RCPtr<LListBoxItem> control = GetRowControl(GetRowOfItem(index));
    if (!control) {
        // Returns 1 when the entry has no row on screen.
        return 1;
    }
    control->SetForcedHover(forced);
    return S_OK;
}

ORVRESULT LListBox::SelectRowLook(int32_t index, uint32_t look)
{
    const RCPtr<LListBoxItem> control = GetRowControl(GetRowOfItem(index));
    // A look index beyond the row's look table is refused with 1.
    if (!control || look >= control->GetLooks().GetCount()) {
        return 1;
    }
    return control->SelectLook(look);
}

void LListBox::RefreshItem(int32_t index)
{
    if (const RCPtr<LListBoxItem> control = GetRowControl(GetRowOfItem(index))) {
        control->SetText(TextOf(GetEntryOrEmpty(index)));
        int32_t row = -1;
        UpdateItemControl(index, row);
    }
    // In drop-down mode the list's extent and height follow the entries, so a changed entry can
    // resize it.
    if (dropDownMode) {
        UpdateClientExtent();
        SetContentHeight(GetContentHeight());
    }
}

// Writes an entry's data into its row, or returns 1 with row -1 when the entry has no row. An
// index past the last entry clears the row and disables it, so rows below the entries stay blank.
ORVRESULT LListBox::UpdateItemControl(int32_t index, int32_t& row)
{
    row = -1;
    const int32_t rowIndex = GetRowOfItem(index);
    const RCPtr<LListBoxItem> control = GetRowControl(rowIndex);
    if (rowIndex < 0 || !control) {
        return 1;
    }
    row = rowIndex;
    // Holds a reference to the list while the row's setters run their callbacks.
    const RCPtr<LControl> self = HoldSelf();
    const bool exists = index >= 0 && index < GetItemCount();
    const ListBoxEntry& entry = GetEntryOrEmpty(index);
    // The text is set before the separator flag, because SetSeparator clears the text of a
    // separator row and would otherwise be overwritten.
    control->SetText(exists ? TextOf(entry) : WideString());
    control->SetValue(exists ? entry.selectionValue : 0.0);
    control->SetMarked(exists && entry.marked);
    control->SetEnabled(exists);
    control->SetSeparator(exists && entry.separator);
    return S_OK;
}

ORVRESULT LListBox::RefreshRows(int32_t first)
{
    const int32_t rowCount = static_cast<int32_t>(GetRowCount());
    if (rowCount == 0) {
        return 1;
    }
    // The last row's entry bounds the loop, which rebinds every row from first down. It stops at
    // the first failing result and returns the last result seen.
    const int32_t last = EntryOfRow(rowCount - 1);
    ORVRESULT result = S_OK;
    // Entries above the top entry have no row: start where the rows begin.
    for (int32_t entry = std::max(first, topItem); entry <= last; ++entry) {
        int32_t row = -1;
        result = UpdateItemControl(entry, row);
        if (ORV_FAILED(result)) {
            break;
        }
    }
    return result;
}

// Makes one row from the template and chains it below the current last row. Returns E_FAIL without
// a factory or template, or when the template makes no row control.
ORVRESULT LListBox::CreateItemControl()
{
    IControlHost* application = GetControlHost();
    const RCPtr<LControlFactory> factory =
        application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
    if (!factory || !templateDescriptor) {
        return E_FAIL;
    }
    const RCPtr<LControl> self = HoldSelf();
    SyncRows();
    RCPtr<LLayoutDescriptor> layout = templateDescriptor->layout
                                          ? templateDescriptor->layout->Clone()
                                          : RCPtr<LLayoutDescriptor>(new LLayoutDescriptor());
    layout->isVisible = true;
    // The rows stay where the view is (docked on y) and scrolling binds other entries to them;
    // horizontally they scroll with the content.
    layout->yIsDocked = true;
    layout->yPosition.placementAnchor = 0;
    layout->yPosition.abs = 0;
    layout->textOverflowXType = 0;
    // A new row's y is taken from the previous row (rel 1); the first row is placed at the top of
    // the client area.
    if (const RCPtr<LListBoxItem> last = GetRowControl(static_cast<int32_t>(rows.size()) - 1)) {
        layout->yPosition.toControl = kPositionToNamed;
        layout->yPosition.toControlName = last->GetName();
        layout->yPosition.rel = 1;
    } else {
        layout->yPosition.toControl = kPositionToClient;
        layout->yPosition.toControlName = WideString();
        layout->yPosition.rel = 0;
    }
    // With three rows the new one is "ItemControl4", which NumberAfter reads back as 4 so that it
    // sorts last.
    const WideString name =
        WideString::Format(u"%s%d", kTemplateRowName, static_cast<int>(rows.size()) + 1);
    const RCPtr<LControlDescriptor> derived =
        factory->DeriveDescriptor(templateDescriptor, layout, name);
    const RCPtr<LControl> created = factory->CreateControl(derived, self);
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(created.Get()));
    if (!row) {
        // A template of another class would leave a stray control that is no row.
        if (created && created->GetParent().Get() == this) {
            // Only a control that really became the list's child is closed here.
            created->Close();
        }
        return E_FAIL;
    }
    AdoptRow(row);
    // AdoptRow changes the children, so SyncRows takes the new row into the pool before it is
    // bound to the entry of its row.
    SyncRows();
    int32_t shownRow = -1;
    UpdateItemControl(EntryOfRow(static_cast<int32_t>(rows.size()) - 1), shownRow);
    return S_OK;
}

// Adds rows until the last row's bottom reaches the client height plus the vertical offset. Client
// 100, offset 0 and row height 20 give five rows. Returns S_OK while suspended or applying a
// descriptor, and 1 before a template is applied.
ORVRESULT LListBox::FillRows()
{
    if (updatesSuspended || applyingDescriptor) {
        return S_OK;
    }
    if (!templateApplied || !templateDescriptor) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    // The flag makes nested FillRows, UpdateClientExtent, SetContentHeight and SetWidestItemWidth
    // calls return early while rows are created.
    updatesSuspended = true;
    const double target = GetClientRect(-1).height + GetScrollOffset().y;
    double bottom = GetRowBottom(static_cast<int32_t>(GetRowCount()) - 1);
    while (bottom < target) {
        if (ORV_FAILED(CreateItemControl())) {
            break;
        }
        const double next = GetRowBottom(static_cast<int32_t>(GetRowCount()) - 1);
        // A row that adds no height would never cover the area.
        if (!(next > bottom)) {
            break;
        }
        bottom = next;
    }
    updatesSuspended = false;
    return S_OK;
}

// Sets the client width to the widest entry width, or 0 when the template sizes its width from
// elsewhere; the height is the content height. With the width taken, each row is then centred at
// that width.
ORVRESULT LListBox::UpdateClientExtent()
{
    if (updatesSuspended) {
        return 1;
    }
    const RCPtr<LLayoutDescriptor> templateLayout =
        templateDescriptor ? templateDescriptor->layout : RCPtr<LLayoutDescriptor>();
    const bool widthTaken = !templateLayout || templateLayout->xSize.toControl == kSizeToSelf;
    const int32_t width = widthTaken ? widestItemWidth : 0;
    const RCPtr<LControl> self = HoldSelf();
    const ORVRESULT result = SetClientExtent(width, GetContentHeight());
    if (!widthTaken) {
        return result;
    }
    for (uint32_t row = 0; row < GetRowCount(); ++row) {
        const RCPtr<LListBoxItem> control = GetRowControl(static_cast<int32_t>(row));
        if (!control || !control->GetLayout()) {
            continue;
        }
        AxisPositionSpec position;
        AxisSizeSpec size;
        control->GetLayout()->GetAxisPlacement(0, position, size);
        const AxisPositionSpec heldPosition = position;
        const AxisSizeSpec heldSize = size;
        // Centres the row: its middle sits at the middle of the client area.
        position.anchor = 0.5f;
        position.reference = kPositionToClient;
        position.referenceName = WideString();
        position.rel = 0.5f;
        position.abs = 0;
        size.reference = kSizeToSelf;
        size.referenceName = WideString();
        size.rel = 0;
        size.abs = width;
        // Each insertion comes here: a row already placed so needs no layout pass.
        if (position == heldPosition && size == heldSize) {
            continue;
        }
        control->SetAxisLayout(0, position, size);
    }
    return result;
}

// --- Metrics

int32_t LListBox::MeasureItemWidth(int32_t index)
{
    // Uses the first row's font and adds textInset, rounding half up: inset 8 and text 41.6 give
    // trunc(50.1) = 50. Empty text, or no font or renderer, gives the inset alone.
    if (index < 0 || index >= GetItemCount()) {
        return 0;
    }
    const RCPtr<LListBoxItem> first = GetRowControl(0);
    if (!first) {
        return 0;
    }
    const WideString text = TextOf(GetEntry(index));
    double width = 0;
    if (!text.IsEmpty() && first->GetFont()) {
        if (const RCPtr<LMeasurementRenderer> renderer = GetMeasurementRenderer()) {
            width = renderer->MeasureText(text, first->GetFont()).width;
        }
    }
    return static_cast<int32_t>(std::trunc(textInset + width + 0.5));
}

int32_t LListBox::GetContentHeight()
{
    // Shown entries times row height, in 64 bits and saturated: 30 entries with 4 hidden at 20
    // give 520.
    const int64_t shown = static_cast<int64_t>(GetItemCount()) - hiddenCount;
    const int64_t height = std::max<int64_t>(shown, 0) * rowHeight;
    return height > INT32_MAX ? INT32_MAX : static_cast<int32_t>(height);
}

ORVRESULT LListBox::SetWidestItemWidth(int32_t width)
{
    // Returns 1 when the width is unchanged or while updates are suspended.
    if (updatesSuspended || width == widestItemWidth) {
        return 1;
    }
    widestItemWidth = width;
    UpdateClientExtent();
    if (templateDescriptor && templateDescriptor->layout &&
        templateDescriptor->layout->textOverflowXType == kExpandText) {
        // In expand mode the client width becomes the scroll bar area's x plus the widest entry.
        SetClientWidth(RCPtr<LControl>(this), GetScrollBarArea().x + widestItemWidth);
    }
    return S_OK;
}

// Measures every entry. widestCount is how many entries share the widest width: widths 50, 70 and
// 70 give widest 70 with count 2.
ORVRESULT LListBox::RecomputeWidestItemWidth()
{
    if (updatesSuspended) {
        return 1;
    }
    int32_t widest = 0;
    int32_t atWidest = 0;
    const int32_t count = GetItemCount();
    for (int32_t index = 0; index < count; ++index) {
        const int32_t width = MeasureItemWidth(index);
        if (width > widest) {
            widest = width;
            // A new maximum restarts the count at this entry.
            atWidest = 1;
        } else if (width == widest) {
            ++atWidest;
        }
    }
    widestCount = atWidest;
    widestCountWidth = widest;
    return SetWidestItemWidth(widest);
}

// Converts a client width into an outer size by adding the non-client part: outer 200, client 184
// and width 150 give 166.
ORVRESULT LListBox::SetClientWidth(const RCPtr<LControl>& control, double width)
{
    if (!control || !control->GetLayout()) {
        return E_INVALIDARG;
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    control->GetLayout()->GetAxisPlacement(0, position, size);
    size.reference = kSizeToSelf;
    size.referenceName = WideString();
    size.rel = 0;
    size.abs =
        RoundHalfAwayFromZero(control->GetRect().width - control->GetClientRect(-1).width + width);
    return control->SetAxisLayout(0, position, size);
}

// Sets the outer height from a client height the same way as SetClientWidth, and returns 1 when
// unchanged, suspended or without a layout.
ORVRESULT LListBox::SetContentHeight(int32_t height)
{
    if (updatesSuspended || !GetLayout()) {
        return 1;
    }
    if (dropDownMode && dropDownHeightLimit > 0) {
        // Taller than it can open, the list would only make row controls it never shows.
        height = std::min(height, dropDownHeightLimit);
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    GetLayout()->GetAxisPlacement(1, position, size);
    const AxisSizeSpec held = size;
    size.reference = kSizeToSelf;
    size.referenceName = WideString();
    size.rel = 0;
    size.abs = RoundHalfAwayFromZero(GetRect().height - GetClientRect(-1).height + height);
    if (size == held) {
        // A drop-down list at its limit keeps its height as entries come: no layout pass each.
        return 1;
    }
    return SetAxisLayout(1, position, size);
}

ORVRESULT LListBox::SnapHeightToRows()
{
    if (!GetLayout()) {
        return E_FAIL;
    }
    // The non-client height counts only when the list has a look.
    const double nonClient =
        GetLook(-1) ? std::trunc(GetRect().height - GetClientRect(-1).height) : 0.0;
    // Rounds a client height down to whole rows and keeps at least one: non-client 4, row 20 and a
    // limit of 110 give 4 + 20 × trunc(106/20) = 104.
    const auto snapped = [&](double rowsOf) {
        return std::max(nonClient + rowHeight * std::trunc(rowsOf / rowHeight),
                        nonClient + rowHeight);
    };
    AxisSizeLimitSpec minimum;
    AxisSizeLimitSpec maximum;
    GetLayout()->GetAxisSizeLimits(1, minimum, maximum);
    // Limits at or below the non-client height are left as they are.
    if (minimum.abs > nonClient) {
        minimum.abs = snapped(minimum.abs - nonClient);
    }
    if (maximum.abs > nonClient) {
        maximum.abs = snapped(maximum.abs - nonClient);
    }
    ORVRESULT result = S_OK;
    if (minimum.abs > 0 || maximum.abs > 0) {
        result = SetAxisSizeLimits(1, minimum, maximum);
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    GetLayout()->GetAxisPlacement(1, position, size);
    if (size.abs > 0) {
        size.abs = snapped(size.abs);
        result = SetAxisLayout(1, position, size);
    }
    return result;
}

int32_t LListBox::GetFullyVisibleRowCount()
{
    // Counts leading rows whose bottom lies within the viewport bottom, stopping at the first row
    // that passes it.
    const double bottom = GetClientRect(-1).height + GetScrollOffset().y;
    const int32_t rowCount = static_cast<int32_t>(GetRowCount());
    int32_t visible = 0;
    while (visible < rowCount && GetRowBottom(visible) <= bottom) {
        ++visible;
    }
    return visible;
}

ORVRESULT LListBox::ApplyTemplateItem(const RCPtr<LControl>& templateRow)
{
    if (!templateRow) {
        return E_INVALIDARG;
    }
    const RCPtr<LControl> self = HoldSelf();
    // The template's text is kept and restored after the two measurements.
    const WideString kept = templateRow->GetText();
    PointD natural{0, 0};
    // The natural size with empty text gives the horizontal inset that MeasureItemWidth adds to
    // every text.
    templateRow->SetText(WideString());
    templateRow->CalcNaturalSize(natural);
    textInset = Rounded(natural.x);
    // A non-empty sample text makes the natural height that of a line of text.
    templateRow->SetText(WideString(u"{WXyg|}"));
    templateRow->CalcNaturalSize(natural);
    rowHeight = Rounded(natural.y);
    templateRow->SetText(kept);
    if (rowHeight < 1) {
        // A template whose text sets no minimum (clipped text, as the product's combo lists have)
        // has no natural height; its rows still come out at the height the skin gives it, and a
        // pitch other than that cuts the last row and puts hit tests on the wrong row.
        rowHeight = Rounded(templateRow->GetRect().height);
    }
    if (rowHeight < 1) {
        // The last fallback keeps rowHeight at 1 or more, which divisions by it rely on.
        rowHeight = kDefaultRowHeight;
    }

    const RCPtr<LLayoutDescriptor>& rowLayout = templateRow->GetLayout();
    if (GetLayout() && rowLayout && rowLayout->textOverflowXType == kExpandText) {
        AxisSizeLimitSpec minimum;
        AxisSizeLimitSpec maximum;
        GetLayout()->GetAxisSizeLimits(0, minimum, maximum);
        // In expand mode a zero minimum width becomes the current width, so the list never narrows
        // below it.
        if (minimum.abs == 0) {
            minimum.abs = GetRect().width;
            SetAxisSizeLimits(0, minimum, maximum);
        }
    }
    const RCPtr<LControlDescriptor>& skin = GetDescriptor();
    if (skin && skin->layout) {
        AxisPositionSpec position;
        AxisSizeSpec size;
        // The skin's own horizontal placement is applied again, replacing any width set earlier.
        skin->layout->GetAxisPlacement(0, position, size);
        SetAxisLayout(0, position, size);
    }
    if (dropDownMode) {
        // A drop-down list is sized for at least one row, so zero entries give rowHeight.
        SetContentHeight(rowHeight * std::max(GetItemCount(), 1));
    }
    templateApplied = true;
    return S_OK;
}

// --- Scrolling

int32_t LListBox::PreviousShownItem(int32_t index)
{
    // The last of the shown entries before the index: with nothing hidden, index 5 gives 4 and
    // index 0 gives -1.
    const int32_t before = ShownBefore(index);
    if (before == 0) {
        return -1;
    }
    return hiddenCount == 0 ? before - 1 : GetShownIndex().NthShown(before - 1);
}

int32_t LListBox::NextShownItem(int32_t index)
{
    const int32_t count = GetItemCount();
    // A negative index starts at entry 0, so NextShownItem(-1) gives the first shown entry.
    const int32_t from = index < 0 ? 0 : index + 1;
    if (from >= count) {
        return -1;
    }
    if (hiddenCount == 0) {
        return from;
    }
    const int32_t entry = GetShownIndex().NthShown(ShownBefore(from));
    return entry < count ? entry : -1;
}

// The highest top entry that still leaves shownBefore shown entries below it: 50 entries, none
// hidden, and shownBefore 9 give 40.
int32_t LListBox::GetLastTopItem(int32_t shownBefore)
{
    const int32_t count = GetItemCount();
    if (hiddenCount == 0) {
        return std::max(count - 1 - std::max(shownBefore, 0), 0);
    }
    const int32_t shown = ShownBefore(count);
    if (shown == 0) {
        return 0;
    }
    // Fewer shown entries than asked for: the first shown one.
    const int32_t wanted = std::max(shown - 1 - std::max(shownBefore, 0), 0);
    return GetShownIndex().NthShown(wanted);
}

ORVRESULT LListBox::ScrollToItem(int32_t index)
{
    const int32_t count = GetItemCount();
    if (index < 0 || index >= count) {
        return E_INVALIDARG;
    }
    if (GetEntry(index).hidden) {
        // A hidden entry is replaced by the nearest shown entry above it, else below it; with
        // none, returns 1.
        int32_t shown = PreviousShownItem(index);
        if (shown < 0) {
            shown = NextShownItem(index);
        }
        if (shown < 0) {
            return 1;
        }
        index = shown;
    }
    if (GetRowCount() == 0) {
        return 1;
    }
    const RCPtr<LControl> self = HoldSelf();
    // Four cases follow: past the last page, the last top entry; above the top, the entry itself;
    // within the fully visible rows, no change; else the entry goes on the last fully visible row.
    const int32_t fully = std::max(GetFullyVisibleRowCount(), 1);
    const int32_t maxTop = GetLastTopItem(fully - 1);
    int32_t target = 0;
    if (index > maxTop) {
        target = maxTop;
    } else if (index < topItem) {
        target = index;
    } else if (index <= EntryOfRow(fully - 1)) {
        return S_OK;
    } else {
        target = index;
        // Walks back fully-1 shown entries: with five fully visible rows and nothing hidden, index
        // 30 gives top 26.
        for (int32_t step = 0; step < fully - 1; ++step) {
            const int32_t previous = PreviousShownItem(target);
            if (previous < 0) {
                target = NextShownItem(-1);
                break;
            }
            target = previous;
        }
    }
    if (target == topItem) {
        return S_OK;
    }
    const int64_t shownBefore = ShownBefore(target);
    const PointD& offset = GetScrollOffset();
    // The offset is the number of shown entries before the target times the row height: 26 × 20 =
    // 520.
    SetScrollOffset(PointD{offset.x, static_cast<double>(shownBefore * rowHeight)});
    // An offset that did not move (it already showed the target while the top entry lagged
    // behind it) still brings the top entry there.
    TakeTopEntryFromOffset(GetScrollOffset().y);
    return S_OK;
}

void LListBox::KeepTopEntryInView()
{
    const int32_t count = GetItemCount();
    if (count == 0 || GetRowCount() == 0) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    // A top entry past a shrunken list is clamped to the last entry.
    int32_t target = std::min(topItem, count - 1);
    if (GetEntry(target).hidden) {
        int32_t shown = PreviousShownItem(target);
        if (shown < 0) {
            shown = NextShownItem(target);
        }
        if (shown < 0) {
            // Nothing to show: the top entry is taken again when an entry is shown.
            return;
        }
        target = shown;
    }
    // Entries hidden below the top shorten what follows it: no view past the last page.
    const int32_t fully = std::max(GetFullyVisibleRowCount(), 1);
    target = std::min(target, GetLastTopItem(fully - 1));
    // The same top entry keeps its place when entries above it come or go: the offset follows.
    const double y = static_cast<double>(int64_t{ShownBefore(target)} * rowHeight);
    const PointD& offset = GetScrollOffset();
    if (offset.y != y) {
        SetScrollOffset(PointD{offset.x, y});
    }
    TakeTopEntryFromOffset(GetScrollOffset().y);
}

int32_t LListBox::TopEntryAtOffset(double y)
{
    const int32_t count = GetItemCount();
    // Offset 530 at row height 20 gives 26 whole rows; with nothing hidden that is entry 26,
    // clamped to the last entry.
    const double lines = std::trunc(y / rowHeight);
    // The row count saturates at INT32_MAX, and negative offsets give 0.
    int64_t top = lines > 0 ? (lines < INT32_MAX ? static_cast<int64_t>(lines) : INT32_MAX) : 0;
    if (hiddenCount == 0) {
        top = std::min<int64_t>(top, count - 1);
    } else {
        // The entry with that many shown entries before it; past them, the last shown.
        top = GetShownIndex().NthShown(static_cast<int32_t>(top));
        if (top >= count) {
            top = PreviousShownItem(count);
        }
    }
    // An empty list yields -1 above, which becomes top entry 0.
    return static_cast<int32_t>(std::max<int64_t>(top, 0));
}

void LListBox::TakeTopEntryFromOffset(double y)
{
    const int32_t top = TopEntryAtOffset(y);
    if (top == topItem) {
        return;
    }
    const RCPtr<LControl> self = HoldSelf();
    topItem = top;
    // Every row is rebound from the new top, since each one now shows another entry.
    RefreshRows(topItem);
    // The row under the pointer shows another entry now: its hover look follows.
    const RCPtr<LRootWindow>& window = GetRootWindowRef();
    const RCPtr<LControl> hovered = window ? window->GetHoverControl() : RCPtr<LControl>();
    if (hovered && hovered->GetParent().Get() == this &&
        dynamic_cast<LListBoxItem*>(hovered.Get()) != nullptr) {
        hovered->SetVisible(false);
        hovered->SetVisible(true);
    }
}

void LListBox::OnScrollOffsetChanged(const PointD& oldOffset, const PointD& newOffset)
{
    // Only vertical movement changes the top entry; horizontal scrolling moves the rows with the
    // content.
    if (newOffset.y != oldOffset.y) {
        TakeTopEntryFromOffset(newOffset.y);
    }
    LScrollView::OnScrollOffsetChanged(oldOffset, newOffset);
}

// --- Layout overrides

void LListBox::OnClientRectChanged()
{
    const RCPtr<LControl> self = HoldSelf();
    LScrollView::OnClientRectChanged();
    // A taller view needs more rows, and ScrollToItem moves the top entry back within the last
    // page.
    FillRows();
    if (GetItemCount() > 0) {
        ScrollToItem(std::min(topItem, GetItemCount() - 1));
    }
}

bool LListBox::OnChildRectChanged(const RCPtr<LControl>& child)
{
    const bool result = LScrollView::OnChildRectChanged(child);
    // A row changing size can leave part of the view uncovered.
    FillRows();
    return result;
}

ORVRESULT LListBox::ApplyDescriptor(const RCPtr<LControlDescriptor>& descriptor)
{
    const RCPtr<LControl> self = HoldSelf();
    // While the base rebuilds the children, FillRows stays inactive. Clearing templateDescriptor
    // means a skin without a template leaves none.
    applyingDescriptor = true;
    templateDescriptor = nullptr;
    const ORVRESULT result = LScrollView::ApplyDescriptor(descriptor);
    applyingDescriptor = false;
    // The child list was emptied and refilled: the pool is taken from it again, and template
    // rows, which the new skin does not name, are made anew.
    rowsTakenAt = GetChildren().GetChangeCount() - 1;
    SyncRows();
    FillRows();
    RefreshRows(topItem);
    if (IsCreated()) {
        RecomputeWidestItemWidth();
    }
    return result;
}

ORVRESULT LListBox::AttachChild(const RCPtr<LControl>& child,
                                const RCPtr<LControlDescriptor>& descriptor)
{
    // A child without a descriptor is accepted without being attached.
    if (child && !descriptor) {
        return S_OK;
    }
    // A null child comes with a descriptor only. Named templateItem, that descriptor becomes the
    // template, and a sample control is made to measure it and then closed; any other name fails.
    if (!child) {
        if (!descriptor || descriptor->name != kTemplateItemName) {
            return E_FAIL;
        }
        templateDescriptor = descriptor;
        IControlHost* application = GetControlHost();
        const RCPtr<LControlFactory> factory =
            application != nullptr ? application->GetControlFactory() : RCPtr<LControlFactory>();
        if (factory) {
            const RCPtr<LControl> self = HoldSelf();
            if (const RCPtr<LControl> sample = factory->CreateControl(descriptor, self)) {
                ApplyTemplateItem(sample);
                sample->Close();
            }
        }
        return S_OK;
    }
    const ORVRESULT result = LScrollView::AttachChild(child, descriptor);
    const RCPtr<LListBoxItem> row(dynamic_cast<LListBoxItem*>(child.Get()));
    const int32_t number = row ? NumberAfter(child->GetName(), kPredefinedRowName) : 0;
    // Only the rows the list adopted come back as rows; another child of that name is left alone.
    if (ORV_SUCCEEDED(result) && number >= 1 && number <= predefinedRowCount &&
        child->GetParent().Get() == this) {
        AdoptRow(row);
    }
    return result;
}

void LListBox::OnScrollBarShownChanged(bool vertical)
{
    LScrollView::OnScrollBarShownChanged(vertical);
    // A vertical bar appearing or disappearing changes the scroll bar area, so the expand-mode
    // width is set again.
    if (vertical && templateDescriptor && templateDescriptor->layout &&
        templateDescriptor->layout->textOverflowXType == kExpandText) {
        SetClientWidth(RCPtr<LControl>(this), GetScrollBarArea().x + widestItemWidth);
    }
}

}  // namespace Orv
