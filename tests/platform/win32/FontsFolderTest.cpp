// SHGetFolderPathW(CSIDL_FONTS): the machine's Fonts folder under the machine root, filled with
// links to the font files fontconfig lists, and the test hook that points it elsewhere.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "MachineRootFolder.h"
#include "Win32Test/FontsFolder.h"
#include "win32/Shell.h"

namespace {

namespace fs = std::filesystem;

// Fills the first unit with 'x' so that an empty answer proves the call cleared the buffer rather
// than left it alone; the returned string stops at the first null unit. `flags` is ORed into the
// CSIDL value so that CSIDL_FLAG_CREATE can be passed.
std::u16string FontsFolder(HRESULT& result, int flags = 0)
{
    WCHAR path[MAX_PATH] = {u'x'};
    result = SHGetFolderPathW(nullptr, CSIDL_FONTS | flags, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// Lowercases the extension before comparing, so ".TTF" counts too. The cast to unsigned char keeps
// tolower defined for bytes above 127. Only .ttf and .ttc count as font files.
bool IsFontFile(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".ttf" || extension == ".ttc";
}

// Both with and without CSIDL_FLAG_CREATE the answer is the same Windows-style path and S_OK.
// Every entry in the folder must be a link with a font name, pointing at a regular font file.
TEST(FontsFolderTest, IsFilledWithOneLinkPerFontFile)
{
    MachineRootFolder root;
    for (const int flags : {0, CSIDL_FLAG_CREATE}) {
        HRESULT result = E_FAIL;
        EXPECT_EQ(FontsFolder(result, flags), u"C:\\Windows\\Fonts");
        EXPECT_EQ(result, S_OK);
    }
    const fs::path folder = root.Path() / "C" / "Windows" / "Fonts";
    std::set<fs::path> targets;
    size_t links = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        ++links;
        ASSERT_TRUE(entry.is_symlink()) << entry.path();
        const fs::path target = fs::read_symlink(entry.path());
        EXPECT_TRUE(IsFontFile(entry.path())) << entry.path();
        EXPECT_TRUE(IsFontFile(target)) << target;
        EXPECT_TRUE(fs::is_regular_file(target)) << target;
        // insert reports false when the target is already in the set, which means two links share
        // one target.
        EXPECT_TRUE(targets.insert(target).second) << "linked twice: " << target;
    }
    EXPECT_TRUE(fs::exists(folder / "LiberationSans-Regular.ttf"));
    // Asking again adds nothing.
    HRESULT again = E_FAIL;
    // A second call must find the folder already filled and leave the entry count unchanged.
    FontsFolder(again);
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
              links);
}

TEST(FontsFolderTest, ANameAlreadyTakenGetsANumber)
{
    MachineRootFolder root;
    const fs::path folder = root.Path() / "C" / "Windows" / "Fonts";
    fs::create_directories(folder);
    // The link dangles on purpose: the layer must keep a name that is already taken, even when it
    // is broken, and not replace it.
    fs::create_symlink("/nonexistent/elsewhere.ttf", folder / "LiberationSans-Regular.ttf");
    HRESULT result = E_FAIL;
    FontsFolder(result);
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(fs::read_symlink(folder / "LiberationSans-Regular.ttf"),
              fs::path("/nonexistent/elsewhere.ttf"));
    // The new link gets "-2" put before the extension instead.
    ASSERT_TRUE(fs::is_symlink(folder / "LiberationSans-Regular-2.ttf"));
    EXPECT_EQ(fs::read_symlink(folder / "LiberationSans-Regular-2.ttf").filename(),
              "LiberationSans-Regular.ttf");
}

TEST(FontsFolderTest, AFolderRemovedIsMadeAndFilledAgain)
{
    MachineRootFolder root;
    const fs::path folder = root.Path() / "C" / "Windows" / "Fonts";
    HRESULT result = E_FAIL;
    FontsFolder(result);
    ASSERT_TRUE(fs::exists(folder / "LiberationSans-Regular.ttf"));
    // Removing the whole folder must not stop the next call, which makes the folder again and
    // links the fonts again.
    fs::remove_all(folder);
    FontsFolder(result);
    EXPECT_EQ(result, S_OK);
    EXPECT_TRUE(fs::exists(folder / "LiberationSans-Regular.ttf"));
}

TEST(FontsFolderTest, WithoutAMachineRootThereIsNoFolder)
{
    const char* saved = std::getenv("QUORVEL_ROOT");
    // Copied into a std::string because the pointer from getenv may not outlive the unsetenv that
    // follows; EXPECT rather than ASSERT keeps the restore below reachable.
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("QUORVEL_ROOT");
    HRESULT result = S_OK;
    EXPECT_EQ(FontsFolder(result), u"");
    EXPECT_EQ(result, E_FAIL);
    if (saved != nullptr) {
        ::setenv("QUORVEL_ROOT", previous.c_str(), 1);
    }
}

TEST(FontsFolderTest, TheTestHookAnswersWithItsFolderAndLinksNothing)
{
    const fs::path folder =
        fs::temp_directory_path() / ("quorvel-fonts-hook-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    Win32Test::SetFontsFolder(folder.string());
    HRESULT result = E_FAIL;
    const std::u16string path = FontsFolder(result);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(std::string(path.begin(), path.end()), folder.string());
    EXPECT_TRUE(fs::is_empty(folder));

    // A hook folder that does not exist gives an empty path and E_FAIL, just as a missing machine
    // root does.
    Win32Test::SetFontsFolder((folder / "absent").string());
    EXPECT_EQ(FontsFolder(result), u"");
    EXPECT_EQ(result, E_FAIL);
    // Reset before removing the folder, so that later tests are answered from the machine root
    // again.
    Win32Test::ResetFontsFolder();
    fs::remove_all(folder);
}

}  // namespace

// Fontconfig drops a few blocks while it parses its configuration, once per process, where the
// sanitizer's fast unwinder sees only its own frames; the layer frees all it allocates itself.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FONTS_FOLDER_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FONTS_FOLDER_LEAK_CHECKED 1
#endif
#if defined(FONTS_FOLDER_LEAK_CHECKED)
// LeakSanitizer reads this at start-up as a suppression list, one rule per line; any leak with a
// frame in libfontconfig.so is ignored. It is compiled only in address-sanitizer builds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif
