// Keys on a small tree under a root window: the control's own local hot keys, its siblings' in
// their order, the root window's and the application's hot keys; clients that close controls
// while a key travels; context menus from string tables and menu entries bound to hot keys.
//
//   root
//   `- P: A (tab 1), B (tab 2, no hot keys), C (tab 3), D (tab 4); A, C and D hold local hot keys

#include <gtest/gtest.h>

#include "ControlBase/ContextMenuStrings.h"
#include "ControlBase/MenuDescriptor.h"
#include "ControlFocusTestSupport.h"
#include "Notification/ApplicationNotificationCenter.h"
#include "StorageMoves.h"
#include "System/GlobalHotKeyManager.h"

namespace {

using namespace FocusTest;
using Orv::KeyCode;

// Virtual keys used below. F5 is bound by both the window and the application, F8 only by the
// window and F9 only by the application; F6 and F7 appear only in the local tables of A, C and D.
constexpr uint32_t kF5 = 0x74;
constexpr uint32_t kF6 = 0x75;
constexpr uint32_t kF7 = 0x76;
constexpr uint32_t kF8 = 0x77;
constexpr uint32_t kF9 = 0x78;

// An empty distributor pointer, passed as the sender when asking a handler whether it handles a
// notification id.
RCPtr<Orv::LNotificationDistributor> NoSender()
{
    return RCPtr<Orv::LNotificationDistributor>();
}

// Every hot key below is added under a key code of this form; only the virtual key changes from
// call to call.
KeyCode Key(uint32_t virtualKey)
{
    return KeyCode(virtualKey, true, false, 0);
}

// Builds the root/P/A..D tree on a root window and gives A, C and D their local tables. It also
// records notifications on two sides: one client on the window for NID_T_WINDOW and NID_T_BOTH,
// one on the application's notification center for NID_T_APP and NID_T_BOTH.
class ControlKeys : public ControlTest::ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        // F6 is bound by all three; F7 by A alone. Nobody binds F5.
        TablesByName()[u"A"] =
            Table({{u"LHK.1.NID_T_A_ALL", u"VKEY_F6"}, {u"LHK.2.NID_T_A_OWN", u"VKEY_F7"}});
        // The tables are keyed by the probes' names and are filled before any probe is made.
        TablesByName()[u"C"] = Table({{u"LHK.1.NID_T_C_ALL", u"VKEY_F6"}});
        TablesByName()[u"D"] = Table({{u"LHK.1.NID_T_D_ALL", u"VKEY_F6"}});
        window = RootWindowTest::MakeWindow(RCPtr<Orv::LRenderer>(), &services);
        // The last argument is the tab order; root takes 0, and P's children take 1 to 4 as drawn
        // in the header.
        root = MakeProbe(nullptr, u"root", 0, 0, 1024, 768, 0);
        p = MakeProbe(root, u"P", 0, 0, 400, 300, 1);
        a = MakeProbe(p, u"A", 10, 10, 50, 20, 1);
        b = MakeProbe(p, u"B", 10, 40, 50, 20, 2);
        c = MakeProbe(p, u"C", 10, 70, 50, 20, 3);
        d = MakeProbe(p, u"D", 10, 100, 50, 20, 4);
        ASSERT_EQ(window->SetRootControl(root), S_OK);
        // All probes append to the one log, as "Name:NotificationId" entries such as
        // "C:NID_SIBLING_KEY".
        for (Probe* probe : {root.Get(), p.Get(), a.Get(), b.Get(), c.Get(), d.Get()}) {
            probe->log = &log;
        }
        windowClient = RCPtr<RecordingClient>(new RecordingClient());
        applicationClient = RCPtr<RecordingClient>(new RecordingClient());
        center = GetApplicationNotificationCenter();
        ASSERT_TRUE(center);
        ASSERT_TRUE(application->GetHotKeyManager());
        // NID_T_BOTH is registered on both sides, so a key bound by both shows which side received
        // it.
        for (const char16_t* id : {u"NID_T_WINDOW", u"NID_T_BOTH"}) {
            windowClient->Register(window, id);
        }
        for (const char16_t* id : {u"NID_T_APP", u"NID_T_BOTH"}) {
            applicationClient->Register(center, id);
        }
        // F5 goes into both the window's and the application's tables, so a test can check which
        // binding takes the key.
        window->GetHotKeys()->GetHotKeys().AddHotKey(Key(kF8), u"NID_T_WINDOW");
        window->GetHotKeys()->GetHotKeys().AddHotKey(Key(kF5), u"NID_T_BOTH");
        application->GetHotKeyManager()->GetHotKeys().AddHotKey(Key(kF9), u"NID_T_APP");
        application->GetHotKeyManager()->GetHotKeys().AddHotKey(Key(kF5), u"NID_T_BOTH");
    }

    void TearDown() override
    {
        // The clients unregister while the window and the center they listen to are still held.
        windowClient->UnregisterAll();
        applicationClient->UnregisterAll();
        windowClient = nullptr;
        applicationClient = nullptr;
        center = nullptr;
        for (RCPtr<Probe>* probe : {&root, &p, &a, &b, &c, &d}) {
            *probe = nullptr;
        }
        // Runs once the fixture has dropped its own probe pointers; the window itself is released
        // next.
        window->DropBackReferences();
        window = nullptr;
        // Clearing the tables keeps this test's bindings from reaching controls of the same name
        // in the next test.
        TablesByName().clear();
        ControlFixture::TearDown();
    }

    // The hot keys' notifications wait in the queues: drain them.
    void Drain()
    {
        // The window's queue is processed first, then the application's idle pass; the recording
        // clients see hot-key notifications only after this.
        window->ProcessNotifications(false);
        application->OnIdle(false);
    }

    // Lists, in log order, the names of the controls that logged NID_SIBLING_KEY, meaning those
    // that were offered the key. For example, the entry "A:NID_SIBLING_KEY" adds "A".
    Names Offers() const
    {
        Names offers;
        for (const std::string& entry : log) {
            if (entry.find("NID_SIBLING_KEY") != std::string::npos) {
                offers.push_back(entry.substr(0, entry.find(':')));
            }
        }
        return offers;
    }

    RootWindowTest::RecordingServices services;
    RCPtr<Orv::LRootWindow> window;
    RCPtr<Orv::LNotificationCenter> center;
    RCPtr<RecordingClient> windowClient;
    RCPtr<RecordingClient> applicationClient;
    RCPtr<Probe> root, p, a, b, c, d;
    Names log;
};

// F9 matches no local key. The focused C checks its own table first, then the siblings are asked
// downward in tab order: B holds no hot keys and is skipped, A (tab 1) comes next, and the search
// wraps to D (tab 4). The key then reaches the application's F9 binding.
TEST_F(ControlKeys, AKeyFromCIsOfferedToItselfThenToAThenToD)
{
    ASSERT_GE(c->SetFocus(true), 0);
    log.clear();
    window->HandleKey(KeyFromWindow(kF9, 0));
    EXPECT_EQ(Offers(), (Names{"C", "A", "D"}));
    Drain();
    EXPECT_EQ(applicationClient->received, (Names{"NID_T_APP"}));
}

// With nothing in the visited path, the panel starts from its last child in tab order and goes
// down. It returns 1 here because no child binds F9.
TEST_F(ControlKeys, AKeyWithAnEmptyPathIsOfferedFromTheLastInTabOrder)
{
    const RCPtr<Orv::LKeyParam> key = KeyFromWindow(kF9, 0);
    EXPECT_EQ(p->HandleHotKeys(key), 1);
    EXPECT_EQ(Offers(), (Names{"D", "C", "A"}));
}

TEST_F(ControlKeys, OrderOfOffersAsTheKeyComesFromEachChild)
{
    struct Row
    {
        Probe* from;
        Names expected;
    };
    // The child placed in the visited path is where the key came from; it is skipped, and the
    // search starts at the sibling just below it, wrapping past the top. From B (tab 2), for
    // example, the order is A (1), then D (4), then C (3). B appears in no row because it has no
    // hot keys.
    const Row rows[] = {
        {a.Get(), {"D", "C"}},
        {b.Get(), {"A", "D", "C"}},
        {d.Get(), {"C", "A"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ControlTest::Narrow(row.from->GetName()));
        log.clear();
        const RCPtr<Orv::LKeyParam> key = KeyFromWindow(kF9, 0);
        // Adding the child to the visited path is how the key records its origin for
        // HandleHotKeys.
        key->visited.AddItem(RCPtr<LControl>(row.from));
        EXPECT_EQ(p->HandleHotKeys(key), 1);
        EXPECT_EQ(Offers(), row.expected);
    }
}

// F6 is bound by C itself, so it is consumed at C. F7 is bound only by A, so it stops at A before
// D is reached, and neither the window nor the application hears either key.
TEST_F(ControlKeys, ALocalHotKeyConsumesTheKeyWhereItIsFound)
{
    ASSERT_GE(c->SetFocus(true), 0);
    log.clear();
    window->HandleKey(KeyFromWindow(kF6, 0));
    EXPECT_EQ(log, (Names{"C:NID_SIBLING_KEY", "C:NID_T_C_ALL"})) << "its own hot key first";

    log.clear();
    window->HandleKey(KeyFromWindow(kF7, 0));
    EXPECT_EQ(log, (Names{"C:NID_SIBLING_KEY", "A:NID_SIBLING_KEY", "A:NID_T_A_OWN"}))
        << "a sibling's hot key, D never asked";
    Drain();
    EXPECT_TRUE(windowClient->received.empty());
    EXPECT_TRUE(applicationClient->received.empty());
}

// A disabled A is still offered the key (it logs NID_SIBLING_KEY), but it raises none of its own
// ids, so F7 travels on to D.
TEST_F(ControlKeys, AHiddenOrDisabledHolderIgnoresItsHotKeys)
{
    ASSERT_GE(c->SetFocus(true), 0);
    a->SetEnabled(false);
    log.clear();
    window->HandleKey(KeyFromWindow(kF7, 0));
    EXPECT_EQ(Offers(), (Names{"C", "A", "D"}));
    Names raised;
    for (const std::string& entry : log) {
        if (entry.find("NID_T_") != std::string::npos) {
            raised.push_back(entry);
        }
    }
    EXPECT_TRUE(raised.empty());
}

TEST_F(ControlKeys, AKeyNoControlTakesGoesToTheWindowsHotKeysThenTheApplications)
{
    struct Row
    {
        const char* name;
        uint32_t key;
        Names window;
        Names application;
    };
    const Row rows[] = {
        {"bound by the window", kF8, {"NID_T_WINDOW"}, {}},
        {"bound by the application", kF9, {}, {"NID_T_APP"}},
        {"bound by both: the window's wins", kF5, {"NID_T_BOTH"}, {}},
        {"bound by nobody", 0x79, {}, {}},
    };
    // B holds no hot keys, and none of its siblings binds F5, F8, F9 or the unbound key, so each
    // key climbs past the panel to the window.
    ASSERT_GE(b->SetFocus(true), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        windowClient->received.clear();
        applicationClient->received.clear();
        window->HandleKey(KeyFromWindow(row.key, 0));
        // A hot key only queues its notification; the recording client sees it after Drain.
        EXPECT_TRUE(windowClient->received.empty()) << "hot keys act at the next drain";
        Drain();
        EXPECT_EQ(windowClient->received, row.window);
        EXPECT_EQ(applicationClient->received, row.application);
    }
}

TEST_F(ControlKeys, ATopLevelControlOffersItsKeysToTheHotKeysDirectly)
{
    // Focus moves to root, which has no parent and so no siblings, letting F8 go straight to the
    // window's table.
    ASSERT_GE(root->ReleaseFocus(), 0);
    window->SetFocusControl(root);
    window->HandleKey(KeyFromWindow(kF8, 0));
    Drain();
    EXPECT_EQ(windowClient->received, (Names{"NID_T_WINDOW"}));
}

TEST_F(ControlKeys, AControlClosedInsideItsKeyHookHandlesTheKeyNoFurther)
{
    ASSERT_GE(b->SetFocus(true), 0);
    // The hook detaches B from P and returns 1. After that, B's own hot keys are the only ones
    // checked: the panel, the window and the application all stay silent, even though the
    // application binds F9.
    b->keyHook = [](Probe& self) {
        self.SetParent(RCPtr<LControl>());
        return Orv::ORVRESULT(1);
    };
    log.clear();
    // Bound by the application: a closed control, top-level now, would still reach it.
    window->HandleKey(KeyFromWindow(kF9, 0));
    Drain();
    EXPECT_TRUE(windowClient->received.empty());
    EXPECT_TRUE(applicationClient->received.empty());
    EXPECT_EQ(Offers(), (Names{"B"})) << "its own hot keys only; the panel never asked";
}

TEST_F(ControlKeys, AParentClosedWhileItOffersAKeyStopsOfferingAndStaysAliveToTheEnd)
{
    ASSERT_GE(c->SetFocus(true), 0);
    // A's client closes the panel: only its parent's child list holds it then.
    a->onNotification = [](Probe& self, const std::u16string& id) {
        if (id == u"NID_SIBLING_KEY") {
            self.GetParent()->SetParent(RCPtr<LControl>());
        }
    };
    // Dropping the fixture's pointer leaves root's child list as the test's only holder of P. The
    // pass itself must then keep P alive until it returns, after A has detached it.
    p = nullptr;
    log.clear();
    window->HandleKey(KeyFromWindow(kF8, 0));
    EXPECT_EQ(Offers(), (Names{"C", "A"})) << "D is not asked once the panel is closed";
    Drain();
    EXPECT_TRUE(windowClient->received.empty());
    // After the key has been handled, P is no longer a child of root.
    EXPECT_FALSE(root->FindChild(u"P"));
}

// --- Context menus from the string table

std::string Describe(const Orv::RCPtrArray<Orv::LMenuDescriptor>& menus)
{
    // Joins menus with "|" and items with ",", writing each item's key. For example, menus [X] and
    // [Y, Z] give "X|Y,Z", and an empty list gives "".
    std::string text;
    for (uint32_t menu = 0; menu < menus.GetCount(); ++menu) {
        text += menu > 0 ? "|" : "";
        const auto& items = menus.GetData()[menu]->GetItems();
        for (uint32_t item = 0; item < items.GetCount(); ++item) {
            text += (item > 0 ? "," : "") + ControlTest::Narrow(items.GetData()[item]->key);
        }
    }
    return text;
}

TEST_F(ControlKeys, BuildMenuFromStringsMakesOneMenuOrOnePerGroup)
{
    struct Row
    {
        const char* name;
        RCPtr<Orv::LStringTable> table;
        std::string expected;
    };
    // Entries named CONTEXT_MENU.<n>.<key> build one menu, and entries named
    // CONTEXT_MENU_<group>.<n>.<key> build one menu per group. When the single menu gets any
    // entries, the groups are left out. Groups match by their whole name, so A and AB stay apart.
    const Row rows[] = {
        {"one menu", Table({{u"CONTEXT_MENU.0.CUT", u"Cut"}, {u"CONTEXT_MENU.1.COPY", u"Copy"}}),
         "CUT,COPY"},
        {"the single menu wins over groups",
         Table({{u"CONTEXT_MENU.0.CUT", u"Cut"}, {u"CONTEXT_MENU_X.0.PASTE", u"Paste"}}), "CUT"},
        {"a group takes only its own entries",
         Table({{u"CONTEXT_MENU_A.0.X", u"x"},
                {u"CONTEXT_MENU_AB.0.Y", u"y"},
                {u"CONTEXT_MENU_AB.1.Z", u"z"}}),
         "X|Y,Z"},
        {"an id that ends at the dot adds no entry",
         Table({{u"CONTEXT_MENU_A.", u"nothing"}, {u"CONTEXT_MENU_A.0.X", u"x"}}), "X"},
        {"a group without entries adds no menu",
         Table({{u"CONTEXT_MENU_A", u"a"}, {u"CONTEXT_MENU_B.0.Y", u"y"}}), "Y"},
        {"an empty single menu falls back to the groups",
         Table({{u"CONTEXT_MENU.", u"nothing"}, {u"CONTEXT_MENU_B.0.Y", u"y"}}), "Y"},
        {"no context-menu entries", Table({{u"LABEL", u"text"}, {u"CONTEXT", u"x"}}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TablesByName()[u"M"] = row.table;
        // The control is made after its table is in place, at tab 5, behind D; it is detached
        // again at the end of each row so the next row's "M" is the only one under P.
        RCPtr<Probe> control = MakeProbe(p, u"M", 0, 0, 10, 10, 5);
        Orv::RCPtrArray<Orv::LMenuDescriptor> menus;
        EXPECT_EQ(control->BuildMenuFromStrings(menus), S_OK);
        EXPECT_EQ(Describe(menus), row.expected);
        control->SetParent(RCPtr<LControl>());
    }
}

// A caller's menu list that counts the menus it carried to new storage whenever it grew.
class WatchedMenus : public Orv::RCPtrArray<Orv::LMenuDescriptor>
{
    using Base = Orv::RCPtrArray<Orv::LMenuDescriptor>;

public:
    int32_t SetCount(uint32_t count) override
    {
        return Watch([&] { return Base::SetCount(count); });
    }
    int32_t InsertItems(uint32_t at, uint32_t count) override
    {
        return Watch([&] { return Base::InsertItems(at, count); });
    }
    int32_t InsertItem(uint32_t at, const RCPtr<Orv::LMenuDescriptor>& item) override
    {
        return Watch([&] { return Base::InsertItem(at, item); });
    }

    uint64_t carried = 0;

private:
    template <class Step>
    int32_t Watch(Step step)
    {
        // Compares the storage pointer before and after the step. If storage existed before and
        // moved, the elements it held are counted as carried: growing from 4 items into a new
        // block adds 4. A first allocation from empty storage adds nothing.
        const void* before = GetData();
        const uint32_t count = GetCount();
        const int32_t result = step();
        if (before != nullptr && GetData() != before) {
            carried += count;
        }
        return result;
    }
};

// A string table sets how many context-menu groups there are: their menus join the caller's list
// without carrying the ones before them each time, after the menus already there.
TEST_F(ControlKeys, ContextMenusOfManyGroupsJoinTheListWithoutCarryingItEachTime)
{
    // Each run returns its carried total, and ExpectLinearGrowth judges that total against the
    // number of groups.
    StorageMoves::ExpectLinearGrowth([](uint32_t count) {
        RCPtr<Orv::LStringTable> table(new Orv::LStringTable());
        for (uint32_t group = 0; group < count; ++group) {
            // Zero-padded group numbers keep the text order of the ids equal to their numeric
            // order, which the check on the last menu's key relies on.
            const Orv::WideString id =
                Orv::WideString::Format(u"CONTEXT_MENU_G%05u.0.K%u", group, group);
            EXPECT_EQ(table->SetString(id.GetText(), u"k"), 0);
        }
        WatchedMenus menus;
        // One empty menu is already in the list. The groups must be added behind it, it must stay
        // empty, and the call returns the number of menus it added.
        menus.AddItem(Orv::LMenuDescriptor::Create());
        EXPECT_EQ(Orv::BuildContextMenusFromStrings(*table, menus), static_cast<int32_t>(count));
        EXPECT_EQ(menus.GetCount(), count + 1);
        EXPECT_EQ(menus.GetData()[0]->GetItems().GetCount(), 0u);
        EXPECT_EQ(ControlTest::Narrow(menus.GetData()[count]->GetItems().GetData()[0]->key),
                  "K" + std::to_string(count - 1));
        return menus.carried;
    });
}

TEST_F(ControlKeys, MenuEntriesBoundToHotKeysArePassedOnWhereTheHotKeyWouldSendThem)
{
    // One top-level entry, then a "More" item whose two sub-entries carry the window's and the
    // application's ids, so the binding also has to reach nested items.
    RCPtr<Orv::LMenuDescriptor> menu = Orv::LMenuDescriptor::Create();
    menu->AddItem(0, u"Other", u"NID_T_OTHER", 1, 0);
    RCPtr<Orv::LMenuItemDescriptor> sub = Orv::LMenuItemDescriptor::Create(u"More", u"", 1, 0);
    sub->AddItem(0, u"Window", u"NID_T_WINDOW", 1, 0);
    sub->AddItem(1, u"Application", u"NID_T_APP", 1, 0);
    menu->InsertItem(1, sub);
    const auto& handler = c->GetNotificationHandler();
    ASSERT_TRUE(handler);

    // Binding adds handlers on C only for ids that some hot key sends: NID_T_WINDOW through the
    // window's F8 and NID_T_APP through the application's F9.
    c->BindMenuHotKeys(menu, true);
    EXPECT_TRUE(handler->HasHandler(NoSender(), u"NID_T_WINDOW"));
    EXPECT_TRUE(handler->HasHandler(NoSender(), u"NID_T_APP"));
    EXPECT_FALSE(handler->HasHandler(NoSender(), u"NID_T_OTHER")) << "no hot key binds it";
    for (const char16_t* id : {u"NID_T_WINDOW", u"NID_T_APP", u"NID_T_OTHER"}) {
        // Delivering each id to C passes the bound ones on to the side whose hot key sends them;
        // NID_T_OTHER goes nowhere.
        Orv::DeliverNotification(RCPtr<Orv::LNotificationReceiver>(c.Get()), id);
    }
    Drain();
    EXPECT_EQ(windowClient->received, (Names{"NID_T_WINDOW"}));
    EXPECT_EQ(applicationClient->received, (Names{"NID_T_APP"}));

    // Unbinding removes just the handlers the menu added; C's own NID_SIBLING_KEY handler remains.
    c->BindMenuHotKeys(menu, false);
    EXPECT_FALSE(handler->HasHandler(NoSender(), u"NID_T_WINDOW"));
    EXPECT_FALSE(handler->HasHandler(NoSender(), u"NID_T_APP"));
    EXPECT_TRUE(handler->HasHandler(NoSender(), u"NID_SIBLING_KEY")) << "its own bindings stay";
    windowClient->received.clear();
    applicationClient->received.clear();
    Orv::DeliverNotification(RCPtr<Orv::LNotificationReceiver>(c.Get()), u"NID_T_WINDOW");
    Drain();
    EXPECT_TRUE(windowClient->received.empty());
    menu->Clear();
}

TEST_F(ControlKeys, WithoutAMeasuredLabelAControlCountsAsClippedWhenItHasAName)
{
    // A has a name but no measured label, so it counts as clipped; a nameless control does not.
    EXPECT_TRUE(a->IsTextClipped());
    RCPtr<Probe> nameless = MakeProbe(p, u"", 0, 0, 10, 10, 5);
    EXPECT_FALSE(nameless->IsTextClipped());
    nameless->SetParent(RCPtr<LControl>());
}

}  // namespace
