// Finding a child by name takes nothing from the heap: sibling references resolve their names
// once per sibling, so a copy of each name looked up would cost a long chain an allocation per
// step. This program counts the requests to the global allocation functions, so it is a program
// of its own.
#include <gtest/gtest.h>

#include <string>

#include "ControlTestSupport.h"
#include "ReplacedAllocation.h"

using ReplacedAllocation::requests;

namespace {

using ControlTest::ControlFixture;
using Orv::LControl;
using Orv::RCPtr;
using Orv::WideString;
using ChildList = LControl::ChildControlList;

class ChildLookupAllocationTest : public ControlFixture
{
};

// Names past any short-string buffer, a short one, and names no child bears.
TEST_F(ChildLookupAllocationTest, FindingAChildByNameAllocatesNothing)
{
    const WideString names[] = {u"a name longer than any short string keeps in place", u"meter",
                                u"another long sibling name, referenced by the next"};
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    for (const WideString& name : names) {
        RCPtr<LControl> child(new LControl(parent, name));
        ASSERT_EQ(child->GetParent().Get(), parent.Get());
    }
    const WideString missing[] = {u"a long name that no child of this parent happens to bear",
                                  u"gauge", u""};
    const ChildList& list = parent->GetChildren();

    for (const WideString& name : names) {
        SCOPED_TRACE(ControlTest::Narrow(name));
        const long before = requests;
        LControl* found = list.FindByName(name);
        const long taken = requests - before;
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->GetName() == name);
        EXPECT_EQ(taken, 0) << "requests while finding a child";
    }
    for (const WideString& name : missing) {
        SCOPED_TRACE(ControlTest::Narrow(name));
        const long before = requests;
        LControl* found = list.FindByName(name);
        const long taken = requests - before;
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(taken, 0) << "requests while missing a child";
    }
}

// Removing a child finds its name entry the same way: the list lets it go without allocating.
TEST_F(ChildLookupAllocationTest, RemovingANamedChildAllocatesNothing)
{
    const WideString name(u"a name longer than any short string keeps in place");
    RCPtr<LControl> parent(new LControl(nullptr, u"parent"));
    RCPtr<LControl> child(new LControl(parent, name));
    ASSERT_EQ(child->GetParent().Get(), parent.Get());

    const long before = requests;
    const int32_t removedAt = parent->GetChildren().Remove(child);
    const long taken = requests - before;
    EXPECT_EQ(removedAt, 0);
    EXPECT_EQ(taken, 0) << "requests while removing a child";
    EXPECT_EQ(parent->GetChildren().FindByName(name), nullptr);
    EXPECT_FALSE(child->GetParent());
}

}  // namespace
