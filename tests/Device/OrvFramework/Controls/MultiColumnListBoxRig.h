#pragma once
// The multi-column list box's rig: the control library's rig with the table fixture skin
// (tests/fixtures/skins/mclist-skin.xml) read after the library's, the list box classes and the
// table's class registered, a test class that reaches the table's handler table, and helpers
// that fill the columns and read them back as texts.

#include <string>
#include <vector>

#include "Controls/MultiColumnListBox.h"
#include "ListBoxRig.h"

namespace ControlLibraryTest {

// The table with its handler table in reach, so a test can take one binding away behind its back.
class SeamMultiColumnListBox : public Orv::LMultiColumnListBox
{
public:
    SeamMultiColumnListBox(const RCPtr<LControl>& parent, const Orv::WideString& name)
        : LMultiColumnListBox(parent, name)
    {
    }

    bool DropSelectionHandlerOf(int32_t column)
    {
        const RCPtr<Orv::LNotificationDistributor> source(
            GetColumns().GetAt(static_cast<uint32_t>(column)));
        GetMultiColumnHandler()->RemoveHandler(source, u"NID_SELECTION_CHANGE");
        return Orv::LNotificationClient::Unregister(source, u"NID_SELECTION_CHANGE") >= 0;
    }
};

inline void LoadMultiColumnSkin(Orv::LControlFactory& factory)
{
    RegisterListBoxClasses(factory);
    factory.RegisterControlCreateFunction(u"Framework.listbox2ColumnSortable",
                                          &Orv::ControlCreateFunction<Orv::LMultiColumnListBox>);
    factory.RegisterControlCreateFunction(u"Test.SeamMultiColumnListBox",
                                          &Orv::ControlCreateFunction<SeamMultiColumnListBox>);
    const std::string skin = std::string(ORV_CONTROLS_FIXTURES) + "/mclist-skin.xml";
    ASSERT_EQ(factory.LoadSkins(Orv::WideString(skin.c_str())), 0)
        << Narrow(factory.GetLastErrorText());
    ASSERT_GE(factory.GetSkins().GetCount(), 2u);
    factory.currentSkinIndex = static_cast<int32_t>(factory.GetSkins().GetCount()) - 1;
}

template <class Rig>
class WithMultiColumnSkin : public Rig
{
protected:
    void SetUp() override
    {
        Rig::SetUp();
        if (this->HasFatalFailure()) {
            return;
        }
        LoadMultiColumnSkin(*this->factory);
    }

    void TearDown() override
    {
        table = nullptr;
        Rig::TearDown();
    }

    // Opens "tables" and takes the table of that name.
    template <class T = Orv::LMultiColumnListBox>
    RCPtr<T> OpenTable(const char* name)
    {
        this->Open(u"tables");
        RCPtr<T> found = this->template Find<T>(name);
        table = found;
        return found;
    }

    RCPtr<Orv::LListBox> Column(int32_t index) const
    {
        return table->GetColumns().GetAt(static_cast<uint32_t>(index));
    }

    // Column c gets the texts of column c in the rows.
    void FillRows(const std::vector<Names>& rows)
    {
        for (size_t row = 0; row < rows.size(); ++row) {
            for (size_t column = 0; column < rows[row].size(); ++column) {
                ASSERT_EQ(
                    Column(static_cast<int32_t>(column))
                        ->InsertItem(static_cast<int32_t>(row), Tag(rows[row][column].c_str())),
                    static_cast<int32_t>(row));
            }
        }
    }

    // Every row as its cells joined by "|".
    Names Rows() const
    {
        Names rows;
        for (int32_t row = 0; row < Column(0)->GetItemCount(); ++row) {
            std::string line;
            for (uint32_t column = 0; column < table->GetColumns().GetCount(); ++column) {
                line += (column ? "|" : "") +
                        Narrow(table->GetCellText(row, static_cast<int32_t>(column)));
            }
            rows.push_back(line);
        }
        return rows;
    }

    // The selected rows of every column, as "c:r,r" per column.
    std::string Selection() const
    {
        std::string text;
        for (uint32_t column = 0; column < table->GetColumns().GetCount(); ++column) {
            text += (column ? " " : "") + std::to_string(column) + ":";
            const RCPtr<Orv::LListBox> list = table->GetColumns().GetAt(column);
            bool firstRow = true;
            for (int32_t row = 0; row < list->GetItemCount(); ++row) {
                if (list->IsItemSelected(row)) {
                    text += (firstRow ? "" : ",") + std::to_string(row);
                    firstRow = false;
                }
            }
        }
        return text;
    }

    RCPtr<Orv::LMultiColumnListBox> table;
};

}  // namespace ControlLibraryTest
