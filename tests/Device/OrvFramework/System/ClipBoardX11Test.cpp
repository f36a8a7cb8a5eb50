// The clipboard service on an X display of the test's own, against a second X client: text
// copied here reads there, text copied there comes back here, large texts go by INCR, taking the
// selection is heard, and an owner that never answers costs a second.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "ControlBase/ControlFactory.h"
#include "HostWindowSupport.h"
#include "ObjectBase/WrapperStringable.h"
#include "OtherXClient.h"
#include "System/ClipBoard.h"
#include "XvfbServer.h"

namespace {

using HostWindowTest::HostWindows;
using Orv::LControl;
using Orv::RCPtr;
using Text = Orv::LWrapperStringable<Orv::WideString>;

XvfbServer* server = nullptr;
std::string serverFailure;

// Copies its text to the application's clipboard, as a text box does.
class CopyControl : public LControl
{
public:
    CopyControl(const RCPtr<LControl>& parent, const Orv::WideString& text)
        : LControl(parent, u"copy"), text(text)
    {
    }
    bool SupportsEditCommands() const override { return true; }
    bool CanPerformEdit(int32_t code) override { return code == Orv::kEditCopy; }
    Orv::ORVRESULT PerformEdit(int32_t) override
    {
        return Orv::GetFrameworkApp()->GetClipboard()->SetData(
            RCPtr<Orv::LRefCountedObject>(Text::Create(text)));
    }
    Orv::WideString text;
};

std::u16string TextOf(const RCPtr<Orv::LRefCountedObject>& payload)
{
    const auto* text = dynamic_cast<const Text*>(payload.Get());
    return text != nullptr ? std::u16string(text->GetValue().GetText()) : u"<not text>";
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

const std::string kGreeting =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x82\xAC";

class ClipboardX11 : public HostWindows
{
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        if (!server->Start(&serverFailure, "640x480x24")) {
            return;
        }
        if (!Win32Test::UseDisplay(server->Name().c_str())) {
            serverFailure = "the display did not open";
        }
    }
    static void TearDownTestSuite()
    {
        delete server;  // stops the server by its pid
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(serverFailure.empty()) << "no X server for the test: " << serverFailure;
        HostWindows::SetUp();
        other = std::make_unique<OtherXClient>(server->Name());
        // The start-up registers the framework's control classes with the factory it needs.
        app->SetControlFactory(RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel")));
        ASSERT_EQ(app->RunApplicationStartup(), S_OK);
        window = Open(u"root", 10, 10, 200, 100);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override
    {
        other.reset();
        copy = nullptr;
        HostWindows::TearDown();
    }

    // Copies the text through a focused control and the copy request.
    void CopyHere(const std::u16string& text)
    {
        copy = RCPtr<CopyControl>(new CopyControl(window->GetRootWindow()->GetRootControl(),
                                                  Orv::WideString(text.c_str())));
        window->GetRootWindow()->SetFocusControl(RCPtr<LControl>(copy.Get()));
        ASSERT_EQ(app->GetClipboard()->PerformEdit(Orv::kEditCopy), S_OK);
    }

    // Waits (real time, the other client runs on its own) until the clipboard has changed.
    static bool ChangedSince(DWORD sequence)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            if (GetClipboardSequenceNumber() != sequence) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    Orv::OSWindow* window = nullptr;
    RCPtr<CopyControl> copy;
    std::unique_ptr<OtherXClient> other;
};

TEST_F(ClipboardX11, CopiedTextReadsThereAsUtf8StringAndAsLatin1String)
{
    CopyHere(u"Grüße €");
    EXPECT_EQ(other->Convert("UTF8_STRING"), Bytes(kGreeting));
    EXPECT_EQ(other->Convert("STRING"), Bytes("Gr\xFC\xDF"
                                              "e ?"));
    const auto targets = other->Convert("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->size(), 3 * sizeof(long));
}

TEST_F(ClipboardX11, AMegabyteGoesThereByIncr)
{
    std::u16string big(1 << 20, u'a');
    big[12345] = u'ß';
    CopyHere(big);
    std::string type;
    const auto bytes = other->Convert("UTF8_STRING", &type);
    EXPECT_EQ(type, "INCR");
    ASSERT_TRUE(bytes);
    std::string expected(1 << 20, 'a');
    expected.replace(12345, 1, "\xC3\x9F");
    EXPECT_EQ(bytes->size(), expected.size());
    EXPECT_TRUE(*bytes == Bytes(expected));
}

TEST_F(ClipboardX11, WithOnlyThePrivateMarkerOnlyTargetsIsOffered)
{
    class Opaque : public Orv::LRefCountedObject
    {
    };
    ASSERT_EQ(app->GetClipboard()->SetData(RCPtr<Orv::LRefCountedObject>(new Opaque())), S_OK);
    const auto targets = other->Convert("TARGETS");
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->size(), sizeof(long));
    EXPECT_FALSE(other->Convert("UTF8_STRING"));
}

TEST_F(ClipboardX11, TheOtherClientsTextComesBackAtTheNextGetData)
{
    struct Case
    {
        const char* name;
        std::string utf8;
        std::u16string expected;
    };
    std::string big(1 << 20, 'z');
    big.replace(7, 3, "\xE2\x82\xAC");
    std::u16string bigText(big.size() - 2, u'z');
    bigText[7] = u'€';
    const Case cases[] = {
        {"greeting", kGreeting, u"Grüße €"},
        {"a megabyte by INCR", big, bigText},
        {"malformed",
         "a\xFF"
         "b",
         u"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DWORD before = GetClipboardSequenceNumber();
        other->Own(c.utf8);
        // Seen at the very next call: the owner change is read before the answer.
        EXPECT_NE(GetClipboardSequenceNumber(), before);
        EXPECT_TRUE(TextOf(app->GetClipboard()->GetData()) == c.expected);
        other->StopOwning();
    }
}

TEST_F(ClipboardX11, TakingTheSelectionTellsOurOwnerWindowAndDropsTheCache)
{
    CopyHere(u"ours");
    Win32Test::StartMessageLog(window->m_hWnd);
    const DWORD before = GetClipboardSequenceNumber();
    other->Own("theirs");
    ASSERT_TRUE(ChangedSince(before));
    Drain();
    bool heard = false;
    for (const auto& message : Win32Test::TakeMessages(window->m_hWnd)) {
        heard = heard || message.message == WM_DESTROYCLIPBOARD;
    }
    Win32Test::StopMessageLogs();
    EXPECT_TRUE(heard);
    EXPECT_EQ(TextOf(app->GetClipboard()->GetData()), u"theirs");
}

TEST_F(ClipboardX11, AnOwnerThatNeverAnswersCostsASecondAndGivesNothing)
{
    CopyHere(u"ours");
    other->Own("never sent", true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(app->GetClipboard()->GetData());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::milliseconds(1900));
}

}  // namespace
