// The clipboard service on an X display of the test's own, against a second X client: text
// copied here reads there, text copied there comes back here, large texts go by INCR, taking the
// selection is heard, an owner that never answers costs a second and one that drips two, a text
// the clipboard cannot hold is refused while it comes, and clients that never read what they
// asked for hold little of it.

#include <gtest/gtest.h>

#include <malloc.h>
#include <chrono>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORV_TEST_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_TEST_SANITIZED_HEAP 1
#endif
#ifdef ORV_TEST_SANITIZED_HEAP
// The sanitizers' allocator count, declared here: gcc ships no header for it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "ControlBase/ControlFactory.h"
#include "HostWindowSupport.h"
#include "ObjectBase/WrapperStringable.h"
#include "OtherXClient.h"
#include "System/ClipBoard.h"
#include "Win32Test/Clipboard.h"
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

// Bytes of the heap in use now, across the program.
size_t HeapInUse()
{
#ifdef ORV_TEST_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Clients that ask for the selection from windows of their own and read none of it unless told:
// each window asks once, as a program that asked and then hung would.
class Requestors
{
public:
    explicit Requestors(const std::string& name) : display(XOpenDisplay(name.c_str()))
    {
        if (display != nullptr) {
            property = XInternAtom(display, "HUNG_REQUESTOR", False);
            incr = XInternAtom(display, "INCR", False);
        }
    }
    ~Requestors()
    {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }

    // Windows that ask for UTF8_STRING; how many of them were answered with the text (the rest
    // refused), all answers awaited.
    int Ask(int count)
    {
        const Atom selection = XInternAtom(display, "CLIPBOARD", False);
        const Atom target = XInternAtom(display, "UTF8_STRING", False);
        for (int index = 0; index < count; ++index) {
            XSetWindowAttributes attributes{};
            attributes.event_mask = PropertyChangeMask;
            const Window window =
                XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, CopyFromParent,
                              InputOnly, CopyFromParent, CWEventMask, &attributes);
            XConvertSelection(display, selection, target, property, window, CurrentTime);
            windows.push_back(window);
        }
        XFlush(display);
        int answers = 0;
        int served = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answers < count && std::chrono::steady_clock::now() < until) {
            XEvent event;
            if (!XCheckTypedEvent(display, SelectionNotify, &event)) {
                pollfd wait{ConnectionNumber(display), POLLIN, 0};
                poll(&wait, 1, 10);
                continue;
            }
            ++answers;
            if (event.xselection.property != None) {
                servedWindows.push_back(event.xselection.requestor);
                ++served;
            }
        }
        return answers == count ? served : -1;
    }

    // A window that asked already asks again, into another property: whether it was answered
    // with the text.
    bool AskAgain(Window window, Atom into)
    {
        XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False),
                          XInternAtom(display, "UTF8_STRING", False), into, window, CurrentTime);
        XFlush(display);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
                return event.xselection.property == into;
            }
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 10);
        }
        return false;
    }

    // The window deletes its property (the INCR announcement or the last piece), as a reader does
    // to take the next piece: true when that piece comes within a third of a second.
    bool TakesAPiece(Window window) { return TakesAPiece(window, property); }
    bool TakesAPiece(Window window, Atom which)
    {
        // Notices of what came before (the announcement, the last piece) are not the answer.
        XSync(display, False);
        XEvent old;
        while (XCheckTypedWindowEvent(display, window, PropertyNotify, &old)) {
        }
        XDeleteProperty(display, window, which);
        XFlush(display);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
            XEvent event;
            if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
                if (event.xproperty.atom == which && event.xproperty.state == PropertyNewValue) {
                    return true;
                }
                continue;
            }
            pollfd wait{ConnectionNumber(display), POLLIN, 0};
            poll(&wait, 1, 10);
        }
        return false;
    }

    void Destroy(Window window)
    {
        XDestroyWindow(display, window);
        XSync(display, False);
    }

    Display* display;
    Atom property = None;
    Atom incr = None;
    std::vector<Window> windows;
    std::vector<Window> servedWindows;
};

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
        Win32Test::SetClipboardSendPatience(std::chrono::milliseconds(0));
        other.reset();
        copy = nullptr;
        HostWindows::TearDown();
        // Nothing of a test's copy outlives it (the store is a static).
        Win32Test::ResetClipboard();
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

TEST_F(ClipboardX11, AnOwnerThatDripsLosesTheReaderAfterTwoSeconds)
{
    // A byte every 800 ms: progress each time, never the whole text.
    other->Own("12345678", false, OwnerPace{1, std::chrono::milliseconds(800)});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(app->GetClipboard()->GetData());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1900));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    EXPECT_GT(other->Sent(), 0u);
}

TEST_F(ClipboardX11, TextIsReadWhileItsUnicodeBlockFitsTheClipboardsLimit)
{
    // The clipboard service holds Unicode blocks up to 16 MiB: 8 Mi - 1 units and the zero.
    constexpr size_t kMostUnits = (size_t{16} << 20) / 2 - 1;
    std::string threeByteText;
    for (size_t index = 0; index < size_t{6} << 20; ++index) {
        threeByteText += "\xE2\x82\xAC";
    }
    struct Case
    {
        const char* name;
        std::string utf8;
        size_t expectedUnits;  // 0: nothing
    };
    const Case cases[] = {
        {"the most units", std::string(kMostUnits, 'a'), kMostUnits},
        {"18 MiB of UTF-8 in 12 MiB of UTF-16", threeByteText, size_t{6} << 20},
        {"12 MiB, refused as it passes 8 Mi units", std::string(size_t{12} << 20, 'b'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Pieces of 256 KiB: the reader's allowance is not spent on round trips.
        other->Own(c.utf8, false, OwnerPace{256 * 1024});
        const RCPtr<Orv::LRefCountedObject> payload = app->GetClipboard()->GetData();
        if (c.expectedUnits == 0) {
            EXPECT_FALSE(payload);
            // Stopped at the limit, not fetched whole: the owner sent a piece or two past it.
            EXPECT_LT(other->Sent(), (kMostUnits + 1) + 3 * 256 * 1024);
        } else {
            const auto* text = dynamic_cast<const Text*>(payload.Get());
            EXPECT_NE(text, nullptr);
            EXPECT_EQ(text != nullptr ? static_cast<size_t>(text->GetValue().GetLength()) : 0,
                      c.expectedUnits);
            EXPECT_EQ(other->Sent(), c.utf8.size());
        }
        other->StopOwning();
    }
}

TEST_F(ClipboardX11, RequestorsThatNeverReadHoldAtMostFourCopiesUntilTheirWindowGoes)
{
    CopyHere(std::u16string(size_t{1} << 20, u'a'));
    Requestors hung(server->Name());
    ASSERT_NE(hung.display, nullptr);
    const size_t before = HeapInUse();
    EXPECT_EQ(hung.Ask(100), 4);
    const size_t after = HeapInUse();
    EXPECT_LT(after > before ? after - before : 0, size_t{8} << 20);
    ASSERT_EQ(hung.servedWindows.size(), 4u);
    // One requestor goes: its slot is free for the next, and the others still take pieces.
    hung.Destroy(hung.servedWindows[0]);
    EXPECT_EQ(hung.Ask(1), 1);
    EXPECT_EQ(hung.Ask(1), 0);
    EXPECT_TRUE(hung.TakesAPiece(hung.servedWindows[1]));
}

TEST_F(ClipboardX11, ATransferNotReadWithinThePatienceIsDropped)
{
    Win32Test::SetClipboardSendPatience(std::chrono::milliseconds(600));
    CopyHere(std::u16string(size_t{1} << 20, u'a'));
    Requestors hung(server->Name());
    ASSERT_NE(hung.display, nullptr);
    ASSERT_EQ(hung.Ask(4), 4);
    EXPECT_EQ(hung.Ask(1), 0);
    // The first keeps reading; the others read nothing for longer than the patience
    // (a megabyte is more than three pieces).
    for (int turn = 0; turn < 3; ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(hung.TakesAPiece(hung.servedWindows[0])) << turn;
    }
    EXPECT_FALSE(hung.TakesAPiece(hung.servedWindows[1]));
    EXPECT_EQ(hung.Ask(4), 3);
}

// The serving thread sleeps on its connection: with nothing else happening, it still wakes when
// an unread transfer's patience ends, so the requestor's next deletion gets no piece.
TEST_F(ClipboardX11, AnUnreadTransferIsDroppedAtItsTimeWithNothingElseHappening)
{
    Win32Test::SetClipboardSendPatience(std::chrono::milliseconds(300));
    CopyHere(std::u16string(size_t{1} << 20, u'a'));
    Requestors hung(server->Name());
    ASSERT_NE(hung.display, nullptr);
    ASSERT_EQ(hung.Ask(1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(hung.TakesAPiece(hung.servedWindows[0]));
}

// A client may take two texts at once into two properties of one window: each transfer is its
// own, and neither takes the other's place.
TEST_F(ClipboardX11, TwoTransfersToOneWindowOnTwoPropertiesBothGoOn)
{
    CopyHere(std::u16string(size_t{1} << 20, u'a'));
    Requestors client(server->Name());
    ASSERT_NE(client.display, nullptr);
    ASSERT_EQ(client.Ask(1), 1);
    const Window window = client.servedWindows[0];
    const Atom second = XInternAtom(client.display, "SECOND_TRANSFER", False);
    ASSERT_TRUE(client.AskAgain(window, second));
    EXPECT_TRUE(client.TakesAPiece(window, second));
    EXPECT_TRUE(client.TakesAPiece(window)) << "the first transfer was lost";
    EXPECT_TRUE(client.TakesAPiece(window, second));
    // Still at most four at once, whatever windows they go to.
    const Atom third = XInternAtom(client.display, "THIRD_TRANSFER", False);
    const Atom fourth = XInternAtom(client.display, "FOURTH_TRANSFER", False);
    const Atom fifth = XInternAtom(client.display, "FIFTH_TRANSFER", False);
    EXPECT_TRUE(client.AskAgain(window, third));
    EXPECT_TRUE(client.AskAgain(window, fourth));
    EXPECT_FALSE(client.AskAgain(window, fifth));
    // The window's end ends all of them: their places are free.
    client.Destroy(window);
    EXPECT_EQ(client.Ask(4), 4);
}

}  // namespace
