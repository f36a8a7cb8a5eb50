// The child list: who joins and who is refused, the orders it keeps, the count of overlay
// descendants, and the texts of its two index faults.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "NamesOfOneHash.h"

namespace {

using ControlTest::ControlFixture;
using ControlTest::Narrow;
using Orv::LControl;
using Orv::LControlDescriptor;
using Orv::LLayoutDescriptor;
using Orv::RCPtr;
using Orv::WideString;
using ChildList = LControl::ChildControlList;

struct Placement
{
    int32_t tabStop = 0;
    bool clipToParent = true;
    int32_t zOrder = 0;
    bool xDocked = false;
    bool yDocked = false;
};

// A control under the parent whose layout is the placement (applied as a skin would).
RCPtr<LControl> MakeChild(const RCPtr<LControl>& parent, const char16_t* name,
                          const Placement& placement = {})
{
    RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(u"Test.Class", name, nullptr));
    RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
    layout->tabStop = placement.tabStop;
    layout->clipToParent = placement.clipToParent;
    layout->zOrder = placement.zOrder;
    layout->xIsDocked = placement.xDocked;
    layout->yIsDocked = placement.yDocked;
    descriptor->SetLayout(layout);
    RCPtr<LControl> child(new LControl(parent, name));
    child->ApplyDescriptor(descriptor);
    return child;
}

std::vector<std::string> NamesInOrder(const LControl& parent, int32_t order)
{
    std::vector<std::string> names;
    for (uint32_t index = 0; index < parent.GetChildren().GetCount(); ++index) {
        names.push_back(Narrow(parent.GetChildren().GetAt(index, order)->GetName()));
    }
    return names;
}

class ChildControlListTest : public ControlFixture
{
};

TEST_F(ChildControlListTest, ASecondChildOfTheSameNameIsRefusedAndStaysWithoutParent)
{
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    RCPtr<LControl> first = MakeChild(parent, u"child");
    const int32_t changes = parent->GetChildren().GetChangeCount();

    RCPtr<LControl> second(new LControl(parent, u"child"));
    EXPECT_FALSE(second->GetParent());
    EXPECT_EQ(parent->GetChildren().GetCount(), 1u);
    EXPECT_EQ(parent->GetChildren().Add(second), E_FAIL);
    EXPECT_EQ(parent->GetChildren().GetCount(), 1u);
    EXPECT_EQ(parent->GetChildren().GetChangeCount(), changes);
    EXPECT_FALSE(second->GetParent());
    EXPECT_EQ(parent->GetChildren().Add(RCPtr<LControl>()), E_INVALIDARG);
    // Names are compared exactly: another case is another name.
    RCPtr<LControl> other(new LControl(parent, u"Child"));
    EXPECT_EQ(other->GetParent().Get(), parent.Get());
    EXPECT_EQ(parent->FindChild(u"child").Get(), first.Get());
    EXPECT_EQ(parent->FindChild(u"Child").Get(), other.Get());
    EXPECT_FALSE(parent->FindChild(u"CHILD"));
}

TEST_F(ChildControlListTest, InsertionAndRemovalMoveTheChangeCounter)
{
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    EXPECT_EQ(parent->GetChildren().GetChangeCount(), 1);
    RCPtr<LControl> child(new LControl(parent, u"child"));
    EXPECT_EQ(parent->GetChildren().GetChangeCount(), 2);
    RCPtr<LControl> stranger(new LControl(nullptr, u"stranger"));
    EXPECT_EQ(parent->GetChildren().Remove(stranger), -1);
    EXPECT_EQ(parent->GetChildren().GetChangeCount(), 2);
    EXPECT_EQ(parent->GetChildren().Remove(child), 0);
    EXPECT_EQ(parent->GetChildren().GetChangeCount(), 3);
    EXPECT_FALSE(child->GetParent());
}

TEST_F(ChildControlListTest, TabOrderIsTabStopThenInsertion)
{
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    MakeChild(parent, u"first", {.tabStop = 2});
    MakeChild(parent, u"second", {.tabStop = 1});
    MakeChild(parent, u"third", {.tabStop = 1});
    EXPECT_EQ(NamesInOrder(*parent, ChildList::kTabOrder),
              (std::vector<std::string>{"second", "third", "first"}));
    EXPECT_EQ(NamesInOrder(*parent, ChildList::kInsertionOrder),
              (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(parent->IndexOfChild(parent->FindChild(u"first"), ChildList::kTabOrder), 2);
    EXPECT_EQ(parent->IndexOfChild(parent->FindChild(u"first"), ChildList::kInsertionOrder), 0);

    // A later insertion is sorted in on the next ordered access.
    MakeChild(parent, u"fourth", {.tabStop = 0});
    EXPECT_EQ(NamesInOrder(*parent, ChildList::kTabOrder),
              (std::vector<std::string>{"fourth", "second", "third", "first"}));
}

TEST_F(ChildControlListTest, PaintOrderPutsOverlayChildrenLastThenDockingThenZOrder)
{
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    MakeChild(parent, u"overlay", {.clipToParent = false, .zOrder = -100});
    MakeChild(parent, u"dockedBoth", {.zOrder = -50, .xDocked = true, .yDocked = true});
    MakeChild(parent, u"highZ", {.zOrder = 9});
    MakeChild(parent, u"dockedX", {.zOrder = -60, .xDocked = true});
    MakeChild(parent, u"lowZ", {.zOrder = 1});
    MakeChild(parent, u"tieWithLowZ", {.zOrder = 1});
    EXPECT_EQ(NamesInOrder(*parent, ChildList::kPaintOrder),
              (std::vector<std::string>{"lowZ", "tieWithLowZ", "highZ", "dockedX", "dockedBoth",
                                        "overlay"}));
}

TEST_F(ChildControlListTest, OverlayDescendantsAreCountedUpTheTreeAndUncountedWhenTheyLeave)
{
    RCPtr<LControl> top(new LControl(nullptr, u"top"));
    RCPtr<LControl> middle = MakeChild(top, u"middle");
    RCPtr<LControl> overlay = MakeChild(middle, u"overlay", {.clipToParent = false});
    MakeChild(overlay, u"overlayInside", {.clipToParent = false});
    EXPECT_EQ(overlay->GetNonClippingDescendantCount(), 1);
    EXPECT_EQ(middle->GetNonClippingDescendantCount(), 2);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 2);

    EXPECT_EQ(overlay->SetParent(RCPtr<LControl>()), 0);
    EXPECT_EQ(middle->GetNonClippingDescendantCount(), 0);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 0);

    // Joining again carries the subtree's count along.
    EXPECT_EQ(overlay->SetParent(top), 0);
    EXPECT_EQ(top->GetNonClippingDescendantCount(), 2);
    EXPECT_EQ(overlay->SetParent(top), 1);
}

struct GetAtCase
{
    const char* name;
    int32_t children;
    uint32_t index;
    int32_t order;
    bool readOnly;
    int line;
};

class ChildControlListGetAt : public ControlFixture, public testing::WithParamInterface<GetAtCase>
{
};

TEST_P(ChildControlListGetAt, FaultTextsAndTheIndexIsTestedFirst)
{
    const GetAtCase& row = GetParam();
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    for (int32_t index = 0; index < row.children; ++index) {
        MakeChild(parent, WideString::Format(u"child%d", index).GetText());
    }
    const std::string expected =
        "Runtime Error : Orv::LControl::ChildControlList::GetAt : ControlBase\\Control : Line " +
        std::to_string(row.line);
    try {
        if (row.readOnly) {
            const ChildList& list = parent->GetChildren();
            list.GetAt(row.index, row.order);
        } else {
            parent->GetChildren().GetAt(row.index, row.order);
        }
        FAIL() << "no fault";
    } catch (const std::runtime_error& fault) {
        EXPECT_EQ(std::string(fault.what()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChildControlListGetAt,
    testing::Values(GetAtCase{"IndexAtCount", 2, 2, 0, false, 3327},
                    GetAtCase{"IndexOnEmptyList", 0, 0, 0, false, 3327},
                    GetAtCase{"UnknownOrder", 1, 0, 3, false, 3347},
                    GetAtCase{"NegativeOrder", 1, 0, -1, false, 3347},
                    GetAtCase{"UnknownOrderOnEmptyListFaultsOnTheIndex", 0, 0, 3, false, 3327},
                    GetAtCase{"ReadOnlyIndexAtCount", 1, 1, 1, true, 3355},
                    GetAtCase{"ReadOnlyUnknownOrder", 1, 0, 3, true, 3375},
                    GetAtCase{"ReadOnlyUnknownOrderOnEmptyList", 0, 0, 3, true, 3355}),
    [](const testing::TestParamInfo<GetAtCase>& info) { return std::string(info.param.name); });

// Children the list carried to new storage while it grew to `count` one child at a time, and
// while it shrank again from the last: whenever its first slot moves, every child already in it
// moved with it.
struct Carried
{
    uint64_t adding = 0;
    uint64_t removing = 0;
};

Carried CarriedWhileGrowingAndShrinking(uint32_t count)
{
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    ChildList& list = parent->GetChildren();
    Carried carried;
    const RCPtr<LControl>* first = nullptr;
    for (uint32_t index = 0; index < count; ++index) {
        const std::string name = "child " + std::to_string(index);
        RCPtr<LControl> child(new LControl(parent, WideString(name.c_str())));
        EXPECT_EQ(child->GetParent().Get(), parent.Get());
        const RCPtr<LControl>* now = &list.GetAt(0, ChildList::kInsertionOrder);
        if (index > 0 && now != first) {
            carried.adding += index;
        }
        first = now;
    }
    EXPECT_EQ(list.GetCount(), count);
    EXPECT_EQ(Narrow(list.GetAt(count - 1, ChildList::kInsertionOrder)->GetName()),
              "child " + std::to_string(count - 1));
    for (uint32_t left = count; left > 1; --left) {
        const RCPtr<LControl> last = list.GetAt(left - 1, ChildList::kInsertionOrder);
        EXPECT_EQ(list.Remove(last), static_cast<int32_t>(left - 1));
        const RCPtr<LControl>* now = &list.GetAt(0, ChildList::kInsertionOrder);
        if (now != first) {
            carried.removing += left - 1;
        }
        first = now;
    }
    return carried;
}

// A long chain of siblings is built one child at a time: the list's storage grows in steps
// that keep the children carried over a run linear in their number, and removing from the last
// (as Clear and a tree's end go) carries none of them.
TEST_F(ChildControlListTest, GrowingAndShrinkingCarryTheChildrenALinearNumberOfTimes)
{
    constexpr uint32_t kSizes[] = {1000, 4000};
    Carried at[2];
    for (int row = 0; row < 2; ++row) {
        const uint32_t size = kSizes[row];
        SCOPED_TRACE(size);
        at[row] = CarriedWhileGrowingAndShrinking(size);
        EXPECT_LE(at[row].adding, 2ull * size) << "children carried while adding";
        EXPECT_LE(at[row].removing, uint64_t{size}) << "children carried while removing";
    }
    // Four times the children, about four times the work: a list that moved at every step would
    // carry sixteen times as many.
    EXPECT_LE(at[1].adding, 5 * at[0].adding + 2ull * kSizes[1])
        << "carried at " << kSizes[0] << ": " << at[0].adding << ", at " << kSizes[1] << ": "
        << at[1].adding;
}

TEST_F(ChildControlListTest, AControlCannotBecomeItsOwnAncestor)
{
    RCPtr<LControl> top(new LControl(nullptr, u"top"));
    RCPtr<LControl> child = MakeChild(top, u"child");
    RCPtr<LControl> grandchild = MakeChild(child, u"grandchild");
    EXPECT_EQ(top->SetParent(grandchild), E_INVALIDARG);
    EXPECT_EQ(child->SetParent(child), E_INVALIDARG);
    EXPECT_FALSE(top->GetParent());
    EXPECT_EQ(child->GetParent().Get(), top.Get());
}

TEST_F(ChildControlListTest, ATreeGoesWithItsLastHolderWhateverItsShape)
{
    {
        RCPtr<LControl> top(new LControl(nullptr, u"top"));
        RCPtr<LControl> child = MakeChild(top, u"child");
        MakeChild(child, u"grandchild");
        MakeChild(top, u"second");
        child->GetContextMenuUpdater();
        EXPECT_EQ(LControl::GetLiveCount(), 4);
        EXPECT_EQ(child->GetTopLevelControl().Get(), top.Get());
    }
    EXPECT_EQ(LControl::GetLiveCount(), 0);

    // A child held elsewhere does not keep its parent: the parent goes and lets the child go
    // free with its own subtree.
    RCPtr<LControl> kept;
    {
        RCPtr<LControl> top(new LControl(nullptr, u"top"));
        kept = MakeChild(top, u"kept");
        MakeChild(kept, u"inner");
        MakeChild(top, u"sibling");
    }
    EXPECT_EQ(LControl::GetLiveCount(), 2);
    EXPECT_FALSE(kept->GetParent());
    EXPECT_TRUE(kept->FindChild(u"inner"));
    kept = nullptr;
}

}  // namespace

namespace {

// Children named as a skin may name them, made to share one value of the standard library's
// string hash: each is found, renamed and refused as a twin in a few comparisons, as any name is.
TEST_F(ChildControlListTest, ChildrenNamedToShareOneHashAreFoundInAFewComparisonsEach)
{
    constexpr int kSegments = 11;  // 2,048 children
    const std::vector<std::u16string> names = SharedHash::TextsOfOneHash(kSegments);
    ASSERT_EQ(std::hash<std::u16string_view>{}(names[0]),
              std::hash<std::u16string_view>{}(names.back()));
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    ChildList& list = parent->GetChildren();
    for (const std::u16string& name : names) {
        RCPtr<LControl> child(new LControl(parent, WideString(name.c_str())));
        ASSERT_EQ(child->GetParent().Get(), parent.Get());
    }
    RCPtr<LControl> twin(new LControl(parent, WideString(names[5].c_str())));
    EXPECT_TRUE(twin->GetParent().IsNull());
    for (const std::u16string& name : names) {
        ASSERT_NE(list.FindByName(WideString(name.c_str())), nullptr);
    }
    const RCPtr<LControl> renamed(list.FindByName(WideString(names[7].c_str())));
    EXPECT_EQ(list.RenameChild(renamed, WideString(names[8].c_str())), E_FAIL);
    EXPECT_EQ(list.RenameChild(renamed, WideString(u"plain")), S_OK);
    EXPECT_EQ(list.FindByName(WideString(names[7].c_str())), nullptr);
    EXPECT_EQ(list.FindByName(WideString(u"plain")), renamed.Get());
    // About three lookups a name, each down at most twice log2(2,048) levels of a balanced tree
    // and the comparison that tells a match.
    EXPECT_LE(list.GetNameComparisons(), 4 * names.size() * (2 * kSegments + 1));
}

}  // namespace
