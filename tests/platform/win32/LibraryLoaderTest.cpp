/*
 * Tests the layer that stands in for LoadLibrary, GetProcAddress, FreeLibrary and GetModuleHandle,
 * using a probe library whose LoaderProbeAnswer export returns 42 and whose LoaderProbeNextCount
 * export counts up in static state. A DLL-style name is expected to open the shared library of the
 * same stem, either from the program's own folder or from a directory part given with either
 * separator. Failing calls are checked through GetLastError, which each thread keeps on its own.
 * The last test switches the WOW64 answer on and back off, and that setting decides what kernel32
 * exports.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "Win32Test/Wow64.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

using AnswerFunction = int (*)();

// Gives -1 when the export is missing, so a failed lookup shows up as a wrong answer instead of a
// call through a null pointer.
int CallAnswer(HMODULE module)
{
    const FARPROC entry = GetProcAddress(module, "LoaderProbeAnswer");
    return entry != nullptr ? reinterpret_cast<AnswerFunction>(entry)() : -1;
}

std::u16string ToUtf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// A private folder, removed at the end of the test.
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        // mkdtemp fills in the six X characters inside the buffer itself, so it must be given a
        // writable copy of the pattern.
        std::string pattern = (fs::temp_directory_path() / "loader.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TemporaryFolder() { fs::remove_all(path); }
    const fs::path& Path() const { return path; }

private:
    fs::path path;
};

TEST(LoadLibrary, DllNameOpensTheLibraryOfTheSameStemBesideTheProgram)
{
    for (const char16_t* name : {u"LoaderProbe.dll", u"LoaderProbe.DLL", u"LoaderProbe.Dll"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        const HMODULE module = LoadLibraryW(name);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(CallAnswer(module), 42);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(LoadLibrary, BareNameIsLookedUpInTheProgramFolderNotTheWorkingFolder)
{
    const fs::path before = fs::current_path();
    // Moving to the root folder makes any lookup relative to the working folder miss. The folder
    // is restored before the asserts, so a failure cannot leave later tests in the wrong folder.
    fs::current_path("/");
    const HMODULE module = LoadLibraryW(u"LoaderProbe.dll");
    fs::current_path(before);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibrary, DirectoryPartIsUsedWithEitherSeparatorAndAnyCharacters)
{
    TemporaryFolder folder;
    // Non-ASCII text, with a character outside the basic plane, must reach the file system intact.
    const fs::path directory = folder.Path() / u8"Pr\u00f8be \U0001F50A";
    fs::create_directories(directory);
    // The file is copied under the Unix name libLoaderProbe.so, yet LoaderProbe.dll is what gets
    // loaded, so the loader must map the stem and extension itself.
    fs::copy_file(LOADER_PROBE_FILE, directory / "libLoaderProbe.so");
    // ToUtf16 widens each byte on its own, so it is only used for the folder part. The non-ASCII
    // tail is given as a UTF-16 literal.
    const std::u16string base = ToUtf16(folder.Path().string()) + u"/Pr\u00f8be \U0001F50A";

    for (const std::u16string& name : {base + u"\\LoaderProbe.dll", base + u"/LoaderProbe.dll"}) {
        const HMODULE module = LoadLibraryW(name.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(CallAnswer(module), 42);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(LoadLibrary, DirectoryPartIsNotSearchedBeyond)
{
    TemporaryFolder emptyFolder;
    const std::u16string name = ToUtf16(emptyFolder.Path().string()) + u"\\LoaderProbe.dll";
    // Clearing the error first means the check sees the value the failing call set, not one left
    // over from earlier.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryW(name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoadLibrary, MissingOrEmptyNamesFailWithTheirErrors)
{
    const struct
    {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {u"Absent.dll", ERROR_MOD_NOT_FOUND},
        {u".dll", ERROR_MOD_NOT_FOUND},
        {u"", ERROR_INVALID_PARAMETER},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryW(c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(LoadLibrary, LoadingTwiceSharesOneCopyUntilTheLastFree)
{
    const HMODULE first = LoadLibraryW(u"LoaderProbe.dll");
    const HMODULE second = LoadLibraryA("LoaderProbe.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    using CountFunction = int (*)();
    const auto next =
        reinterpret_cast<CountFunction>(GetProcAddress(first, "LoaderProbeNextCount"));
    ASSERT_NE(next, nullptr);
    // If this returns 5, the call after the first free must return 6, which proves the module and
    // its statics were not unloaded and loaded again.
    const int counted = next();
    EXPECT_TRUE(FreeLibrary(second));
    // Still loaded through the first reference: the same static state answers.
    EXPECT_EQ(next(), counted + 1);
    EXPECT_TRUE(FreeLibrary(first));
}

TEST(GetProcAddress, MissingExportOrModuleFails)
{
    const HMODULE module = LoadLibraryW(u"LoaderProbe.dll");
    ASSERT_NE(module, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "LoaderProbeAnswer"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LastError, IsKeptPerThread)
{
    SetLastError(ERROR_PROC_NOT_FOUND);
    DWORD seenByOtherThread = 1;
    // A new thread starts with ERROR_SUCCESS no matter what this thread set.
    std::thread([&] { seenByOtherThread = GetLastError(); }).join();
    EXPECT_EQ(seenByOtherThread, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

}  // namespace

// kernel32 is known by name and exports nothing here, unless the program runs under WOW64: then
// IsWow64Process answers TRUE for the current process. Other system modules are not loaded.
TEST(SystemModules, Kernel32OffersIsWow64ProcessOnlyUnderWow64)
{
    using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
    for (const char16_t* name : {u"kernel32", u"KERNEL32.DLL", u"Kernel32.dll"}) {
        EXPECT_NE(GetModuleHandleW(name), nullptr);
    }
    for (const char16_t* name : {u"user32", u"kernel", u"kernel32.dl", u""}) {
        SetLastError(0);
        EXPECT_EQ(GetModuleHandleW(name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
    EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
    HMODULE kernel = GetModuleHandleW(u"kernel32");
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // This is process-wide state, so it is switched back at the end, after which the export is
    // gone again.
    Win32Test::SetUnderWow64(true);
    const auto isWow64 =
        reinterpret_cast<IsWow64ProcessFunction>(GetProcAddress(kernel, "IsWow64Process"));
    ASSERT_NE(isWow64, nullptr);
    BOOL wow64 = FALSE;
    EXPECT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    EXPECT_TRUE(wow64);
    // A null output pointer, or a handle other than the current process, makes the call return
    // FALSE.
    EXPECT_FALSE(isWow64(GetCurrentProcess(), nullptr));
    EXPECT_FALSE(isWow64(reinterpret_cast<HANDLE>(42), &wow64));
    EXPECT_EQ(GetProcAddress(kernel, "GetNativeSystemInfo"), nullptr);
    Win32Test::SetUnderWow64(false);
    EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
}
