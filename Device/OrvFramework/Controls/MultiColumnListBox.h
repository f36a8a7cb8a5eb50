#pragma once
// LMultiColumnListBox: a sortable table ("Framework.listbox2ColumnSortable") assembled from
// ordinary skin children: the list boxes "listboxNoScroll1", "listboxNoScroll2" ... are its
// columns and the optional buttons "buttonColumnHeader1" ... their headers. The control keeps the
// columns in step: one vertical scroll position, one selected row mirrored across the columns, a
// hover highlight across the whole row, and a header click sorts every column by that column's
// texts, each column alternating between ascending and descending. Horizontal scrolling moves
// the whole grid; vertical scrolling moves the rows inside the columns while the headers (docked
// on Y) stay.
//
// Lifetime: columns and headers are children of the control and belong to the control tree; the
// control only holds them. UI thread only; every notification arrives synchronously, so the
// control's own changes to the columns come back at once and are held off by disablers.

#include <cstdint>
#include <vector>

#include "Controls/Panel.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Array.h"

namespace Orv {

class LButton;
class LListBox;

class LMultiColumnListBox : public LPanel
{
public:
    LMultiColumnListBox(const RCPtr<LControl>& parent, const WideString& name);
    ~LMultiColumnListBox() override;

    // --- Overrides, in slot order
    void OnScrollOffsetChanged(const PointD& oldOffset, const PointD& newOffset) override;
    // The client extent follows the last column; the scroll view's docked-child handling is
    // skipped on purpose (the columns are docked on Y only to hold them still).
    bool OnChildRectChanged(const RCPtr<LControl>& child) override;
    // The rows' viewport: from the first column's position, the client width without the bars,
    // the first column's client height; empty without columns.
    void GetClientBounds(RectD& bounds) override;
    // The panel's result; E_FAIL when headers exist but not one per column, or when there is no
    // column at all (the table then stays empty and OnCreated does nothing).
    ORVRESULT Initialize() override;
    ORVRESULT OnCreated() override;

    int OnNotification(const RCPtr<LNotificationDistributor>& sender,
                       const RCPtr<LNotification>& notification) override;
    ORVRESULT Unregister(const RCPtr<LNotificationDistributor>& source,
                         const char16_t* idText) override;

    // Sorts every column by the texts of that column, case-blind, in the column's next direction
    // (ascending first), keeping marks and the selection with their rows. Throws a failed result
    // when the selection handlers cannot be taken away or put back; they are put back on every
    // path all the same. An index outside the columns does nothing.
    void PerformSort(int32_t column);

    const Array<RCPtr<LListBox>>& GetColumns() const { return columns; }
    const Array<RCPtr<LButton>>& GetHeaders() const { return headers; }
    // The text of row r in column c; empty beyond the first column's rows or the columns.
    WideString GetCellText(int32_t row, int32_t column);

protected:
    const RCPtr<LNotificationHandler<LMultiColumnListBox>>& GetMultiColumnHandler() const
    {
        return handler;
    }

private:
    int OnColumnHover(const RCPtr<LNotificationDistributor>& sender,
                      const RCPtr<LNotification>& notification);
    int OnColumnSelection(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    int OnColumnActivated(const RCPtr<LNotificationDistributor>& sender,
                          const RCPtr<LNotification>& notification);
    int OnColumnDoubleClicked(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    int OnFirstColumnScrolled(const RCPtr<LNotificationDistributor>& sender,
                              const RCPtr<LNotification>& notification);
    int OnFirstColumnExtent(const RCPtr<LNotificationDistributor>& sender,
                            const RCPtr<LNotification>& notification);
    int OnHeaderClick(const RCPtr<LNotificationDistributor>& sender,
                      const RCPtr<LNotification>& notification);

    // The rows below rowCount selected in the column, ascending.
    static std::vector<int32_t> SelectedRows(const RCPtr<LListBox>& column, int32_t rowCount);
    // Brings the column's selection to the wanted rows as the row walk does, its own
    // "NID_SELECTION_CHANGE" held back from the control for each change.
    void MirrorSelection(const RCPtr<LListBox>& column, const std::vector<int32_t>& wanted,
                         int32_t rowCount);
    // The column whose distributor sent, searched from the last; -1 for none.
    int32_t ColumnOf(const RCPtr<LNotificationDistributor>& sender) const;
    // Y docked, every other Y value of the control's layout kept.
    static void DockVertically(const RCPtr<LControl>& control);
    void LimitColumnSizes();
    void UpdateExtent();
    // Binds the selection callback of every column again; failures are left to the caller.
    void RestoreSelectionHandlers() noexcept;

    RCPtr<LNotificationHandler<LMultiColumnListBox>> handler;
    // The skin sets how many columns and headers join one at a time: the storage grows
    // geometrically.
    Array<RCPtr<LListBox>> columns;  // column 0 is "listboxNoScroll1"
    Array<RCPtr<LButton>> headers;   // header k belongs to column k
    // One per column: true when the next sort by that column is ascending.
    std::vector<bool> sortAscending;
};

}  // namespace Orv
