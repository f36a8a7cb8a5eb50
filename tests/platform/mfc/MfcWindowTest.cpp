// CWnd: creation, message maps with cracked arguments, Default, and a handler deleting its own
// window and object.

#include <afxwin.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Registry/MachineRegistry.h"
#include "WindowingFixture.h"

namespace {

using WindowingFixture::Windowing;

// A log shared by every TestWnd, one line per handled message, compared whole against the expected
// order; SetUp empties it.
std::vector<std::string> handled;

// Missing numbers default to 0, so OnMove with two arguments logs "move 100 50 0".
std::string Text(const char* what, long a = 0, long b = 0, long c = 0)
{
    return std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
           std::to_string(c);
}

// Each mapped handler records the arguments it received, so a test can check how each message was
// split into parameters.
class TestWnd : public CWnd
{
public:
    // PostNcDestroy only counts here and leaves the object alive, because most tests own their
    // window on the stack.
    int postNcDestroys = 0;
    bool deleteOnClose = false;
    // Set by the destructor, so a test can see that a handler really deleted the object.
    bool* deleted = nullptr;

    ~TestWnd() override
    {
        if (deleted != nullptr) {
            *deleted = true;
        }
    }

    // The class is registered with double clicks and the arrow cursor; the answer is CreateEx's,
    // FALSE when no window was made.
    BOOL Open(int x, int y, int width, int height)
    {
        return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW)), u"mfc",
                        WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr);
    }

    void OnLButtonDown(UINT flags, CPoint point)
    {
        handled.push_back(Text("ldown", static_cast<long>(flags), point.x, point.y));
    }
    void OnKeyDown(UINT key, UINT repeat, UINT flags)
    {
        handled.push_back(Text("keydown", static_cast<long>(key), static_cast<long>(repeat),
                               static_cast<long>(flags)));
    }
    void OnSize(UINT type, int cx, int cy)
    {
        handled.push_back(Text("size", static_cast<long>(type), cx, cy));
    }
    void OnMove(int x, int y) { handled.push_back(Text("move", x, y)); }
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point)
    {
        handled.push_back(Text("wheel", static_cast<long>(flags), delta, point.x));
        return TRUE;
    }
    void OnCaptureChanged(CWnd* other)
    {
        // Logs 0 for a null window and 1 when the other object holds a handle.
        handled.push_back(Text("capturechanged", other == nullptr ? 0 : other->m_hWnd != nullptr));
        // Kept so the test can check the object passed is the other window's permanent one, not a
        // temporary.
        capturedBy = other;
    }
    void OnSetFocus(CWnd* old)
    {
        handled.push_back(Text("setfocus", old != nullptr));
        CWnd::OnSetFocus(old);
    }
    void OnSizing(UINT edge, RECT* proposed)
    {
        handled.push_back(Text("sizing", static_cast<long>(edge), proposed->right));
        // The handler changes the proposed rectangle through its pointer; the sender sees a width
        // of 50 afterwards.
        proposed->right = proposed->left + 50;
    }
    LRESULT OnUser(WPARAM wParam, LPARAM lParam)
    {
        handled.push_back(Text("user", static_cast<long>(wParam), static_cast<long>(lParam)));
        // This value comes back as the result of SendMessage.
        return 99;
    }
    void OnClose()
    {
        handled.push_back("close");
        if (deleteOnClose) {
            // DestroyWindow detaches the object first, so the Default that follows has no window
            // to pass WM_CLOSE to, and delete this must be the last use of any member.
            DestroyWindow();
            Default();
            delete this;
            return;
        }
        // Without deletion, Default hands WM_CLOSE to the window's own procedure, which destroys
        // the window.
        Default();
    }
    void PostNcDestroy() override { ++postNcDestroys; }

    CWnd* capturedBy = nullptr;

    DECLARE_MESSAGE_MAP()
};

// Each ON_WM_ entry routes its message to the handler with cracked arguments; WM_USER + 5 goes
// through ON_MESSAGE with the raw wParam and lParam.
BEGIN_MESSAGE_MAP(TestWnd, CWnd)
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_SIZE()
ON_WM_MOVE()
ON_WM_MOUSEWHEEL()
ON_WM_CAPTURECHANGED()
ON_WM_SETFOCUS()
ON_WM_SIZING()
ON_WM_CLOSE()
ON_MESSAGE(WM_USER + 5, OnUser)
END_MESSAGE_MAP()

class Mfc : public Windowing
{
protected:
    void SetUp() override
    {
        Windowing::SetUp();
        handled.clear();
    }
};

TEST_F(Mfc, MessagesReachTheMapWithCrackedArguments)
{
    TestWnd window;
    ASSERT_TRUE(window.Open(100, 50, 80, 60));
    ASSERT_NE(window.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(window.m_hWnd), &window);
    // Creation alone produces size, move and focus, in that order; focus logs 0 because no window
    // had it before.
    EXPECT_EQ(handled,
              (std::vector<std::string>{"size 0 80 60", "move 100 50 0", "setfocus 0 0 0"}))
        << "created, shown and focused through the map";
    handled.clear();
    Drain();

    TestWnd other;
    ASSERT_TRUE(other.Open(300, 300, 10, 10));
    handled.clear();
    window.SetCapture();  // the press lands above the client area
    // The window's client origin is at 100,50, so a press at 95,45 delivered under capture reaches
    // the handler as -5,-5.
    Win32Test::PressButton(Win32Test::Button::Left, 95, 45);
    // The left-shift press reaches OnKeyDown as key 16 with a repeat count of 1.
    Win32Test::PressKey(VK_LSHIFT);
    // The wheel's flags carry the held button and shift, and its point stays in screen
    // coordinates, 101 rather than a client offset.
    Win32Test::Wheel(-120, 101, 51);
    Drain();
    ::SetCapture(other.m_hWnd);
    // SIZE_MAXIMIZED logs as 2, and WMSZ_RIGHT below logs as 2 as well.
    window.SendMessage(WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(640, 480));
    EXPECT_EQ(window.SendMessage(WM_USER + 5, 7, 8), 99);
    RECT proposed{0, 0, 200, 100};
    window.SendMessage(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
    EXPECT_EQ(proposed.right, 50);
    EXPECT_EQ(handled,
              (std::vector<std::string>{
                  "setfocus 1 0 0", "ldown " + std::to_string(MK_LBUTTON) + " -5 -5",
                  "keydown 16 1 0", "wheel " + std::to_string(MK_LBUTTON | MK_SHIFT) + " -120 101",
                  "capturechanged 1 0 0", "size 2 640 480", "user 7 8 0", "sizing 2 200 0"}));
    // The capture change names the other window through its permanent TestWnd object.
    EXPECT_EQ(window.capturedBy, &other) << "the other window's own object";
}

TEST_F(Mfc, DefaultPassesToTheWindowsOwnProcedure)
{
    TestWnd window;
    ASSERT_TRUE(window.Open(0, 0, 10, 10));
    HWND handle = window.m_hWnd;
    window.SendMessage(WM_CLOSE);
    EXPECT_FALSE(IsWindow(handle)) << "Default closed it";
    EXPECT_EQ(window.m_hWnd, nullptr) << "detached at WM_NCDESTROY";
    // PostNcDestroy ran exactly once, when WM_NCDESTROY detached the object.
    EXPECT_EQ(window.postNcDestroys, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(handle), nullptr);
    // With the window gone, Default has nothing to pass on and answers 0, and DestroyWindow fails.
    EXPECT_EQ(window.Default(), 0) << "nothing to pass on";
    EXPECT_FALSE(window.DestroyWindow());
}

TEST_F(Mfc, AHandlerDeletingItsWindowAndObjectRunsClean)
{
    bool deleted = false;
    // On the heap, because OnClose deletes the object.
    auto* window = new TestWnd;
    window->deleteOnClose = true;
    window->deleted = &deleted;
    ASSERT_TRUE(window->Open(0, 0, 10, 10));
    HWND handle = window->m_hWnd;
    Drain();
    handled.clear();
    // The timer, a second WM_CLOSE, the user message and the close-box click all queue more
    // messages for a window that the first close deletes.
    window->SetTimer(1, 10, nullptr);
    ::PostMessageW(handle, WM_CLOSE, 0, 0);
    ::PostMessageW(handle, WM_USER + 5, 1, 1);
    Win32Test::ClickCloseBox(handle);
    // The sleep outlasts the timer's 10 ms period, so a surviving timer would have fired before
    // Drain.
    Sleep(20);
    Drain();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(handle));
    // Only the first close reached a handler; nothing queued after it reached the deleted object.
    EXPECT_EQ(handled, (std::vector<std::string>{"close"})) << "nothing after the close";
    MSG message;
    // An empty queue shows the timer ended with its window.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the timer died too";
}

TEST_F(Mfc, FromHandleOfAForeignWindowIsATemporaryObject)
{
    // The window is made through the fixture, not through a CWnd, so no permanent object exists
    // for it.
    Register(u"Plain", 0);
    HWND plain = Open(u"Plain", 0, 0, 5, 5);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    CWnd* temporary = CWnd::FromHandle(plain);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->m_hWnd, plain);
    // Repeated FromHandle calls answer the same temporary object.
    EXPECT_EQ(CWnd::FromHandle(plain), temporary) << "the same until the next idle time";
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

TEST_F(Mfc, RegisteredClassesAreSharedByTheirParameters)
{
    // The same style and cursor give the same class name, while another style gives a new one.
    LPCWSTR first = AfxRegisterWndClass(0x2B, LoadCursorW(nullptr, IDC_ARROW));
    LPCWSTR again = AfxRegisterWndClass(0x2B, LoadCursorW(nullptr, IDC_ARROW));
    LPCWSTR other = AfxRegisterWndClass(0x08, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(std::u16string(first), std::u16string(again));
    EXPECT_NE(std::u16string(first), std::u16string(other));
    WNDCLASSW info{};
    ASSERT_TRUE(GetClassInfoW(nullptr, first, &info));
    EXPECT_EQ(info.style, 0x2Bu);
    EXPECT_EQ(info.hCursor, LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(Mfc, ProfileBinariesLiveUnderTheUsersKey)
{
    // An empty root opens the registry in memory only.
    Platform::Registry::MachineRegistry::Instance().Open({});
    CWinApp app(u"Panel");
    BYTE* data = nullptr;
    UINT bytes = 0;
    const BYTE placement[44] = {44, 0, 0, 0, 1, 2, 3};
    // Before SetRegistryKey there is no key under which a profile value could be written.
    EXPECT_FALSE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement))
        << "no registry key yet";
    app.SetRegistryKey(u"Vendor");
    ASSERT_TRUE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement));
    ASSERT_TRUE(app.GetProfileBinary(u"Section", u"WP", &data, &bytes));
    ASSERT_EQ(bytes, 44u);
    EXPECT_EQ(std::vector<BYTE>(data, data + bytes),
              std::vector<BYTE>(placement, placement + sizeof placement));
    // GetProfileBinary allocates the copy, and the caller frees it with delete[].
    delete[] data;
    Platform::Registry::Value stored;
    // The value lives in the current user's hive under Software, then the registry key, the
    // application name and the section.
    EXPECT_EQ(Platform::Registry::MachineRegistry::Instance().GetValue(
                  Platform::Registry::Hive::CurrentUser, u"Software\\Vendor\\Panel\\Section", u"WP",
                  Platform::Registry::View::Native, &stored),
              Platform::Registry::Result::Ok);
    EXPECT_FALSE(app.GetProfileBinary(u"Section", u"Missing", &data, &bytes));
    // A missing value leaves the pointer null.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(AfxGetApp(), &app);
}

// A profile value the registry cannot write (a full disk, a file that cannot be replaced) is
// said once on stderr with the cause, however often it fails, and the write answers FALSE.
TEST_F(Mfc, AProfileValueThatCannotBeWrittenIsSaidOnce)
{
    // The process id keeps the folder apart from other test processes.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("mfc-profile-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    auto& registry = Platform::Registry::MachineRegistry::Instance();
    ASSERT_EQ(registry.Open(root), "");
    CWinApp app(u"Panel");
    app.SetRegistryKey(u"Vendor");
    const BYTE placement[44] = {44, 0, 0, 0, 1, 2, 3};
    ASSERT_TRUE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement));
    // The file's name taken by a folder: no write can replace it.
    std::filesystem::remove(root / "Registry.reg");
    ASSERT_TRUE(std::filesystem::create_directory(root / "Registry.reg"));
    const BYTE moved[44] = {44, 0, 0, 0, 9, 9, 9};
    testing::internal::CaptureStderr();
    // Two failed writes in a row must still print the message only once.
    EXPECT_FALSE(app.WriteProfileBinary(u"Section", u"WP", moved, sizeof moved));
    EXPECT_FALSE(app.WriteProfileBinary(u"Section", u"WP", placement, sizeof placement));
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "the machine registry could not be written (";
    const size_t first = said.find(line);
    ASSERT_NE(first, std::string::npos) << said;
    // A second occurrence searched from just past the first must not exist.
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << "said once: " << said;
    EXPECT_NE(said.find("Registry.reg"), std::string::npos) << "with its cause: " << said;
    EXPECT_NE(said.find("the profile value \"WP\" is not kept"), std::string::npos) << said;
    // Reopening in memory keeps later tests off the removed folder.
    registry.Open({});
    std::filesystem::remove_all(root);
}

TEST_F(Mfc, CreateExForAMissingClassFailsAndAttachesNothing)
{
    TestWnd window;
    // CreateEx fails for a class that was never registered, and the object stays without a handle.
    EXPECT_FALSE(window.CreateEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr));
    EXPECT_EQ(window.m_hWnd, nullptr);
    // The next window created on the thread is not taken for this object.
    Register(u"Plain", 0);
    HWND plain = Open(u"Plain", 0, 0, 5, 5);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
}

}  // namespace
