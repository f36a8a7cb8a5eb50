// The context menu's pop-up: made hidden from the skin's "contextMenu", filled
// with a copy of the menu, shown to the owner before it opens, placed at the pointer inside the
// window; and opening documents with the shell.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlBase/MenuDescriptor.h"
#include "ControlBase/OpenWithShell.h"
#include "ControlBase/RootWindow.h"
#include "Controls/PopupMenu.h"
#include "RootWindowSupport.h"
#include "SkinApplySupport.h"
#include "Win32Test/ShellRecorder.h"

namespace {

using Orv::LControl;
using Orv::LPopupMenu;
using Orv::RCPtr;
using Orv::WideString;
using SkinApplyTest::Skin;
using SkinApplyTest::SkinApplyFixture;
using SkinApplyTest::SubControl;

// Records what the pop-up looked like when its owner was asked.
class MenuOwner : public LControl
{
public:
    MenuOwner(const RCPtr<LControl>& parent, const WideString& name) : LControl(parent, name) {}
    // Called during opening, before the pop-up is shown. It records the pop-up (null if the menu
    // control is not an LPopupMenu), whether it was still hidden, and whether it already held a
    // descriptor. The tests use these to check the order of steps inside ShowContextMenu.
    void OnContextMenuOpening(const RCPtr<LControl>& menu) override
    {
        auto* popup = dynamic_cast<LPopupMenu*>(menu.Get());
        opened.push_back(popup);
        hiddenWhenAsked = !menu->GetLayout()->isVisible;
        // Counts as filled only for a real pop-up that has a descriptor, so a failed cast leaves
        // this false.
        filledWhenAsked = popup != nullptr && popup->GetMenuDescriptor();
    }
    // One non-owning pointer per hook call, in call order; each test reads an entry right after
    // the opening that added it.
    std::vector<LPopupMenu*> opened;
    bool hiddenWhenAsked = false;
    bool filledWhenAsked = false;
};

// A fresh two-item descriptor on each call, so each test owns its menu; the item counts of 2
// checked in the pop-up come from here.
RCPtr<Orv::LMenuDescriptor> TwoEntries()
{
    RCPtr<Orv::LMenuDescriptor> menu = Orv::LMenuDescriptor::Create();
    menu->AddItem(0, u"Cut", u"NID_EDIT_CUT_REQ", 1, 0);
    menu->AddItem(1, u"Copy", u"NID_EDIT_COPY_REQ", 1, 0);
    return menu;
}

class ContextMenu : public SkinApplyFixture
{
protected:
    void SetUp() override
    {
        SkinApplyFixture::SetUp();
        // The skin's contextMenu entry names this class; the last test of this group shows what
        // happens when the name makes a plain control instead.
        factory->RegisterControlCreateFunction(u"Framework.PopupMenu",
                                               &Orv::ControlCreateFunction<LPopupMenu>);
        factory->RegisterControlCreateFunction(u"Test.Owner",
                                               &Orv::ControlCreateFunction<MenuOwner>);
    }

    // The top is detached from its window, and both references are dropped, before the base
    // fixture's own teardown runs.
    void TearDown() override
    {
        if (top) {
            top->SetRootWindow(nullptr);
        }
        window = nullptr;
        top = nullptr;
        SkinApplyFixture::TearDown();
    }

    // Builds a 1024x768 top holding an owner at (100,50) sized 200x100. When asked, it also adds a
    // 60x40 contextMenu entry to skin A beside top. The top is attached to a root window served by
    // host and laid out, and the owner is found. The ASSERTs return from Build only.
    void Build(bool withMenu)
    {
        const std::string menu = withMenu
                                     ? SubControl("contextMenu", "XSizeAbs=\"60\" YSizeAbs=\"40\"",
                                                  "", "Framework.PopupMenu")
                                     : "";
        top = BuildTop("<Skins>" +
                       Skin("A", "",
                            SubControl("top", "XSizeAbs=\"1024\" YSizeAbs=\"768\"",
                                       Skin("top", "",
                                            SubControl("owner",
                                                       "XPositionAbs=\"100\" YPositionAbs=\"50\" "
                                                       "XSizeAbs=\"200\" YSizeAbs=\"100\"",
                                                       "", "Test.Owner"))) +
                                menu) +
                       "</Skins>");
        ASSERT_TRUE(top);
        // host also answers the pointer position that the pop-up is placed at; the tests set
        // host.pointer before opening.
        window = Orv::LRootWindow::Create(nullptr, &host);
        ASSERT_EQ(top->SetRootWindow(window), 0);
        // Layout runs before any menu is placed, because placement is bounded by the 1024x768
        // window that the width check confirms.
        top->UpdateLayout();
        ASSERT_EQ(top->GetRect().width, 1024);
        // A raw pointer is enough: the top keeps the owner alive as its child.
        owner = dynamic_cast<MenuOwner*>(top->FindChild(u"owner").Get());
        ASSERT_NE(owner, nullptr);
    }

    // Declared before window, so it is destroyed after the window that was given its address.
    RootWindowTest::RecordingServices host;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<LControl> top;
    MenuOwner* owner = nullptr;
};

TEST_F(ContextMenu, OpensHiddenFilledAndAskedAtThePointerInsideTheWindow)
{
    Build(true);
    struct Case
    {
        Orv::PointL pointer;
        Orv::PointL expected;
    };
    const RCPtr<Orv::LMenuDescriptor> menu = TwoEntries();
    // -1: the window's edge less the menu's size (the menu sizes itself to its rows).
    for (const Case& row :
         {Case{{150, 80}, {150, 80}}, Case{{1000, 750}, {-1, -1}}, Case{{-5, 3}, {0, 3}}}) {
        // Row 2: 1000 plus the menu's width passes 1024, so x becomes 1024 minus the width, and
        // likewise for y. Row 3: x of -5 is pulled up to 0 while y of 3 is kept.
        SCOPED_TRACE(std::to_string(row.pointer.x) + "," + std::to_string(row.pointer.y));
        host.pointer = row.pointer;
        // Cleared per row, so index 0 is always this row's pop-up even though the owner was opened
        // before.
        owner->opened.clear();
        ASSERT_EQ(owner->ShowContextMenu(menu), S_OK);
        ASSERT_EQ(owner->opened.size(), 1u);
        LPopupMenu* popup = owner->opened[0];
        // The pop-up becomes the owner's child under the skin entry's name.
        EXPECT_EQ(owner->FindChild(u"contextMenu").Get(), popup);
        EXPECT_TRUE(owner->hiddenWhenAsked);
        EXPECT_TRUE(owner->filledWhenAsked);
        // A copy: the owner's menu is not the one shown.
        EXPECT_NE(popup->GetMenuDescriptor().Get(), menu.Get());
        EXPECT_EQ(popup->GetMenuDescriptor()->GetItems().GetCount(), 2u);
        EXPECT_TRUE(popup->GetLayout()->isVisible);
        EXPECT_TRUE(popup->HasFocus());
        const Orv::PointD at = popup->GetWindowOrigin();
        const Orv::RectD& box = popup->GetRect();
        EXPECT_GT(box.width, 0);
        EXPECT_GT(box.height, 0);
        // A negative expected value selects the clamped position, computed from the size the
        // pop-up gave itself.
        EXPECT_EQ(at.x, row.expected.x < 0 ? 1024 - box.width : row.expected.x);
        EXPECT_EQ(at.y, row.expected.y < 0 ? 768 - box.height : row.expected.y);
    }
    // Only the latest menu stays.
    EXPECT_EQ(owner->GetChildren().GetCount(), 1u);
}

// With no contextMenu entry in the skin, ShowContextMenu still answers S_OK but makes no child and
// never calls the hook.
TEST_F(ContextMenu, WithoutAContextMenuControlNothingOpens)
{
    Build(false);
    ASSERT_EQ(owner->ShowContextMenu(TwoEntries()), S_OK);
    EXPECT_TRUE(owner->opened.empty());
    EXPECT_EQ(owner->GetChildren().GetCount(), 0u);
}

TEST_F(ContextMenu, SetMenuDescriptorRefusesNullAndEscapeClosesTheMenu)
{
    Build(true);
    ASSERT_EQ(owner->ShowContextMenu(TwoEntries()), S_OK);
    LPopupMenu* popup = owner->opened.at(0);
    // Null is refused with E_INVALIDARG and the earlier descriptor is kept.
    EXPECT_EQ(popup->SetMenuDescriptor(nullptr), E_INVALIDARG);
    EXPECT_TRUE(popup->GetMenuDescriptor());
    const RCPtr<Orv::LKeyParam> escape(new Orv::LKeyParam(
        Orv::KeyCode(static_cast<uint32_t>(VK_ESCAPE), true, false, Orv::KeyModifierFlags{0}), 1));
    // Handled (0): the key goes no further.
    EXPECT_EQ(popup->OnKeyHook(escape), 0);
    // Closing shows as the pop-up's layout turning invisible.
    EXPECT_FALSE(popup->GetLayout()->isVisible);
}

// SetContextMenu stores a descriptor, and a right click opens it. A second descriptor replaces the
// first, and its pop-up replaces the old child, so the owner still has one.
TEST_F(ContextMenu, ARightClickOpensTheControlsMenuAndANewMenuReplacesIt)
{
    Build(true);
    host.pointer = Orv::PointL{120, 60};
    ASSERT_EQ(owner->SetContextMenu(TwoEntries()), S_OK);
    const RCPtr<Orv::LMouseButtonParam> click(new Orv::LMouseButtonParam(4, 20, 10, 0, 0, 0, 0));
    ASSERT_EQ(owner->OnRightClick(click), S_OK);
    ASSERT_EQ(owner->opened.size(), 1u);
    EXPECT_EQ(owner->opened[0]->GetMenuDescriptor()->GetItems().GetCount(), 2u);

    RCPtr<Orv::LMenuDescriptor> single = Orv::LMenuDescriptor::Create();
    single->AddItem(0, u"Paste", u"NID_EDIT_PASTE_REQ", 1, 0);
    ASSERT_EQ(owner->SetContextMenu(single), S_OK);
    // The stored descriptor is the caller's own object, unlike the copy the pop-up shows.
    EXPECT_EQ(owner->GetContextMenu().Get(), single.Get());
    ASSERT_EQ(owner->OnRightClick(click), S_OK);
    ASSERT_EQ(owner->opened.size(), 2u);
    EXPECT_EQ(owner->opened[1]->GetMenuDescriptor()->GetItems().GetCount(), 1u);
    EXPECT_EQ(owner->GetChildren().GetCount(), 1u);
    ASSERT_EQ(owner->SetContextMenu(nullptr), S_OK);
}

// With hot keys for both commands in the window, SetContextMenu adds direct handlers for the new
// menu's commands and removes the previous menu's. A null menu removes them all.
TEST_F(ContextMenu, ANewMenuUnbindsTheOldMenusHotKeysAndBindsItsOwn)
{
    Build(true);
    window->GetHotKeys()->GetHotKeys().AddHotKey(
        Orv::KeyCode(0x77u, true, false, Orv::KeyModifierFlags{0}), u"NID_T_CUT");
    window->GetHotKeys()->GetHotKeys().AddHotKey(
        Orv::KeyCode(0x78u, true, false, Orv::KeyModifierFlags{0}), u"NID_T_PASTE");
    RCPtr<Orv::LMenuDescriptor> cut = Orv::LMenuDescriptor::Create();
    cut->AddItem(0, u"Cut", u"NID_T_CUT", 1, 0);
    RCPtr<Orv::LMenuDescriptor> paste = Orv::LMenuDescriptor::Create();
    paste->AddItem(0, u"Paste", u"NID_T_PASTE", 1, 0);
    const auto& handler = owner->GetNotificationHandler();
    ASSERT_TRUE(handler);
    // A null distributor asks about direct handlers, the kind SetContextMenu adds.
    const RCPtr<Orv::LNotificationDistributor> direct;
    ASSERT_EQ(owner->SetContextMenu(cut), S_OK);
    EXPECT_TRUE(handler->HasHandler(direct, u"NID_T_CUT"));
    ASSERT_EQ(owner->SetContextMenu(paste), S_OK);
    EXPECT_FALSE(handler->HasHandler(direct, u"NID_T_CUT"));
    EXPECT_TRUE(handler->HasHandler(direct, u"NID_T_PASTE"));
    ASSERT_EQ(owner->SetContextMenu(nullptr), S_OK);
    EXPECT_FALSE(handler->HasHandler(direct, u"NID_T_PASTE"));
}

TEST_F(ContextMenu, AContextMenuOfAnotherClassIsClosedNotLeftUnderTheControl)
{
    // A new factory is needed because SetUp already registered the real pop-up under this name.
    // Here that name builds a plain control, which is not an LPopupMenu, so no pop-up child is
    // made and the hook is skipped.
    factory = Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
    application->SetControlFactory(factory);
    RegisterBase(u"Test.Base");
    RegisterBase(u"Framework.PopupMenu");  // a plain control under the pop-up's name
    factory->RegisterControlCreateFunction(u"Test.Owner", &Orv::ControlCreateFunction<MenuOwner>);
    Build(true);
    ASSERT_EQ(owner->ShowContextMenu(TwoEntries()), S_OK);
    EXPECT_TRUE(owner->opened.empty());
    EXPECT_EQ(owner->GetChildren().GetCount(), 0u);
}

class ShellOpen : public testing::Test
{
protected:
    // The recorder takes every OpenWithShell call for the test, so nothing is started. TearDown
    // removes it, so later tests reach ShellExecuteW itself.
    void SetUp() override { Win32Test::SetShellRecorder(&recorder); }
    void TearDown() override { Win32Test::SetShellRecorder(nullptr); }
    Win32Test::ShellRecorder recorder;
};

// The whole text, spaces and quotes included, goes over as the file, with verb open, no parameters
// or directory, shown normally. SE_ERR_NOASSOC and 32 both map to E_FAIL, since only shell answers
// above 32 count as success.
TEST_F(ShellOpen, HandsTheTextOverAsOneFileAndReadsTheAnswer)
{
    const WideString link(u"https://example.invalid/a b?c=\"d\"");
    EXPECT_EQ(Orv::OpenWithShell(link), S_OK);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].verb == u"open");
    EXPECT_TRUE(recorder.calls[0].file == std::u16string(link.GetText()));
    EXPECT_TRUE(recorder.calls[0].parameters.empty());
    EXPECT_TRUE(recorder.calls[0].directory.empty());
    EXPECT_EQ(recorder.calls[0].showCommand, SW_SHOWNORMAL);
    recorder.answer = SE_ERR_NOASSOC;
    EXPECT_EQ(Orv::OpenWithShell(link), E_FAIL);
    recorder.answer = 32;
    EXPECT_EQ(Orv::OpenWithShell(link), E_FAIL);
}

// A text starting with a dash, and the empty text, are refused before the shell is asked, so
// nothing is recorded.
TEST_F(ShellOpen, ATextTheOpenerWouldReadAsAnOptionIsRefused)
{
    EXPECT_EQ(Orv::OpenWithShell(u"--manual"), E_FAIL);
    EXPECT_EQ(Orv::OpenWithShell(u""), E_FAIL);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST(ShellExecute, AFailedSpawnAnswersNoAssociation)
{
    // Without a recorder: the opener is not on this PATH, so nothing starts.
    const char* saved = std::getenv("PATH");
    // PATH is restored right after the call so later tests see it again; an unset PATH comes back
    // as empty, not unset.
    const std::string kept = saved != nullptr ? saved : "";
    setenv("PATH", "/nonexistent-orv", 1);
    const HINSTANCE answer =
        ShellExecuteW(nullptr, u"open", u"/tmp/none.txt", nullptr, nullptr, SW_SHOWNORMAL);
    setenv("PATH", kept.c_str(), 1);
    EXPECT_EQ(reinterpret_cast<intptr_t>(answer), SE_ERR_NOASSOC);
    // A file starting with a dash gets the same answer.
    EXPECT_EQ(reinterpret_cast<intptr_t>(
                  ShellExecuteW(nullptr, u"open", u"-x", nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
}

}  // namespace
