// The clipboard service on headless host windows: edit requests reach the focused control, text
// crosses the system clipboard as another program sees it.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>

#include "ControlBase/ControlFactory.h"
#include "HostWindowSupport.h"
#include "Notification/NotificationCenter.h"
#include "ObjectBase/WrapperStringable.h"
#include "System/ClipBoard.h"
#include "System/GlobalHotKeyManager.h"
#include "System/KeyCode.h"
#include "Win32Test/Clipboard.h"

namespace {

using HostWindowTest::HostWindows;
using Orv::LClipboard;
using Orv::LControl;
using Orv::RCPtr;
using Text = Orv::LWrapperStringable<Orv::WideString>;

// Supports edit commands as told, accepts the codes it is given, records what it performs.
class EditControl : public LControl
{
public:
    // Whether commands are supported and which codes are accepted are both fixed here, so each
    // test shapes the focus target it needs.
    EditControl(const RCPtr<LControl>& parent, const char16_t* name, bool supports,
                std::set<int32_t> accepted)
        : LControl(parent, name), supports(supports), accepted(std::move(accepted))
    {
    }
    bool SupportsEditCommands() const override { return supports; }
    bool CanPerformEdit(int32_t code) override { return accepted.count(code) != 0; }
    // Every code is recorded even if it was never accepted. The result 7 lets tests see the
    // control's answer come back through the clipboard unchanged.
    Orv::ORVRESULT PerformEdit(int32_t code) override
    {
        performed.push_back(code);
        return 7;
    }
    bool supports;
    std::set<int32_t> accepted;
    std::vector<int32_t> performed;
};

// A plain child: no edit commands of its own.
class PlainControl : public LControl
{
public:
    PlainControl(const RCPtr<LControl>& parent, const char16_t* name) : LControl(parent, name) {}
};

// Anything that is not a wrapped wide string, a null payload included, reads as "<not text>", so a
// comparison fails visibly instead of crashing.
std::u16string TextOf(const RCPtr<Orv::LRefCountedObject>& payload)
{
    const auto* text = dynamic_cast<const Text*>(payload.Get());
    return text != nullptr ? std::u16string(text->GetValue().GetText()) : u"<not text>";
}

RCPtr<Orv::LRefCountedObject> MakeText(const char16_t* text)
{
    return RCPtr<Orv::LRefCountedObject>(Text::Create(Orv::WideString(text)));
}

// Keeps the terminating zero, as the Unicode clipboard block does: "ab" gives (2+1)*2 = 6 bytes.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text)
{
    std::vector<uint8_t> bytes((text.size() + 1) * 2);
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    return bytes;
}

class Clipboard : public HostWindows
{
protected:
    // The clipboard is fetched before start-up and must be initialised after it, which shows that
    // start-up is what initialises it. ResetClipboard removes anything left over by an earlier
    // test.
    void SetUp() override
    {
        HostWindows::SetUp();
        Win32Test::ResetClipboard();
        clipboard = app->GetClipboard();
        ASSERT_TRUE(clipboard);
        // The start-up registers the framework's control classes with the factory it needs.
        app->SetControlFactory(RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel")));
        ASSERT_EQ(app->RunApplicationStartup(), S_OK);
        ASSERT_TRUE(clipboard->IsInitialized());
    }
    // Both references are released before the host windows are torn down, and the system clipboard
    // is reset afterwards so no test's data reaches the next one.
    void TearDown() override
    {
        edit = nullptr;
        clipboard = nullptr;
        HostWindows::TearDown();
        Win32Test::ResetClipboard();
    }

    // A host window whose focus is on an edit control (under a plain child when asked).
    Orv::OSWindow* OpenWithEdit(bool supports, std::set<int32_t> accepted, bool plainChild = false)
    {
        // Open yields null on failure, and callers assert on the returned window.
        Orv::OSWindow* window = Open(u"root", 10, 10, 200, 100);
        if (window == nullptr) {
            return nullptr;
        }
        RCPtr<LControl> root = window->GetRootWindow()->GetRootControl();
        edit = RCPtr<EditControl>(new EditControl(root, u"edit", supports, std::move(accepted)));
        RCPtr<LControl> focus(edit.Get());
        // With plainChild set, the focus goes to a child of the edit control that has no edit
        // commands, so the clipboard has to walk up to the edit control.
        if (plainChild) {
            focus = RCPtr<LControl>(new PlainControl(RCPtr<LControl>(edit.Get()), u"plain"));
        }
        window->GetRootWindow()->SetFocusControl(focus);
        // Confirms the focus actually moved before any request is sent.
        EXPECT_EQ(window->GetRootWindow()->GetFocusControl().Get(), focus.Get());
        return window;
    }

    // Posting only queues the notification, and the idle pass delivers it, so both steps are
    // needed before checking performed.
    void PostAndDeliver(const char16_t* id)
    {
        ASSERT_EQ(GetApplicationNotificationCenter()->PostNamedNotification(id), S_OK);
        app->OnIdle(false);
    }

    RCPtr<LClipboard> clipboard;
    RCPtr<EditControl> edit;
};

TEST_F(Clipboard, TheFourRequestsReachTheFocusedControlWithTheirCodes)
{
    ASSERT_NE(OpenWithEdit(true, {0, 1, 2, 3}), nullptr);
    for (const char16_t* id : {u"NID_EDIT_CUT_REQ", u"NID_EDIT_COPY_REQ", u"NID_EDIT_PASTE_REQ",
                               u"NID_EDIT_DELETE_REQ"}) {
        PostAndDeliver(id);
    }
    // Posting cut, copy, paste and delete in that order recorded 1, 2, 3, 0, which is the code
    // each request carries.
    EXPECT_EQ(edit->performed, (std::vector<int32_t>{1, 2, 3, 0}));
}

TEST_F(Clipboard, AHotKeyOfTheGlobalTableCarriesItsRequestToTheControl)
{
    ASSERT_NE(OpenWithEdit(true, {2}), nullptr);
    const Orv::KeyCode key(u'c', Orv::KeyModifier::kCtrl);
    ASSERT_EQ(app->GetHotKeyManager()->GetHotKeys().AddHotKey(key, u"NID_EDIT_COPY_REQ"), S_OK);
    // The hot key only posts the copy request, so nothing is performed until the idle pass below
    // delivers it.
    EXPECT_EQ(app->GetHotKeyManager()->HandleKey(key), 0);
    app->OnIdle(false);
    EXPECT_EQ(edit->performed, (std::vector<int32_t>{2}));
}

TEST_F(Clipboard, AFocusedChildWithoutEditCommandsReachesItsNearestAncestorThatHasThem)
{
    ASSERT_NE(OpenWithEdit(true, {1}, true), nullptr);
    // The focused plain child has no edit commands, and both calls reach its parent, which accepts
    // code 1.
    EXPECT_TRUE(clipboard->CanPerformEdit(1));
    EXPECT_EQ(clipboard->PerformEdit(1), 7);
    EXPECT_EQ(edit->performed, (std::vector<int32_t>{1}));
}

TEST_F(Clipboard, ARefusedCodeRunsNothingAndTheCallbackStillConsumesTheRequest)
{
    ASSERT_NE(OpenWithEdit(true, {2}), nullptr);
    EXPECT_FALSE(clipboard->CanPerformEdit(1));
    // A refused code returns 1 without calling PerformEdit on the control, and the notification
    // callback below returns the same 1.
    EXPECT_EQ(clipboard->PerformEdit(1), 1);
    const RCPtr<Orv::LNotificationDistributor> center(GetApplicationNotificationCenter());
    const RCPtr<Orv::LNotification> cut = Orv::CreateNotification(u"NID_EDIT_CUT_REQ");
    EXPECT_EQ(clipboard->OnNotification(center, cut), 1);
    EXPECT_TRUE(edit->performed.empty());
}

TEST_F(Clipboard, NoTargetRunsNothing)
{
    // A target that answers false to SupportsEditCommands, found through a lying GetEditTarget.
    class Liar : public EditControl
    {
    public:
        using EditControl::EditControl;
        // Hands back itself even though it was built with supports false, so the clipboard's own
        // SupportsEditCommands check is what must stop the edit.
        RCPtr<LControl> GetEditTarget() override { return RCPtr<LControl>(this); }
    };
    struct Case
    {
        const char* name;
        bool openWindow;
        bool focus;
    };
    // The cases go from no root window at all, to a window with no focus, to a focused target that
    // refuses edit commands.
    for (const Case& c : {Case{"no active root window", false, false},
                          Case{"no focus", true, false}, Case{"target refuses", true, true}}) {
        SCOPED_TRACE(c.name);
        RCPtr<Liar> liar;
        if (c.openWindow) {
            Orv::OSWindow* window = Open(u"root", 10, 10, 200, 100);
            ASSERT_NE(window, nullptr);
            liar = RCPtr<Liar>(
                new Liar(window->GetRootWindow()->GetRootControl(), u"liar", false, {0, 1, 2, 3}));
            window->GetRootWindow()->SetFocusControl(c.focus ? RCPtr<LControl>(liar.Get())
                                                             : RCPtr<LControl>());
        }
        EXPECT_FALSE(clipboard->CanPerformEdit(2));
        // Each case gets the same refusal from a direct call and, just below, through the posted
        // copy request.
        EXPECT_EQ(clipboard->PerformEdit(2), 1);
        PostAndDeliver(u"NID_EDIT_COPY_REQ");
        // The first case opens no window and has no liar to inspect.
        if (liar) {
            EXPECT_TRUE(liar->performed.empty());
        }
    }
}

TEST_F(Clipboard, GetDataTwiceWithoutAChangeOpensTheClipboardOnce)
{
    ASSERT_TRUE(Win32Test::PutOtherProgramText(u"first"));
    const int before = Win32Test::ClipboardOpenCount();
    EXPECT_EQ(TextOf(clipboard->GetData()), u"first");
    EXPECT_EQ(TextOf(clipboard->GetData()), u"first");
    // Only the first read opened the clipboard, and the second was served from the cache. A change
    // by another program is then picked up by the next read.
    EXPECT_EQ(Win32Test::ClipboardOpenCount() - before, 1);
    ASSERT_TRUE(Win32Test::PutOtherProgramText(u"second"));
    EXPECT_EQ(TextOf(clipboard->GetData()), u"second");
}

TEST_F(Clipboard, SetDataPutsBothTextFormatsSizedByTheirEncodings)
{
    ASSERT_NE(Open(u"main", 0, 0, 100, 100), nullptr);
    EXPECT_EQ(clipboard->SetData(MakeText(u"Grüße €")), S_OK);
    const auto narrow = Win32Test::ReadAsOtherProgram(CF_TEXT);
    const auto wide = Win32Test::ReadAsOtherProgram(CF_UNICODETEXT);
    ASSERT_TRUE(narrow && wide);
    // "Grüße €" has seven characters, and three of them take more than one byte narrow, so the
    // narrow block is 11 bytes plus the zero. The expected string is built with length 12 so that
    // the zero is compared too.
    EXPECT_EQ(narrow->size(), 12u);
    EXPECT_EQ(std::string(narrow->begin(), narrow->end()), std::string("Gr\xC3\xBC\xC3\x9F"
                                                                       "e \xE2\x82\xAC",
                                                                       12));
    EXPECT_EQ(*wide, Utf16Bytes(u"Grüße €"));
    // The Unicode form is placed first and the narrow form second, and no other format is present.
    EXPECT_EQ(Win32Test::ClipboardFormats(), (std::vector<UINT>{CF_UNICODETEXT, CF_TEXT}));
    // The clipboard is owned by the native window of the first root window.
    EXPECT_EQ(Win32Test::ClipboardOwner(),
              app->GetRootWindow(0)->GetOSServices()->GetNativeHandle());
    // SetData leaves the clipboard closed on every path the test covers.
    EXPECT_FALSE(Win32Test::ClipboardIsOpen());
}

TEST_F(Clipboard, OurOwnEmptyingCallsSetDataInsideAndCopyingGoesOnWorking)
{
    Orv::OSWindow* window = Open(u"main", 0, 0, 100, 100);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(clipboard->SetData(MakeText(u"one")), S_OK);
    // The second copy empties a clipboard our window owns: it hears WM_DESTROYCLIPBOARD while
    // SetData runs, and the busy guard answers it.
    Win32Test::StartMessageLog(window->m_hWnd);
    ASSERT_EQ(clipboard->SetData(MakeText(u"two")), S_OK);
    bool heard = false;
    for (const auto& message : Win32Test::TakeMessages(window->m_hWnd)) {
        heard = heard || message.message == WM_DESTROYCLIPBOARD;
    }
    Win32Test::StopMessageLogs();
    EXPECT_TRUE(heard);
    EXPECT_EQ(TextOf(clipboard->GetData()), u"two");
    // Copying after that re-entrant emptying still reaches the system clipboard.
    EXPECT_EQ(clipboard->SetData(MakeText(u"three")), S_OK);
    EXPECT_EQ(*Win32Test::ReadAsOtherProgram(CF_UNICODETEXT), Utf16Bytes(u"three"));
}

TEST_F(Clipboard, AnotherProgramTakingTheClipboardDropsTheCache)
{
    Orv::OSWindow* window = Open(u"main", 0, 0, 100, 100);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(clipboard->SetData(MakeText(u"ours")), S_OK);
    ASSERT_TRUE(Win32Test::OtherProgramTakesOwnership());
    // The cached "ours" is gone once another program owns the clipboard, and GetData returns null.
    EXPECT_FALSE(clipboard->GetData());
    EXPECT_EQ(Win32Test::ClipboardOwner(), nullptr);
}

TEST_F(Clipboard, WithOnlyTheMarkerTheCachedPayloadComesBackUnchanged)
{
    ASSERT_NE(Open(u"main", 0, 0, 100, 100), nullptr);
    class Opaque : public Orv::LRefCountedObject
    {
    };
    const RCPtr<Orv::LRefCountedObject> payload(new Opaque());
    ASSERT_EQ(clipboard->SetData(payload), S_OK);
    // A payload that is not text is stored as the marker format alone, and no text format is put.
    EXPECT_EQ(Win32Test::ClipboardFormats(), (std::vector<UINT>{0x200}));
    EXPECT_FALSE(Win32Test::ReadAsOtherProgram(CF_UNICODETEXT));
    const int before = Win32Test::ClipboardOpenCount();
    EXPECT_EQ(clipboard->GetData().Get(), payload.Get());
    // The payload comes back as the same object, and the clipboard is not opened for it.
    EXPECT_EQ(Win32Test::ClipboardOpenCount(), before);
}

TEST_F(Clipboard, AClipboardHeldOpenElsewhereKeepsTheOldCacheAndFailsSetData)
{
    ASSERT_TRUE(Win32Test::PutOtherProgramText(u"old"));
    ASSERT_EQ(TextOf(clipboard->GetData()), u"old");
    Win32Test::HoldOpenByOtherProgram(true);
    // While the clipboard is held open elsewhere, even the other program's write fails, so the
    // clipboard still holds "old".
    ASSERT_TRUE(Win32Test::PutOtherProgramText(u"never") == false);
    EXPECT_EQ(TextOf(clipboard->GetData()), u"old");
    // SetData reports E_FAIL, yet the next GetData returns "new", so the payload reached the cache
    // even though the system clipboard was not written.
    EXPECT_EQ(clipboard->SetData(MakeText(u"new")), E_FAIL);
    EXPECT_EQ(TextOf(clipboard->GetData()), u"new");
    Win32Test::HoldOpenByOtherProgram(false);
}

TEST_F(Clipboard, OnlyTheUnicodeFormatIsReadWhenTheNarrowOneIsMissing)
{
    // The Unicode form is read whenever it is there (the system lists the narrow form beside it,
    // so this holds the read to the form that was put, with nothing converted on the way).
    ASSERT_TRUE(Win32Test::PutOtherProgramBlock(CF_UNICODETEXT, Utf16Bytes(u"ünï")));
    EXPECT_EQ(TextOf(clipboard->GetData()), u"ünï");
}

TEST_F(Clipboard, BlocksAreReadWithinTheirSize)
{
    struct Case
    {
        const char* name;
        UINT format;
        std::vector<uint8_t> bytes;
        std::u16string expected;
    };
    // Each block is read only within its given size. An odd trailing byte is dropped ("ab" from 5
    // bytes), reading stops at the first zero unit, narrow bytes that cannot be decoded become
    // U+FFFD, and an empty block reads as an empty string.
    const Case cases[] = {
        {"unicode without zero", CF_UNICODETEXT, {'a', 0, 'b', 0}, u"ab"},
        {"unicode of odd size", CF_UNICODETEXT, {'a', 0, 'b', 0, 'c'}, u"ab"},
        {"unicode stops at zero", CF_UNICODETEXT, {'a', 0, 0, 0, 'c', 0}, u"a"},
        {"narrow without zero", CF_TEXT, {'a', 'b'}, u"ab"},
        {"narrow malformed", CF_TEXT, {'a', 0xC3, 'b', 0xFF, 0xE2, 0x82}, u"a\uFFFDb\uFFFD\uFFFD"},
        {"narrow overlong", CF_TEXT, {0xC0, 0xAF, 'z'}, u"\uFFFD\uFFFDz"},
        {"empty unicode", CF_UNICODETEXT, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Win32Test::PutOtherProgramBlock(c.format, c.bytes));
        EXPECT_EQ(TextOf(clipboard->GetData()), c.expected);
    }
}

TEST_F(Clipboard, MoreThanSixteenMegabytesIsRefused)
{
    // (16 << 20) + 2 = 16,777,218 bytes, two more than 16 MiB.
    std::vector<uint8_t> huge((size_t{16} << 20) + 2, 'a');
    // Loading "x" into the cache first makes a null from the large block a real refusal, not an
    // empty start.
    ASSERT_TRUE(Win32Test::PutOtherProgramBlock(CF_TEXT, {'x', 0}));
    ASSERT_EQ(TextOf(clipboard->GetData()), u"x");
    ASSERT_TRUE(Win32Test::PutOtherProgramBlock(CF_UNICODETEXT, huge));
    EXPECT_FALSE(clipboard->GetData());
}

// Fails one registration, or throws a standard runtime error at it.
class FailingClipboard : public LClipboard
{
public:
    // failAt is counted from 1, so a value of 0 never fails.
    FailingClipboard(int failAt, bool throwRuntime) : failAt(failAt), throwRuntime(throwRuntime) {}

protected:
    Orv::ORVRESULT RegisterEditRequest(Orv::NotificationCallback<LClipboard> callback,
                                       const RCPtr<Orv::LNotificationDistributor>& center,
                                       const char16_t* idText) override
    {
        // The counter advances on every registration, so only the failAt-th call fails, either
        // with E_FAIL or by throwing.
        if (++calls == failAt) {
            if (throwRuntime) {
                throw std::runtime_error("registration");
            }
            return E_FAIL;
        }
        // Every other registration goes through unchanged.
        return LClipboard::RegisterEditRequest(callback, center, idText);
    }

private:
    int calls = 0;
    int failAt;
    bool throwRuntime;
};

TEST_F(Clipboard, AFailedRegistrationThrowsItsLine)
{
    // Each of the four registrations is failed in turn, on a fresh clipboard each time.
    for (int at = 1; at <= 4; ++at) {
        const RCPtr<FailingClipboard> failing(new FailingClipboard(at, false));
        try {
            failing->Initialize();
            ADD_FAILURE() << "no throw for registration " << at;
        } catch (const Orv::FailedResultException& failure) {
            const std::string expected =
                " : Orv::LClipboard::Initialize : System\\ClipBoard : Line " +
                std::to_string(40 + at);
            const std::string text = failure.what();
            // std::min keeps substr inside the string when the message is shorter than the
            // expected tail.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), expected.size())), expected);
            // rfind starting at position 0 succeeds only when the text begins with "Failed Result
            // : ".
            EXPECT_EQ(text.rfind("Failed Result : ", 0), 0u) << text;
        }
        EXPECT_FALSE(failing->IsInitialized());
        // UnregisterAll is called on each failed clipboard before the next iteration builds
        // another one.
        failing->UnregisterAll();
    }
}

TEST_F(Clipboard, ARuntimeErrorWhileRegisteringGivesEFailAndNoInitialisedByte)
{
    const RCPtr<FailingClipboard> failing(new FailingClipboard(3, true));
    // Unlike a failed result, the runtime error does not escape Initialize; it comes back as
    // E_FAIL.
    EXPECT_EQ(failing->Initialize(), E_FAIL);
    EXPECT_FALSE(failing->IsInitialized());
    failing->UnregisterAll();
}

}  // namespace
