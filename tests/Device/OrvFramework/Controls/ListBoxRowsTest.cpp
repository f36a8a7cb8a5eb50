// The list box's rows, metrics and scrolling on the fixture skin.

#include "ListBoxRig.h"

namespace ControlLibraryTest {
namespace {

class ListBoxRows : public ListBoxRig
{
};

TEST_F(ListBoxRows, Explore)
{
    OpenList("list");
    Fill(30);
    std::printf("rowHeight %d rows %u client %g,%g,%g,%g rect %g,%g\n", list->GetRowHeight(),
                list->GetRowCount(), list->GetClientRect(-1).x, list->GetClientRect(-1).y,
                list->GetClientRect(-1).width, list->GetClientRect(-1).height,
                list->GetRect().width, list->GetRect().height);
    for (uint32_t r = 0; r < list->GetRowCount(); ++r) {
        auto c = list->GetRowControl(r);
        std::printf("row %u %s %g,%g,%g,%g\n", r, Narrow(c->GetName()).c_str(), c->GetRect().x,
                    c->GetRect().y, c->GetRect().width, c->GetRect().height);
    }
    for (auto& t : RowTexts()) std::printf("%s ", t.c_str());
    std::printf("\nbar shown %d\n", list->IsBarShown(true));
    list->SetScrollOffset(Orv::PointD{0, 45});
    std::printf("top %d offset %g\n", list->GetTopItem(), list->GetScrollOffset().y);
    for (auto& t : RowTexts()) std::printf("%s ", t.c_str());
    for (uint32_t r = 0; r < list->GetRowCount(); ++r) {
        auto c = list->GetRowControl(r);
        std::printf("row %u %g,%g win %g\n", r, c->GetRect().x, c->GetRect().y, c->GetWindowOrigin().y);
    }
}

}  // namespace
}  // namespace ControlLibraryTest
