// The control panel's application object: its renderer switch and renderer choice over settings
// files good and bad, its folders and settings files, the skin by screen resolution, its cursors.
#include <filesystem>

#include "Application/FrameworkGlobals.h"
#include "ControlBase/ControlFactory.h"
#include "PanelRig.h"
#include "System/IPraxen.h"
#include "Win32Test/DebugOutputSink.h"
#include "Win32Test/ScreenDpi.h"
#include "win32/HostPath.h"

namespace {

using PanelTest::Narrow;
using PanelTest::PanelRig;

// The file is read as raw bytes so that binary and 20 MB settings files can be compared byte for
// byte; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class ApplicationTest : public PanelRig
{
protected:
    // Some tests change the simulated screen resolution, so it is set back to 96 before the rig
    // tears down and later tests start at the default.
    void TearDown() override
    {
        Win32Test::SetScreenDpi(96);
        PanelRig::TearDown();
    }

    // A second application object, as the next start of the program would make.
    void Restart()
    {
        // The window is closed and all three references are dropped before the remembered renderer
        // type is forgotten. The next StartApplication then builds new objects and reads the type
        // from the settings file again, as a fresh process would.
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        LApplication::ForgetRendererType();
        StartApplication();
    }

    std::string SettingsPath(int32_t folder, const char* file)
    {
        // An empty string comes back when the folder has no host path, so a later file write to it
        // simply fails.
        const auto host = Platform::Win32::ToHostPath(
            std::u16string_view(application->GetFolder(folder).GetText()));
        return host ? *host + "/" + file : std::string();
    }

    // -100 stands for "nothing stored". It comes back when there is no settings manager or the
    // read fails (a negative result), and it is also the default for a missing key, so a test can
    // tell an absent key from any value actually stored.
    int32_t StoredInt(int32_t file, const char16_t* key)
    {
        int32_t value = -100;
        Orv::IPraxen* settings = application->GetSettingsManager();
        if (settings == nullptr ||
            settings->GetIniValueInt(application->GetSettingsFile(file), key, -100, &value) < 0) {
            return -100;
        }
        return value;
    }
};

TEST_F(ApplicationTest, TheFoldersAreTheCompanysAndTheInterfaceGuidsAndTheFilesOpenOnce)
{
    StartApplication();
    // Folder 2 is the machine-wide folder. Folder 3 is per user, and because the user part of its
    // path varies, only its prefix and its tail are checked.
    EXPECT_EQ(Narrow(application->GetFolder(2)),
              "C:\\ProgramData\\Tervolt\\{6242F6B0-04E7-497F-AE8D-287E12D19420}");
    const std::string local = Narrow(application->GetFolder(3));
    EXPECT_EQ(local.rfind("C:\\Users\\", 0), 0u) << local;
    EXPECT_NE(local.find("\\AppData\\Local\\Tervolt\\{6242F6B0-04E7-497F-AE8D-287E12D19420}"),
              std::string::npos)
        << local;
    // Once startup has run, the machine folder exists on the host.
    EXPECT_TRUE(std::filesystem::is_directory(
        *Platform::Win32::ToHostPath(std::u16string_view(application->GetFolder(2).GetText()))));
    // Settings files 0 and 1 give distinct non-zero handles, and a second request gives the same
    // handle again. Any other index, including -1, gives 0.
    const int32_t first = application->GetSettingsFile(0);
    EXPECT_NE(first, 0);
    EXPECT_EQ(application->GetSettingsFile(0), first);
    EXPECT_NE(application->GetSettingsFile(1), 0);
    EXPECT_NE(application->GetSettingsFile(1), first);
    EXPECT_EQ(application->GetSettingsFile(2), 0);
    EXPECT_EQ(application->GetSettingsFile(-1), 0);
    EXPECT_EQ(Narrow(application->GetSettingsVersion()), "1_0_0");
    EXPECT_EQ(Narrow(application->GetMainControlName()), "mainControl");
}

TEST_F(ApplicationTest, TheRendererSwitchIsStoredForThisAndEveryLaterStart)
{
    struct Case
    {
        const char16_t* commandLine;
        bool stores;
    };
    // The switch is found case-blind after '/' or '-' anywhere in the line, even inside another
    // token or after a double dash. It must be the whole word: without a sign, with trailing
    // letters, with a space after the sign, or cut short, nothing is stored.
    const Case cases[] = {
        {u"Quorvel /RENDERER_GDI", true},
        {u"Quorvel -renderer_gdi", true},
        {u"Quorvel -x/Renderer_Gdi -y", true},
        {u"Quorvel --renderer_gdi", true},
        {u"Quorvel renderer_gdi", false},
        {u"Quorvel -renderer_gdix", false},
        {u"Quorvel -renderer", false},
        {u"Quorvel - renderer_gdi", false},
        {u"", false},
        {u"-", false},
    };
    StartApplication();
    for (const Case& test : cases) {
        SCOPED_TRACE(Narrow(Orv::WideString(test.commandLine)));
        // Storing 7 first lets the check see whether this command line overwrote it with 1.
        ASSERT_TRUE(application->SetRendererType(7));
        // ParseCommandLine returns 0 whether or not the switch is present.
        EXPECT_EQ(application->ParseCommandLine(Orv::WideString(test.commandLine)), 0);
        EXPECT_EQ(StoredInt(0, u"RendererType"), test.stores ? 1 : 7);
    }
    application->ParseCommandLine(Orv::WideString(u"Quorvel /RENDERER_GDI"));
    // After the restart, the value 1 stored by the switch is read back from the file and used.
    Restart();
    EXPECT_EQ(StoredInt(0, u"RendererType"), 1);
    EXPECT_EQ(application->GetRendererType(), 1);
}

TEST_F(ApplicationTest, TheRendererTypeIsReadOnceAndOnlyGdiPlusAndOpenGLAreDrawnWith)
{
    StartApplication();
    // A fresh settings file has no RendererType, yet the type in use is 1.
    EXPECT_EQ(StoredInt(0, u"RendererType"), -100) << "missing to begin with";
    EXPECT_EQ(application->GetRendererType(), 1);
    ASSERT_TRUE(application->SetRendererType(0));
    EXPECT_EQ(StoredInt(0, u"RendererType"), 0);
    // Storing a new value does not change the type in use; only forgetting it and restarting does.
    EXPECT_EQ(application->GetRendererType(), 1) << "the first value read stays";
    const struct
    {
        int32_t stored;
        int32_t used;
    } rows[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}, {1000, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(application->SetRendererType(row.stored));
        Restart();
        // The capture starts after the restart, and its text names GDI+ exactly when the stored
        // value was replaced by the fallback.
        ControlTest::DebugCapture debug;
        EXPECT_EQ(application->GetRendererType(), row.used);
        EXPECT_EQ(debug.Text().find("GDI+") != std::string::npos, row.used != row.stored)
            << debug.Text();
    }
}

// Settings files the settings library refuses or whose values are no renderer type: the program
// starts with the defaults and a refused file is left as it was.
TEST_F(ApplicationTest, JunkSettingsFilesStartWithTheDefaults)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    std::string binary(4096, '\0');
    for (size_t index = 0; index < binary.size(); ++index) {
        // The multiplier 131 is odd, so each run of 256 bytes holds every byte value once, NULs
        // and high bytes included.
        binary[index] = static_cast<char>((index * 131) & 0xFF);
    }
    const Case cases[] = {
        {"not a number", "RendererType=abc\n"},
        {"negative", "RendererType=-7\n"},
        {"beyond 32 bits", "RendererType=99999999999\n"},
        {"Direct3D 9", "RendererType=2\n"},
        {"binary", binary},
        {"20 MB", std::string(20 * 1024 * 1024, 'x')},
    };
    StartApplication();
    const std::string appSettings = SettingsPath(2, "AppSettings.ini");
    const std::string userSettings = SettingsPath(3, "UserSettings.ini");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // This is the same teardown as Restart, but here the junk is written after the type is
        // forgotten and before the next start, so that start reads it.
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        LApplication::ForgetRendererType();
        std::ofstream(appSettings, std::ios::binary) << test.content;
        std::ofstream(userSettings, std::ios::binary) << test.content;
        StartApplication();
        EXPECT_EQ(application->GetRendererType(), 1);
        // The renderer type falls back to 1 and the skin index to 0.
        EXPECT_EQ(factory->currentSkinIndex, 0);
        Open();
        // Opening the window and the switch then run on top of the junk. Only the contents over
        // 1000 bytes, the binary block and the 20 MB one, are checked to be left exactly as
        // written.
        application->ParseCommandLine(Orv::WideString(u"Quorvel /renderer_gdi"));
        if (test.content.size() > 1000) {
            EXPECT_TRUE(ReadFile(appSettings) == test.content) << "a refused file is kept";
        }
    }
}

// A settings file the library refuses (cut short, garbage, beyond its size limit) runs the program
// on its defaults, and the debug channel says so once for each file, naming it, however often
// the file is asked for.
TEST_F(ApplicationTest, AnUnreadableSettingsFileIsSaidOnceOnTheDebugChannel)
{
    std::string garbage(4096, '\0');
    for (size_t index = 0; index < garbage.size(); ++index) {
        garbage[index] = static_cast<char>((index * 131 + 7) & 0xFF);
    }
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"cut short",
         "; Quorvel settings, version 1_0_0\nRendererType=0\n[Skins]\nCurrent=Dark\n[Sk"},
        {"garbage", garbage},
        {"beyond the size limit", "RendererType=0\n" + std::string(17 * 1024 * 1024, ';')},
    };
    StartApplication();
    const std::string appSettings = SettingsPath(2, "AppSettings.ini");
    const std::string userSettings = SettingsPath(3, "UserSettings.ini");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        LApplication::ForgetRendererType();
        std::ofstream(appSettings, std::ios::binary) << test.content;
        std::ofstream(userSettings, std::ios::binary) << test.content;
        // Earlier debug output is drained here, so the count below covers only this start.
        Win32Test::TakeDebugOutput();
        StartApplication();
        EXPECT_EQ(application->GetRendererType(), 1);
        // Asking for each file three more times must still produce only one message per file.
        for (int again = 0; again < 3; ++again) {
            EXPECT_EQ(application->GetSettingsFile(0), 0);
            EXPECT_EQ(application->GetSettingsFile(1), 0);
        }
        EXPECT_FALSE(application->SetRendererType(0)) << "a refused file is never overwritten";
        size_t appLines = 0;
        size_t userLines = 0;
        // A line counts for a file only if it says "could not be read" and names that file;
        // exactly one such line per file is expected.
        for (const std::string& text : Win32Test::TakeDebugOutput()) {
            if (text.find("could not be read") != std::string::npos) {
                appLines += text.find("AppSettings.ini") != std::string::npos ? 1 : 0;
                userLines += text.find("UserSettings.ini") != std::string::npos ? 1 : 0;
            }
        }
        EXPECT_EQ(appLines, 1u);
        EXPECT_EQ(userLines, 1u);
        EXPECT_TRUE(ReadFile(appSettings) == test.content) << "a refused file is kept";
    }
}

// A settings folder that cannot be made (a file of that name stands in its place: running as root
// passes over permissions, not that): the program starts with the defaults, stores nothing, saves
// nothing at close and leaves the file as it was.
TEST_F(ApplicationTest, AnUnwritableSettingsFolderStartsWithTheDefaults)
{
    StartApplication();
    // The application is started once only to learn the two folder paths, then taken down.
    const std::filesystem::path folders[] = {
        std::filesystem::path(SettingsPath(2, "AppSettings.ini")).parent_path(),
        std::filesystem::path(SettingsPath(3, "UserSettings.ini")).parent_path()};
    CloseWindow();
    client = nullptr;
    application = nullptr;
    factory = nullptr;
    LApplication::ForgetRendererType();
    for (const std::filesystem::path& folder : folders) {
        // Each folder is replaced by a regular file of the same name, so making the folder fails
        // even for a user whom permissions would not stop.
        std::filesystem::remove_all(folder);
        std::ofstream(folder, std::ios::binary) << "not a folder";
    }
    StartApplication();
    EXPECT_EQ(application->GetRendererType(), 1);
    EXPECT_EQ(factory->currentSkinIndex, 0);
    EXPECT_FALSE(application->SetRendererType(0));
    Open();
    // The restart closes the application, which is when settings would be saved. The default type
    // still holds afterwards, and the two files keep their text, so nothing was written.
    Restart();
    EXPECT_EQ(application->GetRendererType(), 1);
    for (const std::filesystem::path& folder : folders) {
        EXPECT_TRUE(std::filesystem::is_regular_file(folder)) << folder;
        EXPECT_EQ(ReadFile(folder.string()), "not a folder") << folder;
    }
}

TEST_F(ApplicationTest, WithoutAMachineRootTheDefaultsHold)
{
    // With the root variable gone, the machine folder is empty, both settings files are 0, the
    // defaults hold and nothing can be stored.
    unsetenv("QUORVEL_ROOT");
    StartApplication();
    EXPECT_TRUE(application->GetFolder(2).IsEmpty());
    EXPECT_EQ(application->GetSettingsFile(0), 0);
    EXPECT_EQ(application->GetSettingsFile(1), 0);
    EXPECT_EQ(application->GetRendererType(), 1);
    EXPECT_FALSE(application->SetRendererType(1));
    // The checks above are all non-fatal, so this line always runs and restores the root variable
    // for the tests that follow.
    setenv("QUORVEL_ROOT", root.Path().c_str(), 1);
}

// Two skins: the screen's resolution picks one, whatever the user's saved index said; one or
// three skins: the saved index stays.
TEST_F(ApplicationTest, TheSkinFollowsTheScreenResolutionWhenThereAreExactlyTwo)
{
    struct Case
    {
        int skins;
        int dpi;
        int32_t saved;
        int32_t chosen;
    };
    // With two skins, 96 and 159 dpi pick skin 0 while 160 and 240 pick skin 1, so the switch
    // comes at 160. With one or three skins, the saved index is kept.
    const Case cases[] = {
        {2, 96, 1, 0},  {2, 159, 1, 0}, {2, 160, 0, 1}, {2, 240, 0, 1},
        {1, 160, 0, 0}, {3, 160, 2, 2}, {3, 96, 1, 1},
    };
    StartApplication();
    const std::string skin = PanelTest::ReadFixture("panel-skin.xml");
    const size_t start = skin.find("<Skin Name=\"Default\">");
    const size_t end = skin.find("</Skins>");
    ASSERT_NE(start, std::string::npos);
    // The fixture's skin, from the Default element up to "</Skins>", is cut out so that it can be
    // repeated test.skins times between the fixture's head and tail. The skins are then identical
    // and only their number differs.
    const std::string oneSkin = skin.substr(start, end - start);
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.skins) + " skins at " + std::to_string(test.dpi));
        Orv::IPraxen* settings = application->GetSettingsManager();
        ASSERT_NE(settings, nullptr);
        // The saved index is written through the running application's settings handle before that
        // application is dropped.
        ASSERT_GE(settings->SetIniValueInt(application->GetSettingsFile(1), u"CurrentSkinIndex",
                                           test.saved),
                  0);
        CloseWindow();
        client = nullptr;
        application = nullptr;
        factory = nullptr;
        std::string document = skin.substr(0, start);
        for (int index = 0; index < test.skins; ++index) {
            document += oneSkin;
        }
        document += skin.substr(end);
        // A factory is built here from the assembled document rather than through
        // StartApplication, so the test controls the number of skins.
        factory = Orv::RCPtr<Orv::LControlFactory>(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(factory->ParseXml(document.data(), document.size()), 0);
        ASSERT_EQ(factory->GetSkins().GetCount(), static_cast<uint32_t>(test.skins));
        // The resolution is set before the application is built and started, because the skin is
        // chosen during RunApplicationStartup.
        Win32Test::SetScreenDpi(test.dpi);
        application = Orv::RCPtr<LApplication>(new LApplication(factory));
        ASSERT_EQ(application->RunApplicationStartup(), 0);
        EXPECT_EQ(factory->currentSkinIndex, test.chosen);
        // The chosen index is also written back to the user settings, file 1.
        EXPECT_EQ(StoredInt(1, u"CurrentSkinIndex"), test.chosen);
    }
}

TEST_F(ApplicationTest, TheDropCursorsAreTheProgramsAndSixNamesHaveNone)
{
    StartApplication();
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR move = application->GetCursor(Orv::GetCursorName(Orv::CursorId::DropMove));
    const HCURSOR copy = application->GetCursor(Orv::GetCursorName(Orv::CursorId::DropCopy));
    // The drop cursors are the program's own: non-null, not the system arrow, and different from
    // each other.
    EXPECT_NE(move, nullptr);
    EXPECT_NE(copy, nullptr);
    EXPECT_NE(move, arrow);
    EXPECT_NE(copy, move);
    for (const Orv::CursorId none :
         {Orv::CursorId::SplitV, Orv::CursorId::SplitH, Orv::CursorId::Rotate, Orv::CursorId::Mag,
          Orv::CursorId::MagPlus, Orv::CursorId::MagMinus}) {
        EXPECT_EQ(application->GetCursor(Orv::GetCursorName(none)), nullptr);
    }
    // Compared by identity: a copy of the name is some other name, which the Windows layer
    // answers by content: no system cursor of that name, so the arrow.
    EXPECT_EQ(application->GetCursor(Orv::WideString(u"UI_CURSOR_DROP_MOVE")), arrow);
    // The hand name maps to the system hand cursor.
    EXPECT_EQ(application->GetCursor(Orv::GetCursorName(Orv::CursorId::Hand)),
              LoadCursorW(nullptr, IDC_HAND));
}

}  // namespace
