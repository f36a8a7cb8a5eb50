// What a program asks the system for at start-up: its languages, command line, the icon title
// font, the screen resolution, the timer resolution, the cursor counter, the time, message boxes
// and the special folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Win32Test/CommandLine.h"
#include "Win32Test/Icons.h"
#include "Win32Test/Locale.h"
#include "Win32Test/MessageBox.h"
#include "Win32Test/ScreenDpi.h"
#include "Win32Test/SystemFont.h"
#include "Win32Test/TimerPeriods.h"
#include "Win32Test/Windowing.h"
#include "windows.h"

namespace {

// The ID expected from both the user and the system default, and widened, as the user LCID.
struct LangCase
{
    const char* lang;  // null: unset
    LANGID expected;
};

TEST(Locale, LanguageFromLang)
{
    // Clears any language a test set with the hooks, so the IDs below come from LANG.
    Win32Test::ResetDefaultLanguages();
    // The codeset and the @modifier are ignored, an unknown region (de_XX) gives the same ID as
    // de_DE, and C, POSIX, empty, unknown and unset LANG all give the same ID as en_US.
    const LangCase cases[] = {
        {"de_DE.UTF-8", 0x0407}, {"de_AT.UTF-8", 0x0C07}, {"en_GB.UTF-8", 0x0809},
        {"en_US", 0x0409},       {"fr_CA.UTF-8", 0x0C0C}, {"ja_JP.UTF-8", 0x0411},
        {"es_ES@euro", 0x0C0A},  {"it", 0x0410},          {"de_XX.UTF-8", 0x0407},
        {"C", 0x0409},           {"POSIX", 0x0409},       {"", 0x0409},
        {"xx_YY", 0x0409},       {nullptr, 0x0409},
    };
    const char* saved = std::getenv("LANG");
    // Copied at once, because setenv in the loop may change or free the storage that getenv's
    // pointer points into.
    const std::string savedLang = saved != nullptr ? saved : "";
    for (const LangCase& lang : cases) {
        SCOPED_TRACE(lang.lang != nullptr ? lang.lang : "(unset)");
        if (lang.lang != nullptr) {
            setenv("LANG", lang.lang, 1);
        } else {
            unsetenv("LANG");
        }
        EXPECT_EQ(GetUserDefaultLangID(), lang.expected);
        EXPECT_EQ(GetSystemDefaultLangID(), lang.expected);
        EXPECT_EQ(GetUserDefaultLCID(), static_cast<LCID>(lang.expected));
    }
    // LANG is put back as it was, set or unset, so later tests see the runner's own value.
    if (saved != nullptr) {
        setenv("LANG", savedLang.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
}

TEST(Locale, TestsSetUserAndSystemApart)
{
    Win32Test::SetUserDefaultLanguage(0x0411);
    Win32Test::SetSystemDefaultLanguage(LANG_NEUTRAL);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
    // The low 16 bits of an LCID are its language ID.
    EXPECT_EQ(GetUserDefaultLCID() & 0xFFFF, 0x0411u);
    EXPECT_EQ(GetSystemDefaultLangID(), LANG_NEUTRAL) << "0 is a language, not 'unset'";
    // PRIMARYLANGID keeps the low 10 bits: 0x0C07 & 0x3FF = 0x07, the same primary language as
    // 0x0407.
    EXPECT_EQ(PRIMARYLANGID(0x0C07), LANG_GERMAN);
    Win32Test::ResetDefaultLanguages();
}

std::u16string ProgramFile()
{
    char16_t buffer[4096] = {};
    // GetModuleFileNameW returns the number of characters it copied, which serves as the string's
    // length.
    return std::u16string(buffer, GetModuleFileNameW(nullptr, buffer, 4096));
}

struct QuoteCase
{
    std::vector<std::u16string> arguments;
    std::u16string tail;  // what follows the program's path
};

TEST(CommandLine, ProgramPathThenArgumentsQuotedAsTheRuntimeSplitsThem)
{
    const std::u16string program = ProgramFile();
    ASSERT_EQ(program.find(u'/'), std::u16string::npos) << "a '/' would read as a switch";
    const QuoteCase cases[] = {
        {{}, u""},
        {{u"-DEBUG_CONSOLE:4000"}, u" -DEBUG_CONSOLE:4000"},
        {{u"two words", u"x"}, u" \"two words\" x"},
        {{u""}, u" \"\""},
        {{u"say \"hi\""}, u" \"say \\\"hi\\\"\""},
        {{u"C:\\dir\\"}, u" C:\\dir\\"},
        {{u"C:\\my dir\\"}, u" \"C:\\my dir\\\\\""},
        {{u"a\\\\\"b"}, u" \"a\\\\\\\\\\\"b\""},
        {{u"tab\there"}, u" \"tab\there\""},
    };
    for (const QuoteCase& quote : cases) {
        Win32Test::SetCommandLineArguments(quote.arguments);
        const std::u16string line = GetCommandLineW();
        // The program's path is quoted only when it holds a space.
        const std::u16string head =
            program.find(u' ') == std::u16string::npos ? program : u"\"" + program + u"\"";
        EXPECT_EQ(line, head + quote.tail);
    }
    // The pointer taken before the arguments change must still read the old line afterwards.
    const LPWSTR before = GetCommandLineW();
    const std::u16string kept = before;
    Win32Test::SetCommandLineArguments({u"other"});
    EXPECT_EQ(std::u16string(before), kept) << "a pointer handed out stays valid";
    Win32Test::ResetCommandLineArguments();
}

TEST(CommandLine, ProcessArgumentsByDefault)
{
    Win32Test::ResetCommandLineArguments();
    // gtest runs with the arguments ctest gave; the line holds each of them.
    const std::u16string line = GetCommandLineW();
    // rfind from position 1 can only match at 0 or 1; 0 means the line opens with the program's
    // path, unquoted.
    EXPECT_EQ(line.rfind(ProgramFile(), 1), 0u);
}

TEST(SystemFont, IconTitleFontDefaultSetAndFailing)
{
    Win32Test::ResetIconTitleFont();
    LOGFONTW font{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Arial");
    // A negative height is a character height in logical units, 12 here.
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_LT(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfItalic, 0);

    LOGFONTW bold{};
    bold.lfHeight = -16;
    bold.lfWeight = FW_BOLD;
    bold.lfItalic = 1;
    std::u16string face = u"Tahoma";
    std::copy(face.begin(), face.end(), bold.lfFaceName);
    Win32Test::SetIconTitleFont(bold);
    // This call passes size 0 and still succeeds, while size 12 below is refused.
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, 0, &font, 0));
    EXPECT_EQ(std::u16string(font.lfFaceName), u"Tahoma");
    EXPECT_EQ(font.lfHeight, -16);

    Win32Test::FailIconTitleFont(true);
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, &font, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // After the reset the failure switch is off, so the refusals below come from the bad size and
    // the null buffer alone.
    Win32Test::ResetIconTitleFont();
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, 12, &font, 0))
        << "a buffer of another size";
    EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof font, nullptr, 0));
}

TEST(ScreenDpi, DeviceCapsFollowsTheSetting)
{
    Win32Test::UseHeadless();
    const HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    Win32Test::SetScreenDpi(160);
    // GetDeviceCaps reads the setting at each call, so the DC taken before the change reports the
    // new value.
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 160);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 160);
    // Set back to 96 so later tests start from the default seen above.
    Win32Test::SetScreenDpi(96);
    ReleaseDC(nullptr, screen);
}

TEST(TimerPeriods, BeginAndEndAreCountedAndMatched)
{
    Win32Test::ResetTimerPeriods();
    // Ending a period when none was begun is refused instead of taking the count below zero.
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO) << "no period to end";
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOERROR);
    // A period of 0 is refused and not counted, so the count stays 2.
    EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
    EXPECT_EQ(Win32Test::GetActiveTimerPeriods(), 2);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(1), TIMERR_NOCANDO);
    EXPECT_EQ(Win32Test::GetActiveTimerPeriods(), 0);
}

TEST(CursorDisplay, CounterHidesBelowZero)
{
    Win32Test::ResetCursorDisplayCount();
    // Each call moves the counter by one and returns its new value: from 0, two hides reach -2 and
    // three shows reach 1.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(ShowCursor(TRUE), 1);
    EXPECT_EQ(Win32Test::GetCursorDisplayCount(), 1);
    Win32Test::ResetCursorDisplayCount();
}

TEST(SystemTime, UtcNowFieldByField)
{
    const auto before = std::chrono::system_clock::now();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(before);
    std::tm parts{};
    // gmtime_r because GetSystemTime gives UTC; only year, month and weekday are compared exactly,
    // the smaller fields only by their ranges.
    gmtime_r(&seconds, &parts);
    EXPECT_EQ(now.wYear, parts.tm_year + 1900);
    EXPECT_EQ(now.wMonth, parts.tm_mon + 1);
    EXPECT_EQ(now.wDayOfWeek, parts.tm_wday);
    EXPECT_GE(now.wDay, 1);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wSecond, 59);
    EXPECT_LE(now.wMilliseconds, 999);
    GetSystemTime(nullptr);  // nothing to write, no crash
}

TEST(MessageBox, HookRecordsAndAnswers)
{
    Win32Test::MessageBoxRecorder recorder;
    // Every box gets this answer while the recorder is set.
    recorder.answer = IDCANCEL;
    Win32Test::SetMessageBoxRecorder(&recorder);
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(MessageBoxW(owner, u"Text", u"Caption", MB_ICONERROR), IDCANCEL);
    // A null text and caption are recorded as empty strings, as calls[1] shows.
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_OK), IDCANCEL);
    // Unset before the checks, so a failing ASSERT does not leave later tests with a hook to a
    // recorder that no longer exists.
    Win32Test::SetMessageBoxRecorder(nullptr);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[0].owner, owner);
    EXPECT_EQ(recorder.calls[0].text, u"Text");
    EXPECT_EQ(recorder.calls[0].caption, u"Caption");
    EXPECT_EQ(recorder.calls[0].type, MB_ICONERROR);
    EXPECT_EQ(recorder.calls[1].text, u"");
}

// No display and no hook: the box is printed and answered at once, never waited on.
TEST(MessageBox, HeadlessPrintsAndAnswersOk)
{
    Win32Test::UseHeadless();
    testing::internal::CaptureStderr();
    // MB_OKCANCEL does not change the headless answer: it is still IDOK.
    EXPECT_EQ(MessageBoxW(nullptr, u"Start-up failed", u"Error", MB_ICONERROR | MB_OKCANCEL), IDOK);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Error"), std::string::npos);
    EXPECT_NE(printed.find("Start-up failed"), std::string::npos);
}

class FolderPaths : public testing::Test
{
protected:
    void SetUp() override
    {
        // Named by process id, so test processes running side by side get separate roots.
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-folders-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        // QUORVEL_ROOT names the host directory standing for the machine's root, so C:\ProgramData
        // lies at root_/C/ProgramData; USER gives the name of the user's folder.
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        setenv("USER", "tester", 1);
    }
    void TearDown() override
    {
        unsetenv("QUORVEL_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

struct FolderCase
{
    int folder;
    const char16_t* path;
    const char* host;
};

TEST_F(FolderPaths, MadeUnderTheMachineRootWhenAsked)
{
    const FolderCase cases[] = {
        {CSIDL_COMMON_APPDATA, u"C:\\ProgramData", "C/ProgramData"},
        {CSIDL_LOCAL_APPDATA, u"C:\\Users\\tester\\AppData\\Local", "C/Users/tester/AppData/Local"},
        {CSIDL_PERSONAL, u"C:\\Users\\tester\\Documents", "C/Users/tester/Documents"},
    };
    for (const FolderCase& folder : cases) {
        SCOPED_TRACE(folder.host);
        // '#' first, so an empty or unwritten buffer would not pass.
        WCHAR path[MAX_PATH] = {u'#'};
        // Without CSIDL_FLAG_CREATE the path is still given, with S_FALSE, while the folder does
        // not exist, and it is not made.
        EXPECT_EQ(SHGetFolderPathW(nullptr, folder.folder, nullptr, SHGFP_TYPE_CURRENT, path),
                  S_FALSE);
        EXPECT_EQ(std::u16string(path), folder.path);
        EXPECT_FALSE(std::filesystem::exists(root_ / folder.host));
        // With the flag the folder is made together with its parents, and the answer is S_OK.
        EXPECT_EQ(SHGetFolderPathW(nullptr, folder.folder | CSIDL_FLAG_CREATE, nullptr,
                                   SHGFP_TYPE_CURRENT, path),
                  S_OK);
        EXPECT_EQ(std::u16string(path), folder.path);
        EXPECT_TRUE(std::filesystem::is_directory(root_ / folder.host));
    }
}

TEST_F(FolderPaths, UnknownFoldersOddUsersAndNoRoot)
{
    WCHAR path[MAX_PATH] = {u'#'};
    // An unknown folder number is refused, and so is a null buffer below.
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x26, nullptr, 0, path), E_INVALIDARG);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, nullptr), E_INVALIDARG);
    setenv("USER", "../../etc", 1);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path),
              S_OK);
    // A user name that would climb out of Users is replaced by User.
    EXPECT_EQ(std::u16string(path), u"C:\\Users\\User\\Documents");
    // A file where the folder should be: it cannot be made.
    std::filesystem::create_directories(root_ / "C");
    std::FILE* blocker = std::fopen((root_ / "C/ProgramData").c_str(), "w");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path),
              E_FAIL);
    // On failure the buffer is left as an empty string, not a partial path.
    EXPECT_EQ(path[0], u'\0');
    // With no root named, even a folder that could otherwise be made cannot be made.
    unsetenv("QUORVEL_ROOT");
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path),
              E_FAIL);
}

}  // namespace
