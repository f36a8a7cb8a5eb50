// How the OpenGL renderer chooses its pixel format and context, on a replaced format table: when
// the extended choice is tried, which formats it takes, the boxes and exceptions of each failing
// step, and what it leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "GLSetupFixture.h"
#include "Renderer/OpenGL/GLErrorText.h"

namespace {

using namespace GLSetupTest;
using WglTest::Call;

// kComposited is kCopying plus 0x8000, and kMisflagged is kComposited plus 0x40. The rows below
// also use 0x424 (no double buffering), 0x465 (kMisflagged without composition), and 0x8025 and
// 0x25 (without the copying swap).
constexpr DWORD kCopying = 0x425;      // window, OpenGL, double-buffered, copying swap
constexpr DWORD kComposited = 0x8425;  // the same with composition
constexpr DWORD kMisflagged = 0x8465;  // the same, also flagged generic

// The fixture makes only the window. Each test builds its renderer itself, so it can replace the
// format table or arm failing calls first.
class GLRendererSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Win32Test::ResetWindowing();
        window = Win32Test::CreateHeadlessWindow(64, 48);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { Win32Test::ResetWindowing(); }

    // True when any recorded call is of the given kind.
    static bool Called(const std::vector<WglTest::RecordedCall>& calls, Call call)
    {
        return std::any_of(calls.begin(), calls.end(),
                           [&](const WglTest::RecordedCall& c) { return c.call == call; });
    }

    // Collects the message boxes shown; most tests expect none.
    SetupEnvironment environment;
    HWND window = nullptr;
};

// With the default formats, the calls must start with ChoosePixelFormat on the window, then
// SetPixelFormat, CreateContext, DescribePixelFormat and MakeCurrent on a temporary window. They
// must end with MakeCurrent to no window, after which the temporary window is gone and nothing is
// current.
TEST_F(GLRendererSetupTest, RealFormatsAreChosenInTheStepsOrderAndNothingStaysCurrent)
{
    auto renderer = MakeRenderer(window);
    const auto calls = WglTest::TakeCalls();
    // Mesa's formats here double-buffer with a copying swap: no extended choice.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].call, Call::ChoosePixelFormat);
    EXPECT_EQ(calls[0].window, window);
    EXPECT_EQ(calls[1].call, Call::SetPixelFormat);
    EXPECT_NE(calls[1].window, window);  // the temporary window
    // The temporary window's handle is taken from the SetPixelFormat call, to check the later
    // MakeCurrent and that the window was destroyed.
    const HWND temporary = calls[1].window;
    EXPECT_EQ(calls[2].call, Call::CreateContext);
    EXPECT_EQ(calls[3].call, Call::DescribePixelFormat);
    EXPECT_EQ(calls[4].call, Call::MakeCurrent);
    EXPECT_EQ(calls[4].window, temporary);
    EXPECT_EQ(calls.back().call, Call::MakeCurrent);
    EXPECT_EQ(calls.back().window, nullptr);
    EXPECT_FALSE(Called(calls, Call::ChoosePixelFormatARB));
    EXPECT_FALSE(IsWindow(temporary));
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 0);  // the DC of the choice
    EXPECT_EQ(WglTest::CurrentContext(), nullptr);
    // The renderer keeps its rendering context after construction even though it is no longer
    // current.
    EXPECT_NE(renderer->GetRenderingContext(), nullptr);
    EXPECT_TRUE(renderer->IsDoubleBuffered());
    EXPECT_TRUE(renderer->SwapCopies());
    EXPECT_EQ(renderer->GetRendererType(), 0);
    // 40 is the byte size of PIXELFORMATDESCRIPTOR.
    EXPECT_EQ(renderer->GetPixelFormatDescriptor().nSize, 40);
    EXPECT_TRUE(environment.boxes.calls.empty());
}

// Expects five display-list caches with 256 slots each and one bitmap texture cache with 64, none
// of them holding any index after construction.
TEST_F(GLRendererSetupTest, ConstructionCreatesSixEmptyCaches)
{
    auto renderer = MakeRenderer(window);
    const int lists[] = {renderer->GetFillLists().GetIndexedCount(),
                         renderer->GetOutlineLists().GetIndexedCount(),
                         renderer->GetSegmentLists().GetIndexedCount(),
                         renderer->GetPolylineLists().GetIndexedCount(),
                         renderer->GetRectangleLists().GetIndexedCount(),
                         renderer->GetBitmapTextures().GetIndexedCount()};
    for (const int indexed : lists) {
        EXPECT_EQ(indexed, 0);
    }
    EXPECT_EQ(renderer->GetFillLists().GetCapacity(), 256);
    EXPECT_EQ(renderer->GetOutlineLists().GetCapacity(), 256);
    EXPECT_EQ(renderer->GetSegmentLists().GetCapacity(), 256);
    EXPECT_EQ(renderer->GetPolylineLists().GetCapacity(), 256);
    EXPECT_EQ(renderer->GetRectangleLists().GetCapacity(), 256);
    EXPECT_EQ(renderer->GetBitmapTextures().GetCapacity(), 64);
}

// One format-choice case: the table's formats as index and flags, the indices the extended choice
// reports, and what the renderer must end with.
struct ChoiceRow
{
    const char* name;
    std::vector<WglTest::TableFormat> formats;
    std::vector<int> extendedChoice;
    bool triesExtended;
    int format;   // the renderer's format afterwards
    DWORD flags;  // its descriptor's flags
    bool swapCopies;
};

class GLRendererChoiceTest : public GLRendererSetupTest,
                             public ::testing::WithParamInterface<ChoiceRow>
{
};

// The table is replaced before MakeRenderer, so construction sees only the row's formats. Exactly
// one live context afterwards means any context made while trying the extended choice is gone.
TEST_P(GLRendererChoiceTest, TakesTheFormatOfTheRow)
{
    const ChoiceRow& row = GetParam();
    WglTest::FormatTable table;
    table.formats = row.formats;
    table.extendedChoice = row.extendedChoice;
    WglTest::SetFormatTable(table);
    auto renderer = MakeRenderer(window);
    const auto calls = WglTest::TakeCalls();
    // GetProcAddress and ChoosePixelFormatARB are expected together: both appear only when the
    // extended choice is tried.
    EXPECT_EQ(Called(calls, Call::ChoosePixelFormatARB), row.triesExtended);
    EXPECT_EQ(Called(calls, Call::GetProcAddress), row.triesExtended);
    // The index is the format finally taken, which differs from the first chosen one whenever the
    // extended choice succeeds.
    EXPECT_EQ(renderer->GetPixelFormatIndex(), row.format);
    EXPECT_EQ(renderer->GetPixelFormatDescriptor().dwFlags, row.flags);
    EXPECT_EQ(renderer->SwapCopies(), row.swapCopies);
    EXPECT_TRUE(environment.boxes.calls.empty());
    EXPECT_EQ(WglTest::LiveContextCount(), 1);
}

// Per these rows, a first format that copies without composition is kept, while composition or no
// double buffering sends the renderer to the extended choice. Generic results of that choice are
// refused and the first format is kept without a copying swap. The composited one at index 14 is
// the exception, and its descriptor then shows the flags without 0x40.
INSTANTIATE_TEST_SUITE_P(
    Rows, GLRendererChoiceTest,
    ::testing::Values(
        ChoiceRow{"FirstCopiesNoExtendedChoice",
                  {{3, kCopying}, {5, kComposited}},
                  {5},
                  false,
                  3,
                  kCopying,
                  true},
        ChoiceRow{"CompositionTriesAndTakesCopying",
                  {{1, kComposited}, {5, kCopying}},
                  {5},
                  true,
                  5,
                  kCopying,
                  true},
        // After the extended choice the copying swap is its flag alone.
        ChoiceRow{"ExtendedCompositedStillCopies",
                  {{1, kComposited}, {7, kComposited}},
                  {7},
                  true,
                  7,
                  kComposited,
                  true},
        ChoiceRow{"SingleBufferedTries", {{2, 0x424}, {4, kCopying}}, {4}, true, 4, kCopying, true},
        ChoiceRow{"GenericRejected",
                  {{1, kComposited}, {3, kMisflagged}},
                  {3},
                  true,
                  1,
                  kComposited,
                  false},
        ChoiceRow{"GenericAtFourteenTaken",
                  {{1, kComposited}, {14, kMisflagged}},
                  {14},
                  true,
                  14,
                  0x8425,
                  true},
        ChoiceRow{"OtherGenericRejected",
                  {{1, kComposited}, {14, 0x465}},
                  {14},
                  true,
                  1,
                  kComposited,
                  false},
        // Without a copying swap no format meets the extended choice's attributes.
        ChoiceRow{"NoneReportedKeepsFirst", {{1, 0x8025}, {2, 0x25}}, {}, true, 1, 0x8025, false}),
    [](const ::testing::TestParamInfo<ChoiceRow>& info) { return info.param.name; });

// When the extended choice's context cannot be made, the renderer falls back to format 1 without a
// copying swap. It still ends with a rendering context and shows no box.
TEST_F(GLRendererSetupTest, NullContextOfTheExtendedChoiceKeepsTheFirst)
{
    WglTest::FormatTable table;
    table.formats = {{1, kComposited}, {5, kCopying}};
    WglTest::SetFormatTable(table);
    WglTest::FailCall(Call::CreateContext, 2);
    auto renderer = MakeRenderer(window);
    EXPECT_EQ(renderer->GetPixelFormatIndex(), 1);
    EXPECT_FALSE(renderer->SwapCopies());
    EXPECT_NE(renderer->GetRenderingContext(), nullptr);
    EXPECT_TRUE(environment.boxes.calls.empty());
}

// list is the extensions string the table reports; asked is the name looked up in it.
struct ExtensionRow
{
    const char* name;
    const char* list;
    const char* asked;
    bool supported;
};

class ExtensionWordTest : public GLRendererSetupTest,
                          public ::testing::WithParamInterface<ExtensionRow>
{
};

// The rows expect matching by whole space-separated words. Suffixes, prefixes, a name containing a
// space, an empty name and an empty list all fail.
TEST_P(ExtensionWordTest, MatchesWholeWordsOnly)
{
    WglTest::FormatTable table;
    table.formats = {{1, kCopying}};
    table.extensions = GetParam().list;
    WglTest::SetFormatTable(table);
    HDC dc = GetDC(window);
    // As in the set-up: the entry points are asked with the context current.
    ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    EXPECT_EQ(Orv::IsWglExtensionSupported(dc, GetParam().asked), GetParam().supported);
    // The context is made not current before it is deleted, and the DC is released last.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    EXPECT_TRUE(environment.boxes.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ExtensionWordTest,
    ::testing::Values(
        ExtensionRow{"OnlyEntryWithSuffix", "WGL_ARB_pixel_format_float", "WGL_ARB_pixel_format",
                     false},
        ExtensionRow{"SecondWord", "WGL_ARB_extensions_string WGL_ARB_pixel_format",
                     "WGL_ARB_pixel_format", true},
        ExtensionRow{"FirstWord", "WGL_ARB_pixel_format WGL_EXT_x", "WGL_ARB_pixel_format", true},
        ExtensionRow{"SuffixThenWord", "WGL_ARB_pixel_format_float WGL_ARB_pixel_format",
                     "WGL_ARB_pixel_format", true},
        ExtensionRow{"Prefixed", "XWGL_ARB_pixel_format", "WGL_ARB_pixel_format", false},
        ExtensionRow{"NameWithSpace", "WGL_ARB_pixel_format WGL_EXT_x",
                     "WGL_ARB_pixel_format WGL_EXT_x", false},
        ExtensionRow{"EmptyName", "WGL_ARB_pixel_format", "", false},
        ExtensionRow{"EmptyList", "", "WGL_ARB_pixel_format", false}),
    [](const ::testing::TestParamInfo<ExtensionRow>& info) { return info.param.name; });

// arm sets up the failure before construction; thrown is the expected what() text, which names the
// throwing method.
struct FailureRow
{
    const char* name;
    std::function<void()> arm;
    const char16_t* message;  // null: no box
    const char* thrown;
};

class GLRendererFailureTest : public GLRendererSetupTest,
                              public ::testing::WithParamInterface<FailureRow>
{
};

TEST_P(GLRendererFailureTest, BoxesAndThrowsTheStepsText)
{
    const FailureRow& row = GetParam();
    // Armed before MakeRenderer, so the failure lands during construction or, for the last row, in
    // the window's context.
    row.arm();
    std::string thrown;
    try {
        auto renderer = MakeRenderer(window);
        // Rows that pass construction fail in the window's context.
        Orv::RCPtr<Orv::LRenderContextInfo> context;
        // The return value is ignored: rows are judged only by what is thrown.
        renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, 64, 48}, window, 0,
                                        context);
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    EXPECT_EQ(thrown, row.thrown);
    if (row.message == nullptr) {
        EXPECT_TRUE(environment.boxes.calls.empty());
    } else {
        // A failing step shows exactly one box.
        ASSERT_EQ(environment.boxes.calls.size(), 1u);
        const Win32Test::MessageBoxCall& box = environment.boxes.calls[0];
        EXPECT_EQ(box.owner, nullptr);
        // The box text is the row's message followed by kHint, with no owner window; 0x30 is
        // MB_ICONEXCLAMATION with MB_OK.
        EXPECT_EQ(box.text, std::u16string(row.message) + kHint);
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.type, 0x30u);
    }
    // Whatever failed, nothing is left: no context, no window DC, no current context.
    EXPECT_EQ(WglTest::LiveContextCount(), 0);
    EXPECT_EQ(WglTest::CurrentContext(), nullptr);
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 0);
}

// A composited first format with a copying one at 5, as in CompositionTriesAndTakesCopying, so
// construction goes on to the extended choice.
void ArmExtendedChoice()
{
    WglTest::FormatTable table;
    table.formats = {{1, kComposited}, {5, kCopying}};
    WglTest::SetFormatTable(table);
}

// A failing temporary window throws without a box. The same SetPixelFormat failure armed with 2
// fails in the constructor when ArmExtendedChoice leads to the extended choice, and in
// InitRenderContextInfo otherwise.
INSTANTIATE_TEST_SUITE_P(
    Rows, GLRendererFailureTest,
    ::testing::Values(
        FailureRow{"ChoosePixelFormat", [] { WglTest::FailCall(Call::ChoosePixelFormat); },
                   u"ChoosePixelFormat failed.",
                   "Runtime Error : Orv::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer "
                   ": Line 144"},
        FailureRow{"TemporaryWindow", [] { WglTest::FailTemporaryWindow(true); }, nullptr,
                   "Runtime Error : Orv::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer "
                   ": Line 150"},
        FailureRow{"SetPixelFormatOfTheTemporaryWindow",
                   [] { WglTest::FailCall(Call::SetPixelFormat); }, u"SetPixelFormat failed.",
                   "Runtime Error : Orv::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer "
                   ": Line 161"},
        FailureRow{"CreateContext", [] { WglTest::FailCall(Call::CreateContext); },
                   u"wglCreateContext failed.",
                   "Runtime Error : Orv::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer "
                   ": Line 171"},
        FailureRow{"SetPixelFormatOfTheExtendedChoice",
                   [] {
                       ArmExtendedChoice();
                       WglTest::FailCall(Call::SetPixelFormat, 2);
                   },
                   u"SetPixelFormat failed.",
                   "Runtime Error : Orv::LGLRenderer::LGLRenderer : Renderer\\OpenGL\\GLRenderer "
                   ": Line 247"},
        FailureRow{"SetPixelFormatOfTheWindowsContext",
                   [] { WglTest::FailCall(Call::SetPixelFormat, 2); }, u"SetPixelFormat failed.",
                   "Runtime Error : Orv::LGLRenderer::InitRenderContextInfo : "
                   "Renderer\\OpenGL\\GLRenderer : Line 334"}),
    [](const ::testing::TestParamInfo<FailureRow>& info) { return info.param.name; });

// Without the extensions string the lookup fails with a box but no exception. The renderer keeps
// format 1 and never calls ChoosePixelFormatARB.
TEST_F(GLRendererSetupTest, MissingExtensionsStringShowsItsBoxAndLeavesTheChoiceUntried)
{
    WglTest::FormatTable table;
    table.formats = {{1, kComposited}, {5, kCopying}};
    table.hasExtensionsString = false;
    WglTest::SetFormatTable(table);
    std::string thrown;
    Orv::RCPtr<SetupOnlyRenderer> renderer;
    try {
        renderer = MakeRenderer(window);
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    EXPECT_EQ(thrown, "");
    ASSERT_TRUE(renderer);
    EXPECT_EQ(renderer->GetPixelFormatIndex(), 1);
    EXPECT_FALSE(Called(WglTest::TakeCalls(), Call::ChoosePixelFormatARB));
    ASSERT_EQ(environment.boxes.calls.size(), 1u);
    const Win32Test::MessageBoxCall& box = environment.boxes.calls[0];
    const std::u16string whole =
        std::u16string(
            u"wglGetProcAddress of wglGetExtensionsStringARB failed with error 127: "
            u"The specified procedure could not be found.\r\n.") +
        kHint;
    // Makes sure the message is longer than 179 characters, so comparing it with its first 179
    // actually tests the cut.
    ASSERT_GT(whole.size(), 179u);
    EXPECT_EQ(box.text, whole.substr(0, 179));  // a buffer of 180 with its terminator
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.type, 0u);  // MB_OK, no icon
    EXPECT_EQ(box.owner, nullptr);
}

struct TextRow
{
    const char* name;
    std::u16string format;
    std::u16string expected;
};

class GLErrorTextTest : public ::testing::TestWithParam<TextRow>
{
};

// A text from a folder's FrameworkStrings.xml is no printf format: only the first %d and %s are
// filled in, in whichever order they come, and the result stays inside its buffer.
TEST_P(GLErrorTextTest, FillsOnlyTheFirstCodeAndText)
{
    // Code 127 and text "not found" with a buffer of 180, so at most 179 characters come back.
    const std::u16string out = Orv::FormatGLErrorText(GetParam().format, 127, u"not found", 180);
    EXPECT_EQ(out, GetParam().expected);
    EXPECT_LE(out.size(), 179u);
}

// Only the first %s and first %d are replaced; the second %s and %d, %n, %x, %% and a lone
// trailing % stay as written. In CutInsideSurrogatePair, 178 x's plus a two-unit pair need 180
// units, and a cut at 179 would split the pair, so both halves go, leaving 178.
INSTANTIATE_TEST_SUITE_P(
    Rows, GLErrorTextTest,
    ::testing::Values(TextRow{"InOrder", u"error %d: %s.", u"error 127: not found."},
                      TextRow{"TextFirst", u"%s (%d)", u"not found (127)"},
                      TextRow{"RepeatsAndOthersStay", u"%s %s %d %d %n %x %%",
                              u"not found %s 127 %d %n %x %%"},
                      TextRow{"TrailingPercent", u"end %", u"end %"}, TextRow{"Empty", u"", u""},
                      TextRow{"LongCut", std::u16string(300, u'x'), std::u16string(179, u'x')},
                      TextRow{"CutInsideSurrogatePair", std::u16string(178, u'x') + u"\U0001F600",
                              std::u16string(178, u'x')}),
    [](const ::testing::TestParamInfo<TextRow>& info) { return info.param.name; });

// Construction's debug output is drained first. Three failing MakeCurrent calls must then write
// exactly one debug line and show no box.
TEST_F(GLRendererSetupTest, FailedMakeCurrentIsWrittenOncePerRenderer)
{
    auto renderer = MakeRenderer(window);
    Win32Test::TakeDebugOutput();
    WglTest::FailCall(Call::MakeCurrent, 1, true);
    HDC dc = GetDC(window);
    EXPECT_FALSE(renderer->MakeCurrent(dc));
    EXPECT_FALSE(renderer->MakeCurrent(dc));
    EXPECT_FALSE(renderer->MakeCurrent(dc));
    ReleaseDC(window, dc);
    const std::vector<std::string> lines = Win32Test::TakeDebugOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "wglMakeCurrent failed with error 2000: The pixel format is invalid.\r\n.\n");
    EXPECT_TRUE(environment.boxes.calls.empty());
}

// The inner block ends the renderer and its context. While they live the renderer's context is
// current; afterwards nothing is current, no context lives and no DC of the window is open.
TEST_F(GLRendererSetupTest, DestroyingLeavesNoContextCurrent)
{
    {
        auto renderer = MakeRenderer(window);
        Orv::RCPtr<Orv::LRenderContextInfo> context;
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, 64, 48}, window,
                                                  0, context),
                  0);
        EXPECT_EQ(WglTest::CurrentContext(), renderer->GetRenderingContext());
    }
    // Checked both through WglTest's record and through wglGetCurrentContext.
    EXPECT_EQ(WglTest::CurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(WglTest::LiveContextCount(), 0);
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 0);
}

// Under the address sanitizer a leak of any of them fails the program at its end.
TEST_F(GLRendererSetupTest, HundredRenderersComeAndGo)
{
    // Each iteration's renderer and context are released at its end, so after 100 rounds no
    // context, current context or window DC may remain.
    for (int i = 0; i < 100; ++i) {
        auto renderer = MakeRenderer(window);
        Orv::RCPtr<Orv::LRenderContextInfo> context;
        ASSERT_EQ(renderer->InitRenderContextInfo(Orv::RectT<Orv::LongCoord>{0, 0, 64, 48}, window,
                                                  0, context),
                  0);
    }
    EXPECT_EQ(WglTest::LiveContextCount(), 0);
    EXPECT_EQ(WglTest::CurrentContext(), nullptr);
    EXPECT_EQ(Win32Test::GetOpenDeviceContextCount(window), 0);
}

}  // namespace
