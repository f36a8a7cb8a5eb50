// The multi-column list box: columns found by number, kept in step through their notifications,
// sorted together by one column's texts.

#include "Controls/MultiColumnListBox.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ControlBase/ConditionsParam.h"
#include "ControlBase/ControlDescriptor.h"
#include "ControlBase/LayoutDescriptor.h"
#include "Controls/Button.h"
#include "Controls/ListBox.h"
#include "Notification/Notification.h"
#include "Notification/NotificationForwarder.h"
#include "ObjectBase/Exception.h"
#include "ObjectBase/WideChar.h"

namespace Orv {

namespace {

// The axis arguments of the layout, size-limit and line-mode calls: X for widths, Y for heights
// and row steps.
constexpr int kAxisX = 0;
constexpr int kAxisY = 1;
// Function and file named in PerformSort's throw sites.
constexpr const char* kSortFunction = "Orv::LMultiColumnListBox::PerformSort";
constexpr const char* kThisFile = "Controls\\MultiColumnListBox";

// Formats a numbered child name, for example "listboxNoScroll3" for 3; snprintf truncates a result
// longer than the 48-byte buffer.
WideString NumberedName(const char* format, int32_t number)
{
    char name[48];
    std::snprintf(name, sizeof(name), format, static_cast<int>(number));
    return WideString(name);
}

// One row's original position and its text in the sort column; sorting these gives the new order
// of rows.
struct SortRecord
{
    uint32_t row;
    WideString text;
};

}  // namespace

LMultiColumnListBox::LMultiColumnListBox(const RCPtr<LControl>& parent, const WideString& name)
    : LPanel(parent, name)
{
}

// Clears the sort directions and the header and column lists, and drops the notification handler,
// which was made with this object's pointer.
LMultiColumnListBox::~LMultiColumnListBox()
{
    sortAscending.clear();
    headers.RemoveAll();
    columns.RemoveAll();
    handler = nullptr;
}

// Finds the columns and headers by consecutive numbers from 1, binds their notifications to the
// handler and docks each on Y. Numbering stops at the first missing or wrongly typed child, so
// "listboxNoScroll1" with "listboxNoScroll3" gives one column. With headers present, the result is
// S_OK when the counts match (even over a failed base) and E_FAIL otherwise; no columns always
// gives E_FAIL.
ORVRESULT LMultiColumnListBox::Initialize()
{
    ORVRESULT result = LPanel::Initialize();
    // The handler exists before any binding is added; OnNotification routes to it only once the
    // control is created.
    handler = RCPtr<LNotificationHandler<LMultiColumnListBox>>(
        new LNotificationHandler<LMultiColumnListBox>(this));
    const RCPtr<LNotificationHandler<LMultiColumnListBox>>& own = handler;

    for (int32_t number = 1;; ++number) {
        const RCPtr<LListBox> column =
            DynamicRCPtrCast<LListBox>(FindChild(NumberedName("listboxNoScroll%d", number)));
        if (!column) {
            break;
        }
        columns.AddItem(column);
        const RCPtr<LNotificationDistributor> source(column);
        ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnColumnHover, source,
                                            u"NID_ITEM_HOVER_CONDITION_CHANGE"));
        ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnColumnSelection, source,
                                            u"NID_SELECTION_CHANGE"));
        ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnColumnActivated, source,
                                            u"NID_ITEM_ACTIVATED"));
        ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnColumnDoubleClicked, source,
                                            u"NID_ITEM_DOUBLE_CLICKED"));
        // Only the first column drives scrolling and the extent; the other columns follow it.
        if (number == 1) {
            ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnFirstColumnScrolled, source,
                                                u"NID_SCROLL_OFFSET_CHANGE"));
            ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnFirstColumnExtent, source,
                                                u"NID_CLIENT_EXTENT_CHANGE"));
        }
        // Keeps the skin's Y position and size specs, only adding the docked flag.
        DockVertically(RCPtr<LControl>(column));
    }

    for (int32_t number = 1;; ++number) {
        const RCPtr<LButton> header =
            DynamicRCPtrCast<LButton>(FindChild(NumberedName("buttonColumnHeader%d", number)));
        if (!header) {
            break;
        }
        headers.AddItem(header);
        // A header click sorts by its column (OnHeaderClick).
        ORV_THROW_IF_FAILED(own->AddHandler(&LMultiColumnListBox::OnHeaderClick,
                                            RCPtr<LNotificationDistributor>(header),
                                            u"NID_LEFT_CLICK"));
        DockVertically(RCPtr<LControl>(header));
    }

    if (headers.GetCount() > 0) {
        result = headers.GetCount() == columns.GetCount() ? S_OK : E_FAIL;
    }
    // OnCreated needs the first and the last column: a table without them is refused here and
    // stays empty rather than reaching for a column that is not there.
    if (columns.GetCount() == 0) {
        result = E_FAIL;
    }

    // One direction per column, starting ascending; PerformSort flips a column's entry each time
    // that column is sorted.
    sortAscending.assign(columns.GetCount(), true);

    SetAutoClientExtent(0, 0, 0);
    // Whole rows: the bar counts lines; OnCreated sets the step to the first column's row height.
    SetLineMode(kAxisY, 1, 0);
    return result;
}

// After the base, makes every column except the first unfocusable, so keyboard focus can land only
// on the first column. It then sets the line step to that column's row height, limits column sizes
// and sets the extent. With no columns the base's result comes back untouched; otherwise the
// result is S_OK even when the base failed.
ORVRESULT LMultiColumnListBox::OnCreated()
{
    const ORVRESULT created = LPanel::OnCreated();
    if (columns.GetCount() == 0) {
        return created;
    }
    for (uint32_t index = 1; index < columns.GetCount(); ++index) {
        columns.GetAt(index)->SetNotFocusable(true);
    }
    SetLineMode(kAxisY, 1, columns.GetAt(0)->GetRowHeight());
    UpdateBars();
    LimitColumnSizes();
    UpdateExtent();
    return S_OK;
}

// Rewrites the control's Y placement with docked set, keeping its position and size specs. A
// control without a layout, or whose placement can't be read, is left as it is.
void LMultiColumnListBox::DockVertically(const RCPtr<LControl>& control)
{
    const RCPtr<LLayoutDescriptor>& layout = control->GetLayout();
    if (!layout) {
        return;
    }
    AxisPositionSpec position;
    AxisSizeSpec size;
    if (ORV_FAILED(layout->GetAxisPlacement(kAxisY, position, size))) {
        return;
    }
    position.docked = true;
    control->SetAxisLayout(kAxisY, position, size);
}

// For each column with a layout, replaces the limits the skin leaves at 0. No skin X maximum gives
// an X maximum of 0 in both parts. No skin Y minimum gives a minimum of one row height, and no
// skin Y maximum gives a Y maximum of 0. Limits the skin does set are kept.
void LMultiColumnListBox::LimitColumnSizes()
{
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        const RCPtr<LListBox> column = columns.GetAt(index);
        const RCPtr<LControlDescriptor>& descriptor = column->GetDescriptor();
        const RCPtr<LLayoutDescriptor>& own = column->GetLayout();
        if (!own) {
            continue;
        }
        // A column without a skin layout is read as giving no limits.
        const LLayoutDescriptor* skin =
            descriptor && descriptor->layout ? descriptor->layout.Get() : nullptr;
        const double skinXMax = skin ? skin->xMaxSize.abs : 0.0;
        const double skinYMin = skin ? skin->yMinSize.abs : 0.0;
        const double skinYMax = skin ? skin->yMaxSize.abs : 0.0;

        if (skinXMax == 0) {
            AxisSizeLimitSpec minimum;
            AxisSizeLimitSpec maximum;
            own->GetAxisSizeLimits(kAxisX, minimum, maximum);
            maximum.rel = 0;
            maximum.abs = 0;
            column->SetAxisSizeLimits(kAxisX, minimum, maximum);
        }
        if (skinYMin == 0 || skinYMax == 0) {
            AxisSizeLimitSpec minimum;
            AxisSizeLimitSpec maximum;
            own->GetAxisSizeLimits(kAxisY, minimum, maximum);
            if (skinYMin == 0) {
                minimum.rel = 0;
                // Example: with a row height of 18 and no skin minimum, the column can't shrink
                // below 18, one row.
                minimum.abs = column->GetRowHeight();
            }
            if (skinYMax == 0) {
                maximum.rel = 0;
                maximum.abs = 0;
            }
            column->SetAxisSizeLimits(kAxisY, minimum, maximum);
        }
    }
}

// The client extent is as wide as the right edge of the last column and as tall as the first
// column's content. Example: a last column at x 300, 120 wide, gives a width of 420.
void LMultiColumnListBox::UpdateExtent()
{
    if (columns.GetCount() == 0) {
        return;
    }
    const RectD& last = columns.GetAt(columns.GetCount() - 1)->GetRect();
    SetClientExtent(last.x + last.width, columns.GetAt(0)->GetClientExtent().y);
}

// Only the last column moving or resizing changes the table's width. That column is recognised by
// the numbered name equal to the column count, for example "listboxNoScroll3" for three columns.
bool LMultiColumnListBox::OnChildRectChanged(const RCPtr<LControl>& child)
{
    if (child && columns.GetCount() > 0 &&
        child->GetName() ==
            NumberedName("listboxNoScroll%d", static_cast<int32_t>(columns.GetCount()))) {
        UpdateExtent();
    }
    return LControl::OnChildRectChanged(child);
}

// The visible area starts at the first column's origin and is as tall as the first column's client
// area. Its width is the panel's client width, less the scroll-bar area's x when IsBarShown(true),
// and never below 0.
void LMultiColumnListBox::GetClientBounds(RectD& bounds)
{
    if (columns.GetCount() == 0) {
        bounds = RectD{0, 0, 0, 0};
        return;
    }
    const RCPtr<LListBox>& first = columns.GetAt(0);
    const RectD client = GetClientRect(-1);
    double width = client.width;
    if (IsBarShown(true)) {
        width -= GetScrollBarArea().x;
    }
    bounds = RectD{first->GetRect().x, first->GetRect().y, std::max(width, 0.0),
                   first->GetClientRect(-1).height};
}

void LMultiColumnListBox::OnScrollOffsetChanged(const PointD& oldOffset, const PointD& newOffset)
{
    // Without its binding (the column's registration dropped as the tree goes) there is nothing
    // to hold back, and a disabler would throw out of a layout pass.
    if (handler && columns.GetCount() > 0 &&
        handler->HasHandler(RCPtr<LNotificationDistributor>(columns.GetAt(0)),
                            u"NID_SCROLL_OFFSET_CHANGE")) {
        const RCPtr<LListBox> first = columns.GetAt(0);
        // The first column's own report of this move must not come back as a new scroll.
        CAutoNotificationDisabler<LMultiColumnListBox> quiet(
            handler, RCPtr<LNotificationDistributor>(first), u"NID_SCROLL_OFFSET_CHANGE");
        // Every column, the first included, takes the new vertical offset and keeps its own
        // horizontal one, so rows stay aligned across columns.
        for (uint32_t index = 0; index < columns.GetCount(); ++index) {
            const RCPtr<LListBox>& column = columns.GetAt(index);
            column->SetScrollOffset(PointD{column->GetScrollOffset().x, newOffset.y});
        }
        LPanel::OnScrollOffsetChanged(oldOffset, newOffset);
        return;
    }
    // Without the binding, only the panel's own offset moves; the columns are not touched.
    LPanel::OnScrollOffsetChanged(oldOffset, newOffset);
}

// Index of the column that sent a notification, matched by identity; -1 for any other sender, such
// as a header.
int32_t LMultiColumnListBox::ColumnOf(const RCPtr<LNotificationDistributor>& sender) const
{
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        if (static_cast<LNotificationDistributor*>(columns.GetAt(index).Get()) == sender.Get()) {
            return static_cast<int32_t>(index);
        }
    }
    return -1;
}

// The first column scrolled itself: the panel takes that column's offset on both axes. Returning 1
// makes OnNotification stop there instead of passing the notification to the panel.
int LMultiColumnListBox::OnFirstColumnScrolled(const RCPtr<LNotificationDistributor>&,
                                               const RCPtr<LNotification>&)
{
    const PointD& offset = columns.GetAt(0)->GetScrollOffset();
    SetScrollOffset(PointD{offset.x, offset.y});
    return 1;
}

// Keeps the line step and bars in step with the first column, then refits the extent to its new
// content height.
int LMultiColumnListBox::OnFirstColumnExtent(const RCPtr<LNotificationDistributor>&,
                                             const RCPtr<LNotification>&)
{
    // The list box scrolls by its row height, so that is the first column's line step.
    SetLineMode(kAxisY, 1, columns.GetAt(0)->GetRowHeight());
    UpdateBars();
    UpdateExtent();
    return 1;
}

// Mirrors one row's hover across the columns. A row newly lit sets a forced hover on the same row
// of the other columns, and a row going dark clears it. An unchanged state only copies the source
// row's visible look. The source column itself is never written.
int LMultiColumnListBox::OnColumnHover(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>& notification)
{
    const int32_t source = ColumnOf(sender);
    const LItemConditionsParam* change =
        notification ? dynamic_cast<const LItemConditionsParam*>(notification->parameter.Get())
                     : nullptr;
    if (source < 0 || !change) {
        return 1;
    }
    // Example: old conditions without the hover bit and new conditions with it mean a row newly
    // lit.
    const bool wasLit = (change->oldConditions & kConditionHoverOrForced) != 0;
    const bool isLit = (change->newConditions & kConditionHoverOrForced) != 0;
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        if (static_cast<int32_t>(index) == source) {
            continue;
        }
        const RCPtr<LListBox>& column = columns.GetAt(index);
        if (isLit && !wasLit) {
            // A row lit only by the forced highlight reports itself unhovered: no echo.
            if (change->rowHover) {
                column->SetRowForcedHover(change->itemIndex, true);
            }
        } else if (!isLit && wasLit) {
            column->SetRowForcedHover(change->itemIndex, false);
        } else if (change->firstVisibleLook >= 0) {
            column->SelectRowLook(change->itemIndex,
                                  static_cast<uint32_t>(change->firstVisibleLook));
        }
    }
    return 1;
}

// Copies the sender column's selection to every other column, then reports one selection change of
// the table's own. The report goes out even when the sender is not a column.
int LMultiColumnListBox::OnColumnSelection(const RCPtr<LNotificationDistributor>& sender,
                                           const RCPtr<LNotification>&)
{
    const int32_t source = ColumnOf(sender);
    if (source >= 0) {
        // Rows the first column doesn't have are left out, so a longer column can't push selection
        // for its extra rows onto the others.
        const int32_t rowCount = columns.GetAt(0)->GetItemCount();
        const std::vector<int32_t> wanted =
            SelectedRows(columns.GetAt(static_cast<uint32_t>(source)), rowCount);
        for (uint32_t index = columns.GetCount(); index-- > 0;) {
            if (static_cast<int32_t>(index) != source) {
                MirrorSelection(columns.GetAt(index), wanted, rowCount);
            }
        }
    }
    SendNotification(CreateNotification(u"NID_SELECTION_CHANGE"));
    return 1;
}

// The column's selected rows below rowCount, in the order the column reports them.
std::vector<int32_t> LMultiColumnListBox::SelectedRows(const RCPtr<LListBox>& column,
                                                       int32_t rowCount)
{
    std::vector<int32_t> rows;
    const Array<uint32_t>& selected = column->GetSelectedItems();
    for (uint32_t index = 0; index < selected.GetCount(); ++index) {
        const auto row = static_cast<int32_t>(selected.GetAt(index));
        if (row < rowCount) {
            rows.push_back(row);
        }
    }
    return rows;
}

void LMultiColumnListBox::MirrorSelection(const RCPtr<LListBox>& column,
                                          const std::vector<int32_t>& wanted, int32_t rowCount)
{
    // Row by row from the last, as a walk over every row would go, but visiting only the rows
    // selected on either side: a selection change costs a scan of each column, not a call per
    // row and column. An exclusive selection clears the column's other rows, which the walk
    // then no longer sees as selected there.
    std::vector<int32_t> have = SelectedRows(column, rowCount);
    // Each pass takes the largest row below the last row visited that is wanted or already
    // selected. Example with rowCount 5, wanted {1,3} and have {2,3}: row 3 is on both sides and
    // is skipped; row 2 is only had and is deselected; row 1 is only wanted and is selected; then
    // nothing is left and the walk ends.
    auto wantedAt = wanted.rbegin();
    int32_t below = rowCount;
    for (;;) {
        while (wantedAt != wanted.rend() && *wantedAt >= below) {
            ++wantedAt;
        }
        const auto haveAt =
            std::find_if(have.rbegin(), have.rend(), [below](int32_t row) { return row < below; });
        const int32_t fromWanted = wantedAt != wanted.rend() ? *wantedAt : -1;
        const int32_t fromHave = haveAt != have.rend() ? *haveAt : -1;
        const int32_t row = std::max(fromWanted, fromHave);
        if (row < 0) {
            break;
        }
        below = row;
        const bool selected = row == fromWanted;
        // A row selected on both sides needs no call.
        if (selected == (row == fromHave)) {
            continue;
        }
        // The column's own report of this one change is muted, so it doesn't come back through
        // OnColumnSelection and mirror again.
        CAutoNotificationDisabler<LMultiColumnListBox> quiet(
            handler, RCPtr<LNotificationDistributor>(column), u"NID_SELECTION_CHANGE");
        if (selected) {
            column->SelectRange(row, -1, true);
        } else {
            column->DeselectItem(row);
        }
        // Read again, since the call may have changed other rows.
        have = SelectedRows(column, rowCount);
    }
}

// Forwarded as the table's own notification, whichever column sent it.
int LMultiColumnListBox::OnColumnActivated(const RCPtr<LNotificationDistributor>&,
                                           const RCPtr<LNotification>&)
{
    SendNotification(CreateNotification(u"NID_ITEM_ACTIVATED"));
    return 1;
}

int LMultiColumnListBox::OnColumnDoubleClicked(const RCPtr<LNotificationDistributor>&,
                                               const RCPtr<LNotification>&)
{
    SendNotification(CreateNotification(u"NID_ITEM_DOUBLE_CLICKED"));
    return 1;
}

// A header click sorts by the column of the same index; any other sender does nothing.
int LMultiColumnListBox::OnHeaderClick(const RCPtr<LNotificationDistributor>& sender,
                                       const RCPtr<LNotification>&)
{
    for (uint32_t index = headers.GetCount(); index-- > 0;) {
        if (static_cast<LNotificationDistributor*>(headers.GetAt(index).Get()) == sender.Get()) {
            PerformSort(static_cast<int32_t>(index));
            break;
        }
    }
    return 1;
}

// Empty for a column index out of range, or for a row outside the first column's rows, even when
// the asked column is longer.
WideString LMultiColumnListBox::GetCellText(int32_t row, int32_t column)
{
    if (column < 0 || static_cast<uint32_t>(column) >= columns.GetCount() || row < 0 ||
        row >= columns.GetAt(0)->GetItemCount()) {
        return WideString();
    }
    return columns.GetAt(static_cast<uint32_t>(column))->GetItemText(row);
}

// Binds OnColumnSelection again on every column. A failure on one column is swallowed, so the rest
// are still tried and nothing escapes this noexcept function.
void LMultiColumnListBox::RestoreSelectionHandlers() noexcept
{
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        try {
            handler->AddHandler(&LMultiColumnListBox::OnColumnSelection,
                                RCPtr<LNotificationDistributor>(columns.GetAt(index)),
                                u"NID_SELECTION_CHANGE");
        } catch (...) {
        }
    }
}

// Sorts all columns by one column's text, case-insensitively, with the direction alternating on
// each sort of that column. It first records the texts, the first column's marks and the sort
// column's selection, then unbinds every selection handler and clears the selections. It then
// reorders the rows, puts marks and selection back at the rows' new positions, and binds the
// handlers again.
void LMultiColumnListBox::PerformSort(int32_t sortColumn)
{
    if (!handler || sortColumn < 0 || static_cast<uint32_t>(sortColumn) >= columns.GetCount()) {
        return;
    }
    const RCPtr<LListBox> first = columns.GetAt(0);
    const RCPtr<LListBox> keyColumn = columns.GetAt(static_cast<uint32_t>(sortColumn));
    const int32_t rowCount = first->GetItemCount();

    std::vector<SortRecord> records;
    records.reserve(static_cast<size_t>(rowCount));
    std::vector<bool> marked;
    marked.reserve(static_cast<size_t>(rowCount));
    // Marks are read only from the first column; they are later written to every column.
    for (int32_t row = 0; row < rowCount; ++row) {
        records.push_back(SortRecord{static_cast<uint32_t>(row), GetCellText(row, sortColumn)});
        marked.push_back(first->IsItemMarked(row));
    }
    // Copied out, because GetSelectedItems hands back a reference whose contents DeselectAll below
    // changes.
    const Array<uint32_t>& selectedNow = keyColumn->GetSelectedItems();
    std::vector<uint32_t> selected;
    for (uint32_t index = 0; index < selectedNow.GetCount(); ++index) {
        selected.push_back(selectedNow.GetAt(index));
    }

    // Whatever ends the sort, the columns get their selection handler back: without it the
    // table would stop mirroring for good.
    struct RestoreOnExit
    {
        LMultiColumnListBox* owner;
        bool armed = true;
        ~RestoreOnExit()
        {
            if (armed) {
                owner->RestoreSelectionHandlers();
            }
        }
    } restore{this};

    // Each column's selection handler is taken off, so the deselecting and reselecting below is
    // not mirrored row by row. A column without the binding, or whose unregistering fails, throws,
    // and RestoreOnExit then binds every column again.
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        const RCPtr<LNotificationDistributor> source(columns.GetAt(index));
        ORVRESULT failure = S_OK;
        if (!handler->HasHandler(source, u"NID_SELECTION_CHANGE")) {
            failure = E_FAIL;
        } else {
            const ORVRESULT unregistered =
                LNotificationClient::Unregister(source, u"NID_SELECTION_CHANGE");
            // The handler entry is removed even when unregistering failed, before any throw.
            handler->RemoveHandler(source, u"NID_SELECTION_CHANGE");
            if (ORV_FAILED(unregistered)) {
                failure = unregistered;
            }
        }
        if (ORV_FAILED(failure)) {
            ThrowFailedResult(failure, ThrowSite{kSortFunction, kThisFile, 708});
        }
    }

    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        columns.GetAt(index)->DeselectAll();
    }

    // The first sort of a column is ascending and stores false, so the next sort of that column is
    // descending. Rows whose texts are equal ignoring case may come out in any order, since
    // std::sort is not stable.
    const bool ascending = sortAscending[static_cast<size_t>(sortColumn)];
    std::sort(records.begin(), records.end(),
              [ascending](const SortRecord& a, const SortRecord& b) {
                  const int order = _wcsicmp(a.text.GetText(), b.text.GetText());
                  return ascending ? order < 0 : order > 0;
              });
    sortAscending[static_cast<size_t>(sortColumn)] = !ascending;

    // The rows move as they are: a permutation measures nothing (the widest width stands) and
    // each column refreshes its rows once, where rewriting every cell would measure each one.
    std::vector<int32_t> sources(static_cast<size_t>(rowCount));
    // sources[p] is the old row now shown at position p. Example: texts "c", "a", "b" sorted
    // ascending give sources 1, 2, 0.
    for (int32_t position = 0; position < rowCount; ++position) {
        sources[static_cast<size_t>(position)] =
            static_cast<int32_t>(records[static_cast<size_t>(position)].row);
    }
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        const RCPtr<LListBox> column = columns.GetAt(index);
        if (ORV_SUCCEEDED(column->PermuteRange(0, sources))) {
            continue;
        }
        // A column of another length than the first: its cells are written one by one.
        std::vector<RCPtr<LTaggableObject>> tags(static_cast<size_t>(rowCount));
        // Tags are copied out first, because writing positions in place would overwrite rows not
        // yet read.
        for (int32_t row = 0; row < rowCount; ++row) {
            tags[static_cast<size_t>(row)] = column->GetEntryOrEmpty(row).tag;
        }
        for (int32_t position = rowCount; position-- > 0;) {
            column->SetItemText(position, tags[records[static_cast<size_t>(position)].row]);
        }
    }

    // Example: row 0 was selected and moves to position 2, so wasSelected[0] is true and position
    // 2 is selected in every column.
    std::vector<bool> wasSelected(static_cast<size_t>(rowCount), false);
    for (const uint32_t row : selected) {
        if (row < static_cast<uint32_t>(rowCount)) {
            wasSelected[row] = true;
        }
    }
    // Positions are visited from the last down, and each position's mark is written to every
    // column.
    for (int32_t position = rowCount; position-- > 0;) {
        const uint32_t was = records[static_cast<size_t>(position)].row;
        for (uint32_t index = columns.GetCount(); index-- > 0;) {
            columns.GetAt(index)->SetItemMarked(position, marked[was]);
        }
        if (!wasSelected[was]) {
            continue;
        }
        for (uint32_t index = columns.GetCount(); index-- > 0;) {
            // For this row, selection stops at the first column that refuses it.
            if (ORV_FAILED(columns.GetAt(index)->SelectRange(position, -1, false))) {
                break;
            }
        }
    }

    // On success the handlers are bound again and the guard is then disarmed, so they are not
    // added twice. A failure to add throws with the guard still armed, so every column is tried
    // once more.
    for (uint32_t index = columns.GetCount(); index-- > 0;) {
        const ORVRESULT added = handler->AddHandler(
            &LMultiColumnListBox::OnColumnSelection,
            RCPtr<LNotificationDistributor>(columns.GetAt(index)), u"NID_SELECTION_CHANGE");
        if (ORV_FAILED(added)) {
            ThrowFailedResult(added, ThrowSite{kSortFunction, kThisFile, 751});
        }
    }
    restore.armed = false;
}

// The bound handlers see notifications only once the control is created and has a handler. A
// nonzero answer from them ends handling; otherwise the panel handles the notification.
int LMultiColumnListBox::OnNotification(const RCPtr<LNotificationDistributor>& sender,
                                        const RCPtr<LNotification>& notification)
{
    if (IsCreated() && handler) {
        const int handled = handler->HandleNotification(sender, notification);
        if (handled != 0) {
            return handled;
        }
    }
    return LPanel::OnNotification(sender, notification);
}

// Dropping a registration also drops the matching handler entry, which OnScrollOffsetChanged
// checks through HasHandler.
ORVRESULT LMultiColumnListBox::Unregister(const RCPtr<LNotificationDistributor>& source,
                                          const char16_t* idText)
{
    if (handler) {
        handler->RemoveHandler(source, idText);
    }
    return LPanel::Unregister(source, idText);
}

}  // namespace Orv
