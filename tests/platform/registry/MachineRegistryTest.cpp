// The machine registry: case-insensitive keys, typed values, the 32-bit view, persistence.
#include "Registry/MachineRegistry.h"
#include "Registry/RegFile.h"

#include <RegistryTestApi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <thread>

namespace {

using namespace Platform::Registry;
namespace fs = std::filesystem;

class MachineRegistryTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("registry-test-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        ASSERT_EQ(registry_.Open(root_), "");
    }

    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    MachineRegistry registry_;
};

Value Dword(uint32_t v)
{
    return Value{kRegDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}

TEST_F(MachineRegistryTest, ValuesRoundTripThroughTheFileWithTheirTypes)
{
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, u"SOFTWARE\\Tervolt\\Audio"), Result::Ok);
    const Value values[] = {
        Dword(3),
        Value{kRegSz, {'C', 0, 'o', 0, 0, 0}},
        Value{kRegBinary, {0, 1, 2, 0xFF}},
        Value{kRegMultiSz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        Value{kRegQword, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    const std::u16string names[] = {u"Delay", u"Name", u"Blob", u"List", u"Big"};
    for (size_t i = 0; i < std::size(values); ++i) {
        ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE\\Tervolt\\Audio", names[i],
                                     values[i]),
                  Result::Ok);
    }
    ASSERT_EQ(registry_.SetValue(Hive::CurrentUser, u"Software", u"Profile", Dword(7)), Result::Ok);
    EXPECT_TRUE(fs::exists(root_ / "Registry.reg"));
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.tmp"));

    MachineRegistry reopened;
    ASSERT_EQ(reopened.Open(root_), "");
    for (size_t i = 0; i < std::size(values); ++i) {
        Value read;
        ASSERT_EQ(reopened.GetValue(Hive::LocalMachine, u"software\\TERVOLT\\audio", names[i],
                                    View::Native, &read),
                  Result::Ok)
            << i;
        EXPECT_EQ(read, values[i]) << i;
    }
    Value profile;
    EXPECT_EQ(reopened.GetValue(Hive::CurrentUser, u"Software", u"profile", View::Native, &profile),
              Result::Ok);
    EXPECT_EQ(profile, Dword(7));
    std::u16string name;
    Value value;
    ASSERT_EQ(reopened.EnumerateValue(Hive::LocalMachine, u"SOFTWARE\\Tervolt\\Audio", View::Native,
                                      0, &name, &value),
              Result::Ok);
    EXPECT_EQ(name, u"Delay");  // first set, first listed; the name keeps its case
}

TEST_F(MachineRegistryTest, KeysCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    bool created = false;
    EXPECT_EQ(registry_.CreateKey(Hive::LocalMachine, u"SOFTWARE\\Tervolt", View::Native, &created),
              Result::Ok);
    EXPECT_TRUE(created);
    EXPECT_EQ(registry_.CreateKey(Hive::LocalMachine, u"software\\TERVOLT", View::Native, &created),
              Result::Ok);
    EXPECT_FALSE(created);
    std::u16string name;
    size_t index = 0;
    bool found = false;
    while (registry_.EnumerateSubkey(Hive::LocalMachine, u"SOFTWARE", View::Native, index++,
                                     &name) == Result::Ok) {
        found = found || name == u"Tervolt";
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(registry_.EnumerateSubkey(Hive::LocalMachine, u"SOFTWARE", View::Native, 1000, &name),
              Result::NoMoreEntries);
}

TEST_F(MachineRegistryTest, CreateKeyMakesOnlyTheLastComponent)
{
    EXPECT_EQ(
        registry_.CreateKey(Hive::LocalMachine, u"SOFTWARE\\Missing\\Child", View::Native, nullptr),
        Result::ParentMissing);
    EXPECT_FALSE(registry_.KeyExists(Hive::LocalMachine, u"SOFTWARE\\Missing"));
}

TEST_F(MachineRegistryTest, The32BitViewOfSoftwareIsWow6432Node)
{
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, u"SOFTWARE\\Tervolt", View::Wow32),
              Result::Ok);
    EXPECT_TRUE(registry_.KeyExists(Hive::LocalMachine, u"SOFTWARE\\Wow6432Node\\Tervolt"));
    EXPECT_FALSE(registry_.KeyExists(Hive::LocalMachine, u"SOFTWARE\\Tervolt"));
    ASSERT_EQ(
        registry_.SetValue(Hive::LocalMachine, u"Software\\Tervolt", u"X", Dword(1), View::Wow32),
        Result::Ok);
    Value read;
    EXPECT_EQ(registry_.GetValue(Hive::LocalMachine, u"SOFTWARE\\WOW6432NODE\\Tervolt", u"X",
                                 View::Native, &read),
              Result::Ok);
    EXPECT_EQ(
        MachineRegistry::ResolvePath(Hive::LocalMachine, u"Software\\Wow6432Node\\A", View::Wow32),
        u"Software\\Wow6432Node\\A");
    EXPECT_EQ(MachineRegistry::ResolvePath(Hive::CurrentUser, u"Software\\A", View::Wow32),
              u"Software\\A");
    EXPECT_EQ(MachineRegistry::ResolvePath(Hive::LocalMachine, u"SYSTEM\\A", View::Wow32),
              u"SYSTEM\\A");
}

TEST_F(MachineRegistryTest, BadNamesAreRefused)
{
    EXPECT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, u"SOFTWARE\\\\X"), Result::InvalidName);
    EXPECT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, u"SOFTWARE\\X\\"), Result::InvalidName);
    EXPECT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, std::u16string(256, u'k')),
              Result::InvalidName);
    EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a\nb", Dword(1)),
              Result::InvalidName);
    Value v;
    EXPECT_EQ(registry_.GetValue(Hive::LocalMachine, u"SOFTWARE", u"absent", View::Native, &v),
              Result::NotFound);
    EXPECT_EQ(registry_.DeleteValue(Hive::LocalMachine, u"SOFTWARE", u"absent"), Result::NotFound);
}

// A registry tree goes at most 512 keys below its hive. The calls make no key a file could not
// hold, and a file of a deeper key is set aside: its keys are written back a level at a time, and
// a file of a key 200,000 levels deep loaded whole and then overflowed the stack at its first
// write.
TEST_F(MachineRegistryTest, AKeyDeeperThanARegistryTreeGoesIsRefused)
{
    const auto deep = [](size_t depth) {
        std::u16string path = u"K";
        for (size_t level = 1; level < depth; ++level) {
            path += u"\\K";
        }
        return path;
    };
    EXPECT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, deep(513)), Result::InvalidName);
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, deep(512)), Result::Ok);
    EXPECT_EQ(registry_.CreateKey(Hive::LocalMachine, deep(513), View::Native, nullptr),
              Result::InvalidName);
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, deep(512), u"v", Dword(5)), Result::Ok);
    {
        MachineRegistry again;
        ASSERT_EQ(again.Open(root_), "");
        Value read;
        ASSERT_EQ(again.GetValue(Hive::LocalMachine, deep(512), u"v", View::Native, &read),
                  Result::Ok);
        EXPECT_EQ(read, Dword(5));
    }
    for (const size_t depth : {size_t{513}, size_t{200000}}) {
        SCOPED_TRACE(depth);
        fs::remove(root_ / "Registry.reg.bad");
        const std::vector<uint8_t> bytes =
            WriteRegFile({RegFileKey{u"HKEY_LOCAL_MACHINE\\" + deep(depth), {{u"v", Dword(6)}}}});
        {
            std::ofstream out(root_ / "Registry.reg", std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        MachineRegistry reopened;
        const std::string error = reopened.Open(root_);
        EXPECT_NE(error.find("line 3: a key path is more than 512 keys deep"), std::string::npos)
            << error;
        EXPECT_TRUE(fs::exists(root_ / "Registry.reg.bad"));
        EXPECT_EQ(reopened.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(2)), Result::Ok);
    }
}

TEST_F(MachineRegistryTest, AMalformedFileIsMovedAsideWithAClearError)
{
    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary);
        out << "Windows Registry Editor Version "
               "5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:zz\r\n";
    }
    MachineRegistry reopened;
    const std::string error = reopened.Open(root_);
    EXPECT_NE(error.find("line 3"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(root_ / "Registry.reg.bad"));
    EXPECT_TRUE(reopened.KeyExists(Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Control"));
    EXPECT_EQ(reopened.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(2)), Result::Ok);
}

// The process's registry is read at its first use: an Open before then (the kernel's reset opens
// one in memory) reads nothing, a first use reads the file once, and a file that does not read is
// set aside then.
TEST_F(MachineRegistryTest, ARegistryOpenedAtFirstUseReadsItsFileOnlyWhenUsed)
{
    const std::u16string key = u"SOFTWARE\\Tervolt";
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Rate", Dword(48000)), Result::Ok);
    const uint64_t before = Testing::FilesRead();
    {
        MachineRegistry replaced;
        replaced.OpenAtFirstUse(root_);
        EXPECT_EQ(replaced.Open({}), "");
        EXPECT_FALSE(replaced.KeyExists(Hive::LocalMachine, key));
        EXPECT_EQ(replaced.FilePath(), fs::path());
        EXPECT_EQ(Testing::FilesRead(), before);
    }
    MachineRegistry used;
    used.OpenAtFirstUse(root_);
    EXPECT_EQ(Testing::FilesRead(), before);
    Value value;
    EXPECT_EQ(used.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &value), Result::Ok);
    EXPECT_EQ(value, Dword(48000));
    EXPECT_EQ(used.FilePath(), root_ / "Registry.reg");
    EXPECT_EQ(Testing::FilesRead(), before + 1);

    // Threads that use it first at once: one reads it, all find the value.
    MachineRegistry shared;
    shared.OpenAtFirstUse(root_);
    std::vector<std::future<Value>> readers;
    for (int i = 0; i < 4; ++i) {
        readers.push_back(std::async(std::launch::async, [&] {
            Value read;
            shared.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read);
            return read;
        }));
    }
    for (auto& reader : readers) {
        EXPECT_EQ(reader.get(), Dword(48000));
    }
    EXPECT_EQ(Testing::FilesRead(), before + 2);

    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary);
        out << "Windows Registry Editor Version "
               "5.00\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=hex:zz\r\n";
    }
    MachineRegistry broken;
    broken.OpenAtFirstUse(root_);
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.bad"));
    EXPECT_FALSE(broken.KeyExists(Hive::LocalMachine, key));
    EXPECT_TRUE(fs::exists(root_ / "Registry.reg.bad"));
}

// A file written by hand: subkeys out of order, a key given twice, a key of many values where a
// name comes again in another case. The later value wins and the first spelling stays.
TEST_F(MachineRegistryTest, AFileOutOfOrderAndWithRepeatsLoadsAsItsLastWordSays)
{
    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\b]\r\n\"x\"=dword:1\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\A]\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\B\\c]\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\T\\B]\r\n\"X\"=dword:2\r\n\"y\"=\"a\\\\b\"\r\n"
               "[HKEY_CURRENT_USER\\Software\\Many]\r\n";
        for (int i = 0; i < 40; ++i) {
            out << "\"v" << i << "\"=dword:" << i << "\r\n";
        }
        out << "\"V7\"=dword:ff\r\n\"v39\"=hex(4):01,00,\\\r\n  00,00\r\n";
    }
    MachineRegistry loaded;
    ASSERT_EQ(loaded.Open(root_), "");
    std::u16string name;
    Value value;
    const char16_t* subkeys[] = {u"A", u"b"};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(
            loaded.EnumerateSubkey(Hive::LocalMachine, u"SOFTWARE\\T", View::Native, i, &name),
            Result::Ok);
        EXPECT_EQ(name, subkeys[i]);
    }
    EXPECT_EQ(loaded.EnumerateSubkey(Hive::LocalMachine, u"SOFTWARE\\T", View::Native, 2, &name),
              Result::NoMoreEntries);
    EXPECT_TRUE(loaded.KeyExists(Hive::LocalMachine, u"SOFTWARE\\T\\B\\C"));
    ASSERT_EQ(loaded.EnumerateValue(Hive::LocalMachine, u"SOFTWARE\\T\\b", View::Native, 0, &name,
                                    &value),
              Result::Ok);
    EXPECT_EQ(name, u"x");
    EXPECT_EQ(value, Dword(2));
    ASSERT_EQ(loaded.GetValue(Hive::LocalMachine, u"SOFTWARE\\T\\b", u"Y", View::Native, &value),
              Result::Ok);
    EXPECT_EQ(value, (Value{kRegSz, {'a', 0, '\\', 0, 'b', 0, 0, 0}}));
    ASSERT_EQ(
        loaded.EnumerateValue(Hive::CurrentUser, u"Software\\Many", View::Native, 7, &name, &value),
        Result::Ok);
    EXPECT_EQ(name, u"v7");
    EXPECT_EQ(value, Dword(0xff));
    ASSERT_EQ(loaded.GetValue(Hive::CurrentUser, u"Software\\Many", u"V39", View::Native, &value),
              Result::Ok);
    EXPECT_EQ(value, Dword(1));
    EXPECT_EQ(loaded.EnumerateValue(Hive::CurrentUser, u"Software\\Many", View::Native, 40, &name,
                                    &value),
              Result::NoMoreEntries);
}

TEST_F(MachineRegistryTest, AFileThatCannotBeWrittenIsReported)
{
    fs::remove_all(root_);
    {
        std::ofstream blocker(root_);  // a file where the folder should be
    }
    EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(2)),
              Result::StoreError);
    fs::remove(root_);
}

// A value set again and again while the file cannot be written is kept once, not once a set: the
// changes kept for the next write grow with the values changed, not with the sets.
TEST_F(MachineRegistryTest, ChangesKeptForALaterWriteHoldEachValueOnce)
{
    fs::remove_all(root_);
    {
        std::ofstream blocker(root_);  // a file where the folder should be
    }
    for (uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(i)),
                  Result::StoreError);
        EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, u"software", u"B", Dword(i)),
                  Result::StoreError);
    }
    ASSERT_EQ(registry_.DeleteValue(Hive::LocalMachine, u"SOFTWARE", u"b"), Result::StoreError);
    EXPECT_EQ(Testing::UnwrittenChanges(registry_), 2u);
    fs::remove(root_);
    fs::create_directories(root_);
    ASSERT_EQ(registry_.Flush(), Result::Ok);
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    Value read;
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, u"SOFTWARE", u"a", View::Native, &read),
              Result::Ok);
    EXPECT_EQ(read, Dword(199));
    EXPECT_EQ(fresh.GetValue(Hive::LocalMachine, u"SOFTWARE", u"b", View::Native, &read),
              Result::NotFound);
}

// A file that cannot be read (here a folder in its place, as a read error would leave it) is not
// judged broken: it is neither set aside nor replaced by this process's tree, and the change waits.
TEST_F(MachineRegistryTest, AFileThatCannotBeReadIsNeitherSetAsideNorReplaced)
{
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(1)), Result::Ok);
    fs::remove(root_ / "Registry.reg");
    fs::create_directories(root_ / "Registry.reg" / "inside");
    EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(2)),
              Result::StoreError);
    EXPECT_TRUE(fs::exists(root_ / "Registry.reg" / "inside"));
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.bad"));
    EXPECT_TRUE(registry_.HasUnwrittenChanges());
    fs::remove_all(root_ / "Registry.reg");
}

// The host and the panel share the file, each with its own copy loaded at its start: each write
// keeps what the other wrote since, and a value one of them deleted stays deleted.
TEST_F(MachineRegistryTest, TwoRegistriesOnOneRootKeepEachOthersChangesAndDeletions)
{
    const std::u16string driver = u"SOFTWARE\\Tervolt\\Audio";
    const std::u16string profile = u"Software\\Tervolt\\Quorvel\\QuorvelMainWindow";
    MachineRegistry& host = registry_;
    ASSERT_EQ(host.CreateKeyPath(Hive::LocalMachine, driver), Result::Ok);
    ASSERT_EQ(host.SetValue(Hive::LocalMachine, driver, u"Endpoint", Dword(1)), Result::Ok);
    ASSERT_EQ(host.SetValue(Hive::LocalMachine, driver, u"Installed", Dword(2)), Result::Ok);

    MachineRegistry panel;
    ASSERT_EQ(panel.Open(root_), "");
    ASSERT_EQ(host.SetValue(Hive::LocalMachine, driver, u"Rate", Dword(48000)), Result::Ok);
    ASSERT_EQ(panel.CreateKeyPath(Hive::CurrentUser, profile), Result::Ok);
    const Value placement{kRegBinary, std::vector<uint8_t>(44, 7)};
    ASSERT_EQ(panel.SetValue(Hive::CurrentUser, profile, u"WP", placement), Result::Ok);
    ASSERT_EQ(host.DeleteValue(Hive::LocalMachine, driver, u"Endpoint"), Result::Ok);
    ASSERT_EQ(panel.SetValue(Hive::CurrentUser, profile, u"Skin", Dword(3)), Result::Ok);
    ASSERT_EQ(host.SetValue(Hive::LocalMachine, driver, u"Installed", Dword(4)), Result::Ok);

    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    const struct
    {
        Hive hive;
        const std::u16string& key;
        const char16_t* name;
        std::optional<Value> expected;
    } cases[] = {
        {Hive::CurrentUser, profile, u"WP", placement},
        {Hive::CurrentUser, profile, u"Skin", Dword(3)},
        {Hive::LocalMachine, driver, u"Rate", Dword(48000)},
        {Hive::LocalMachine, driver, u"Installed", Dword(4)},
        {Hive::LocalMachine, driver, u"Endpoint", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        Value read;
        const Result result = fresh.GetValue(c.hive, c.key, c.name, View::Native, &read);
        if (c.expected) {
            ASSERT_EQ(result, Result::Ok);
            EXPECT_EQ(read, *c.expected);
        } else {
            EXPECT_EQ(result, Result::NotFound);
        }
    }
    // Each writer also reads what the other wrote when it merges.
    Value seen;
    EXPECT_EQ(host.GetValue(Hive::CurrentUser, profile, u"WP", View::Native, &seen), Result::Ok);
}

// The panel reads values the host writes while both run: a read takes in the file another process
// wrote since, changes and deletions alike.
TEST_F(MachineRegistryTest, AReaderSeesWhatAnotherProcessWroteSince)
{
    const std::u16string key = u"SOFTWARE\\Tervolt\\Audio";
    MachineRegistry other;
    ASSERT_EQ(other.Open(root_), "");
    ASSERT_EQ(other.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    const struct
    {
        std::optional<uint32_t> rate;  // none: deleted
    } steps[] = {{48000}, {96000}, {std::nullopt}, {44100}};
    for (const auto& step : steps) {
        ASSERT_EQ(step.rate ? other.SetValue(Hive::LocalMachine, key, u"Rate", Dword(*step.rate))
                            : other.DeleteValue(Hive::LocalMachine, key, u"Rate"),
                  Result::Ok);
        EXPECT_TRUE(registry_.KeyExists(Hive::LocalMachine, key));
        Value read;
        const Result result =
            registry_.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read);
        if (step.rate) {
            ASSERT_EQ(result, Result::Ok);
            EXPECT_EQ(read, Dword(*step.rate));
        } else {
            EXPECT_EQ(result, Result::NotFound);
        }
    }
}

// Two writes of another process within one grain of file times, of the same size, into an inode
// number used again, leave the file's whole stamp as it was: a reader that looked in between sees
// the second by the writers' count. The test makes that stamp by hand: the second write goes into
// the same inode, and its time is set back.
TEST_F(MachineRegistryTest, AReaderSeesASecondWriteThatKeptTheFilesWholeStamp)
{
    const std::u16string key = u"SOFTWARE\\Tervolt\\Audio";
    MachineRegistry other;
    ASSERT_EQ(other.Open(root_), "");
    ASSERT_EQ(other.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    ASSERT_EQ(other.SetValue(Hive::LocalMachine, key, u"Rate", Dword(48000)), Result::Ok);
    Value read;
    ASSERT_EQ(registry_.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read),
              Result::Ok);
    ASSERT_EQ(read, Dword(48000));

    const fs::path file = root_ / "Registry.reg";
    struct stat before = {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const uint64_t writes = Testing::FileWrites(root_);
    // What the other process's second write leaves: its text, in place, at the same time.
    const fs::path aside = root_ / "Second";
    {
        MachineRegistry second;
        ASSERT_EQ(second.Open(aside), "");
        ASSERT_EQ(second.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
        ASSERT_EQ(second.SetValue(Hive::LocalMachine, key, u"Rate", Dword(96000)), Result::Ok);
    }
    ASSERT_EQ(fs::file_size(aside / "Registry.reg"), static_cast<uintmax_t>(before.st_size));
    {
        std::ifstream in(aside / "Registry.reg", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    {
        // The writers' count as the second writer leaves it.
        const int fd = ::open((file.string() + ".lock").c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        const uint64_t after = writes + 1;
        ASSERT_EQ(::pwrite(fd, &after, sizeof after, 0), static_cast<ssize_t>(sizeof after));
        ::close(fd);
    }
    struct stat now = {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    ASSERT_EQ(now.st_ino, before.st_ino);
    ASSERT_EQ(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ASSERT_EQ(registry_.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read),
              Result::Ok);
    EXPECT_EQ(read, Dword(96000));
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A key of many values finds each by its name without comparing it with every other: setting and
// then reading n values costs work linear in n, also after a value is deleted from the middle, and
// names are still matched whatever their case.
TEST(MachineRegistryScale, ValuesOfAKeyOfManyAreFoundWithoutComparingEveryName)
{
    const std::u16string path = u"SOFTWARE\\Many";
    for (const size_t count : {size_t{1000}, size_t{4000}}) {
        MachineRegistry registry;  // memory only
        ASSERT_EQ(registry.Open({}), "");
        ASSERT_EQ(registry.CreateKeyPath(Hive::LocalMachine, path), Result::Ok);
        const auto name = [](size_t i) { return u"Value" + Wide(std::to_string(i)); };
        const auto dword = [](size_t i) {
            return Value{kRegDword, {uint8_t(i), uint8_t(i >> 8), 0, 0}};
        };
        const uint64_t before = Testing::ValueNameComparisons();
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(registry.SetValue(Hive::LocalMachine, path, name(i), dword(i)), Result::Ok);
        }
        Value read;
        for (size_t i = 0; i < count; ++i) {
            ASSERT_EQ(registry.GetValue(Hive::LocalMachine, path, name(i), View::Native, &read),
                      Result::Ok);
            ASSERT_EQ(read, dword(i)) << i;
        }
        EXPECT_LE(Testing::ValueNameComparisons() - before, 4 * count) << count;

        // One gone from the middle: the rest are found where they moved to, the gone one is not.
        ASSERT_EQ(registry.DeleteValue(Hive::LocalMachine, path, name(count / 2)), Result::Ok);
        EXPECT_EQ(registry.GetValue(Hive::LocalMachine, path, name(count / 2), View::Native, &read),
                  Result::NotFound);
        for (const size_t i : {size_t{0}, count / 2 - 1, count / 2 + 1, count - 1}) {
            ASSERT_EQ(registry.GetValue(Hive::LocalMachine, path, name(i), View::Native, &read),
                      Result::Ok);
            EXPECT_EQ(read, dword(i)) << i;
        }
        // Another case of a name is the same value: set again, it keeps the case first written.
        ASSERT_EQ(registry.SetValue(Hive::LocalMachine, path, u"VALUE7", dword(70)), Result::Ok);
        ASSERT_EQ(registry.GetValue(Hive::LocalMachine, path, u"vAlUe7", View::Native, &read),
                  Result::Ok);
        EXPECT_EQ(read, dword(70));
        std::u16string listed;
        ASSERT_EQ(
            registry.EnumerateValue(Hive::LocalMachine, path, View::Native, 7, &listed, &read),
            Result::Ok);
        EXPECT_EQ(listed, u"Value7");
        // A name never set, after all of that, is answered as missing.
        EXPECT_EQ(registry.GetValue(Hive::LocalMachine, path,
                                    u"Value" + Wide(std::to_string(count)), View::Native, &read),
                  Result::NotFound);
    }
}

// RegEnumKeyEx asks by index: enumerating a key's subkeys one after another walks its index once,
// and a key made in between is counted in its place.
TEST(MachineRegistryScale, EnumeratingSubkeysOneAfterAnotherWalksThemOnce)
{
    MachineRegistry registry;  // memory only
    const std::u16string parent = u"SOFTWARE\\Many";
    std::u16string name;
    for (const int count : {1000, 4000}) {
        ASSERT_EQ(registry.Open({}), "");
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(registry.CreateKeyPath(Hive::LocalMachine,
                                             parent + u"\\K" + Wide(std::to_string(100000 + i))),
                      Result::Ok);
        }
        const uint64_t before = Testing::SubkeyEnumerationSteps();
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(registry.EnumerateSubkey(Hive::LocalMachine, parent, View::Native,
                                               static_cast<size_t>(i), &name),
                      Result::Ok);
            ASSERT_EQ(name, u"K" + Wide(std::to_string(100000 + i)));
        }
        EXPECT_EQ(registry.EnumerateSubkey(Hive::LocalMachine, parent, View::Native,
                                           static_cast<size_t>(count), &name),
                  Result::NoMoreEntries);
        EXPECT_LE(Testing::SubkeyEnumerationSteps() - before, static_cast<uint64_t>(count));
    }
    // Between index 10 and 11 a key that sorts first joins: index 11 is then the old index 10.
    ASSERT_EQ(registry.EnumerateSubkey(Hive::LocalMachine, parent, View::Native, 10, &name),
              Result::Ok);
    EXPECT_EQ(name, u"K100010");
    ASSERT_EQ(registry.CreateKeyPath(Hive::LocalMachine, parent + u"\\A"), Result::Ok);
    ASSERT_EQ(registry.EnumerateSubkey(Hive::LocalMachine, parent, View::Native, 11, &name),
              Result::Ok);
    EXPECT_EQ(name, u"K100010");
    ASSERT_EQ(registry.EnumerateSubkey(Hive::LocalMachine, parent, View::Native, 0, &name),
              Result::Ok);
    EXPECT_EQ(name, u"A");
}

// The hash a file's value names were indexed by before it was keyed: FNV-1a of the folded name.
uint64_t UnkeyedHash(std::u16string_view name)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char16_t c : name) {
        hash = (hash ^ FoldChar(c)) * 1099511628211ull;
    }
    return hash;
}

// A file whose value names all fall into one slot of an unkeyed index would make its key load in
// time quadratic in them: the index is keyed for the process, so such names cost what any do.
TEST_F(MachineRegistryTest, ValueNamesMadeToShareASlotLoadInLinearWork)
{
    constexpr size_t kValues = 2000;
    constexpr uint64_t kSlotBits = (uint64_t{1} << 12) - 1;  // the index's slots at 2,000 names
    RegFileKey key{u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Crafted", {}};
    char16_t name[24] = {u'v'};
    for (uint64_t n = 0; key.values.size() < kValues; ++n) {
        size_t length = 1;
        for (uint64_t rest = n;; rest /= 10) {
            name[length++] =
                static_cast<char16_t>(u'0' + rest % 10);  // digits reversed: any will do
            if (rest < 10) {
                break;
            }
        }
        const std::u16string_view text(name, length);
        if ((UnkeyedHash(text) & kSlotBits) == 0) {
            key.values.emplace_back(std::u16string(text), Dword(static_cast<uint32_t>(n)));
        }
    }
    const std::vector<uint8_t> bytes = WriteRegFile({key});
    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const uint64_t before = Testing::ValueIndexProbes();
    MachineRegistry registry;
    ASSERT_EQ(registry.Open(root_), "");
    EXPECT_LE(Testing::ValueIndexProbes() - before, 8 * kValues);
    Value read;
    ASSERT_EQ(registry.GetValue(Hive::LocalMachine, u"SOFTWARE\\Crafted", key.values.back().first,
                                View::Native, &read),
              Result::Ok);
    EXPECT_EQ(read, key.values.back().second);
}

// A Registry.reg that opens but cannot be read (here a folder) is no file to judge: the registry
// starts from its basic keys without setting it aside.
TEST_F(MachineRegistryTest, AFileThatCannotBeReadAtOpenIsLeftWhereItIs)
{
    fs::create_directories(root_ / "Registry.reg" / "inside");
    MachineRegistry registry;
    EXPECT_EQ(registry.Open(root_), "");
    EXPECT_TRUE(registry.KeyExists(Hive::LocalMachine, u"SYSTEM\\CurrentControlSet\\Services"));
    EXPECT_TRUE(fs::exists(root_ / "Registry.reg" / "inside"));
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.bad"));
    fs::remove_all(root_ / "Registry.reg");
}

// Another process holds the writers' lock for as long as its merge takes: a thread of this process
// that writes waits for it, but threads that only read never wait behind that writer.
TEST_F(MachineRegistryTest, AWriterWaitingForAnotherProcessHoldsUpNoReader)
{
    const std::u16string key = u"SOFTWARE\\Tervolt\\Audio";
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    const int held = ::open((root_ / "Registry.reg.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::promise<Result> set;
    std::future<Result> setDone = set.get_future();
    std::thread writer(
        [&] { set.set_value(registry_.SetValue(Hive::LocalMachine, key, u"Rate", Dword(1))); });
    std::vector<std::future<bool>> reads;  // a read held up must end before these go
    bool seen = false;
    for (int attempt = 0; attempt < 10000 && !seen; ++attempt) {
        reads.push_back(std::async(std::launch::async, [&] {
            Value value;
            return registry_.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &value) ==
                       Result::Ok &&
                   value == Dword(1);
        }));
        if (reads.back().wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            break;  // held up behind the writer
        }
        seen = reads.back().get();
        std::this_thread::yield();
    }
    EXPECT_TRUE(seen) << "a read waited for another process's lock";
    EXPECT_EQ(setDone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    ::close(held);
    writer.join();
    EXPECT_EQ(setDone.get(), Result::Ok);
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    Value read;
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(1));
}

// The host defers its writes: changes stay in memory, are told to its writer, and one Flush writes
// them all, merged with what another process wrote in between and read meanwhile.
TEST_F(MachineRegistryTest, DeferredChangesAreWrittenTogetherByFlush)
{
    const std::u16string key = u"SOFTWARE\\Tervolt\\Audio";
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    int told = 0;
    registry_.DeferWrites([&told] { ++told; });
    const auto fileTime = [this] { return fs::last_write_time(root_ / "Registry.reg"); };
    const auto before = fileTime();
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Rate", Dword(48000)), Result::Ok);
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Rate", Dword(96000)), Result::Ok);
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Clock", Dword(1)), Result::Ok);
    EXPECT_EQ(told, 3);
    EXPECT_TRUE(registry_.HasUnwrittenChanges());
    EXPECT_EQ(fileTime(), before);

    MachineRegistry panel;
    ASSERT_EQ(panel.Open(root_), "");
    Value read;
    EXPECT_EQ(panel.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read),
              Result::NotFound);
    ASSERT_EQ(panel.SetValue(Hive::LocalMachine, key, u"Skin", Dword(2)), Result::Ok);
    ASSERT_EQ(registry_.GetValue(Hive::LocalMachine, key, u"Skin", View::Native, &read), Result::Ok)
        << "the other process's value is read before the deferred write";
    ASSERT_EQ(registry_.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read), Result::Ok)
        << "a refresh keeps this process's unwritten changes";
    EXPECT_EQ(read, Dword(96000));

    ASSERT_EQ(registry_.Flush(), Result::Ok);
    EXPECT_FALSE(registry_.HasUnwrittenChanges());
    registry_.DeferWrites(nullptr);
    ASSERT_EQ(registry_.Flush(), Result::Ok);  // nothing left: nothing written
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    const std::pair<const char16_t*, uint32_t> expected[] = {
        {u"Rate", 96000}, {u"Clock", 1}, {u"Skin", 2}};
    for (const auto& [name, number] : expected) {
        ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, name, View::Native, &read), Result::Ok);
        EXPECT_EQ(read, Dword(number));
    }
}

// A string value of that many units, all c but one 'é' (two bytes in UTF-8), and its terminator.
Value LongText(size_t units, char16_t c)
{
    std::u16string text(units, c);
    text[units / 2] = u'\u00E9';
    Value value{kRegSz, std::vector<uint8_t>(units * 2 + 2, 0)};
    std::memcpy(value.data.data(), text.data(), units * 2);  // little-endian, as stored
    return value;
}

// The file size limit scaled down for the life of a test: what happens at 64 MiB, shown at one
// (a file of the real limit costs a test tens of seconds under the sanitizers). The reader's own
// tests keep the real limit.
class ScaledFileLimit
{
public:
    static constexpr size_t kUtf8Bytes = size_t{1} << 20;

    ScaledFileLimit() { Testing::ScaleFileLimit(kUtf8Bytes); }
    ~ScaledFileLimit() { Testing::ScaleFileLimit(0); }
    ScaledFileLimit(const ScaledFileLimit&) = delete;
    ScaledFileLimit& operator=(const ScaledFileLimit&) = delete;
};

// A UTF-8 registry of more than half the reader's limit in bytes takes twice its bytes once
// written back in UTF-16: a pick, a close and a new start keep every value of it. It was written
// as a file its reader then refused, set aside and replaced (a 40 MB file against 64 MiB).
TEST_F(MachineRegistryTest, ALargeUtf8RegistryKeepsEveryValueThroughAWriteAndANewStart)
{
    const ScaledFileLimit scaled;
    constexpr size_t kValues = 70;
    constexpr size_t kUnits = 10000;  // 70 values: 0.7 MB of UTF-8 text, 1.4 MB of UTF-16
    const std::u16string key = u"SOFTWARE\\Tervolt\\Large";
    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary);
        out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\"
               "Tervolt\\Large]\r\n";
        for (size_t v = 0; v < kValues; ++v) {
            std::string text(kUnits, static_cast<char>('a' + v % 26));
            text.replace(kUnits / 2, 1, "\xC3\xA9");
            out << "\"v" << v << "\"=\"" << text << "\"\r\n";
        }
        out << "[HKEY_CURRENT_USER\\Software\\Tervolt]\r\n\"Skin\"=dword:00000002\r\n";
    }
    ASSERT_GT(fs::file_size(root_ / "Registry.reg"), ScaledFileLimit::kUtf8Bytes / 2);
    ASSERT_LT(fs::file_size(root_ / "Registry.reg"), ScaledFileLimit::kUtf8Bytes);
    {
        MachineRegistry panel;
        ASSERT_EQ(panel.Open(root_), "");
        ASSERT_EQ(panel.SetValue(Hive::CurrentUser, u"Software\\Tervolt", u"Pick", Dword(3)),
                  Result::Ok);
    }
    // Larger than the UTF-8 limit: what the reader once refused.
    EXPECT_GT(fs::file_size(root_ / "Registry.reg"), ScaledFileLimit::kUtf8Bytes);
    MachineRegistry again;
    ASSERT_EQ(again.Open(root_), "");
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.bad"));
    Value read;
    for (size_t v = 0; v < kValues; ++v) {
        ASSERT_EQ(again.GetValue(Hive::LocalMachine, key, u"v" + Wide(std::to_string(v)),
                                 View::Native, &read),
                  Result::Ok)
            << v;
        ASSERT_TRUE(read == LongText(kUnits, static_cast<char16_t>(u'a' + v % 26))) << v;
    }
    for (const auto& [name, number] : {std::pair{u"Skin", 2u}, std::pair{u"Pick", 3u}}) {
        ASSERT_EQ(
            again.GetValue(Hive::CurrentUser, u"Software\\Tervolt", name, View::Native, &read),
            Result::Ok);
        EXPECT_EQ(read, Dword(number));
    }
}

// A write whose file the reader would refuse for its size is not made: the file stays as it was,
// the changes stay in memory (and are written once they fit), and the refusal is said once.
TEST_F(MachineRegistryTest, AWriteTheReaderWouldRefuseIsNotMadeAndSaidOnce)
{
    const ScaledFileLimit scaled;
    const std::u16string key = u"SOFTWARE\\Tervolt\\Large";
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Small", Dword(1)), Result::Ok);
    const fs::path file = root_ / "Registry.reg";
    const auto contents = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string before = contents();

    // Values of 64 KiB of data each, about as much text: enough to pass the limit.
    const size_t values = MaxRegFileBytes() / (64u << 10) + 2;
    constexpr size_t kUnits = (32u << 10) - 1;
    registry_.DeferWrites([] {});
    for (size_t v = 0; v < values; ++v) {
        ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"v" + Wide(std::to_string(v)),
                                     LongText(kUnits, u'x')),
                  Result::Ok);
    }
    registry_.DeferWrites(nullptr);
    // Said once on the store's own, and told to a writer that asks why.
    testing::internal::CaptureStderr();
    EXPECT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Small", Dword(3)), Result::StoreError);
    std::string why;
    EXPECT_EQ(registry_.Flush(&why), Result::StoreError);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("more than"), std::string::npos) << said;
    EXPECT_EQ(said.find("more than"), said.rfind("more than")) << said;
    EXPECT_NE(why.find("more than"), std::string::npos) << why;
    // The same cause in the same words, whatever the tree holds: a writer tells it once.
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"More", Dword(4)), Result::StoreError);
    std::string again;
    EXPECT_EQ(registry_.Flush(&again), Result::StoreError);
    EXPECT_EQ(again, why);
    EXPECT_TRUE(contents() == before);
    EXPECT_FALSE(fs::exists(root_ / "Registry.reg.tmp"));
    EXPECT_TRUE(registry_.HasUnwrittenChanges());
    Value read;
    ASSERT_EQ(registry_.GetValue(Hive::LocalMachine, key, u"v0", View::Native, &read), Result::Ok);
    {
        MachineRegistry other;
        ASSERT_EQ(other.Open(root_), "");
        ASSERT_EQ(other.GetValue(Hive::LocalMachine, key, u"Small", View::Native, &read),
                  Result::Ok);
        EXPECT_EQ(read, Dword(1));
    }

    // Once the values fit, what was kept is written.
    registry_.DeferWrites([] {});
    for (size_t v = 4; v < values; ++v) {
        ASSERT_EQ(registry_.DeleteValue(Hive::LocalMachine, key, u"v" + Wide(std::to_string(v))),
                  Result::Ok);
    }
    ASSERT_EQ(registry_.Flush(), Result::Ok);
    registry_.DeferWrites(nullptr);
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"Small", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(3));
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"v3", View::Native, &read), Result::Ok);
    EXPECT_TRUE(read == LongText(kUnits, u'x'));
    EXPECT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"v4", View::Native, &read),
              Result::NotFound);
}

// A file larger than the reader takes may be sound (another program's, a newer one's): it is
// neither set aside nor written over, at the start or when it appears later, and changes answer
// StoreError. Files of zeros with a hole for their size: refused before their bytes are read.
TEST_F(MachineRegistryTest, AFileTooLargeToReadIsNeitherSetAsideNorWrittenOver)
{
    const ScaledFileLimit scaled;
    const fs::path file = root_ / "Registry.reg";
    const struct
    {
        const char* what;
        bool utf16;
        uintmax_t bytes;
        bool atOpen;
    } cases[] = {
        {"UTF-8 at open", false, 3u << 20, true},
        {"UTF-16 at open", true, 5u << 20, true},
        {"UTF-8 since open", false, 3u << 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        MachineRegistry registry;
        if (!c.atOpen) {
            ASSERT_EQ(registry.Open(root_), "");
            ASSERT_EQ(registry.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(1)),
                      Result::Ok);
        }
        {
            fs::remove(file);
            std::ofstream out(file, std::ios::binary);
            if (c.utf16) {
                out << "\xFF\xFE";
            }
        }
        fs::resize_file(file, c.bytes);
        if (c.atOpen) {
            const std::string problem = registry.Open(root_);
            EXPECT_NE(problem.find("larger than"), std::string::npos) << problem;
        }
        EXPECT_EQ(registry.SetValue(Hive::LocalMachine, u"SOFTWARE", u"a", Dword(2)),
                  Result::StoreError);
        EXPECT_TRUE(registry.HasUnwrittenChanges());
        EXPECT_FALSE(fs::exists(root_ / "Registry.reg.bad"));
        EXPECT_EQ(fs::file_size(file), c.bytes);
        // Gone, the file is written again with what was kept.
        fs::remove(file);
        EXPECT_EQ(registry.Flush(), Result::Ok);
        MachineRegistry fresh;
        ASSERT_EQ(fresh.Open(root_), "");
        Value read;
        ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, u"SOFTWARE", u"a", View::Native, &read),
                  Result::Ok);
        EXPECT_EQ(read, Dword(2));
    }
}

// Runs a program of its own in another process, as the host runs beside the panel: the parent
// and the child each go on when the other has done a step.
class OtherProcess
{
public:
    // child runs in the other process, its return its exit code.
    explicit OtherProcess(const std::function<int(OtherProcess&)>& child)
    {
        if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild_[1]);
            ::close(toParent_[0]);
            inChild_ = true;
            ::_exit(child(*this));
        }
        ::close(toChild_[0]);
        ::close(toParent_[1]);
    }
    ~OtherProcess()
    {
        if (pid_ > 0) {
            Exit();
        }
    }
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Tells the other side to go on; false when it is gone.
    bool Go() { return ::write(inChild_ ? toParent_[1] : toChild_[1], "g", 1) == 1; }
    // Waits until the other side says go; false when it ended instead.
    bool Wait()
    {
        char byte = 0;
        return ::read(inChild_ ? toChild_[0] : toParent_[0], &byte, 1) == 1;
    }
    // The child's exit code once it ended (-1 when it did not end of itself).
    int Exit()
    {
        ::close(toChild_[1]);
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
            return -1;
        }
        return WEXITSTATUS(status);
    }

private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool inChild_ = false;
};

// The host writes its keys; the panel then finds Registry.reg cut short, sets it aside and writes
// a file of its own keys. The host, at its next read, takes that file in with every key it had,
// finds and changes its own key, and writes its whole tree back: a fresh reader sees the keys of
// both. The host's keys went from the file and from its memory.
TEST_F(MachineRegistryTest, AFileSetAsideByOneProcessKeepsEveryKeyOfAnother)
{
    const std::u16string driver = u"SOFTWARE\\Tervolt\\Audio";
    const std::u16string profile = u"Software\\Tervolt\\Quorvel";
    const fs::path root = root_;
    OtherProcess host([&](OtherProcess& panel) {
        MachineRegistry registry;
        if (!registry.Open(root).empty()) {
            return 10;
        }
        registry.DeferWrites([] {});  // written by Flush, as the host's writer does
        if (registry.CreateKeyPath(Hive::LocalMachine, driver) != Result::Ok ||
            registry.SetValue(Hive::LocalMachine, driver, u"Endpoint", Dword(1)) != Result::Ok ||
            registry.SetValue(Hive::LocalMachine, driver, u"Rate", Dword(48000)) != Result::Ok ||
            registry.Flush() != Result::Ok) {
            return 11;
        }
        if (!panel.Go() || !panel.Wait()) {
            return 12;
        }
        Value read;
        if (registry.GetValue(Hive::LocalMachine, driver, u"Endpoint", View::Native, &read) !=
                Result::Ok ||
            read != Dword(1)) {
            return 13;  // gone from the host's memory
        }
        if (registry.SetValue(Hive::LocalMachine, driver, u"Rate", Dword(96000)) != Result::Ok) {
            return 14;
        }
        if (registry.GetValue(Hive::CurrentUser, profile, u"Skin", View::Native, &read) !=
                Result::Ok ||
            read != Dword(3)) {
            return 15;  // the panel's key is the host's to read as well
        }
        return registry.Flush() == Result::Ok ? 0 : 16;
    });
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.Wait());
    const fs::path file = root_ / "Registry.reg";
    fs::resize_file(file, fs::file_size(file) / 2 + 1);  // cut short, and of an odd length
    {
        MachineRegistry panel;
        const std::string problem = panel.Open(root_);
        EXPECT_NE(problem.find("moved aside"), std::string::npos) << problem;
        ASSERT_EQ(panel.CreateKeyPath(Hive::CurrentUser, profile), Result::Ok);
        ASSERT_EQ(panel.SetValue(Hive::CurrentUser, profile, u"Skin", Dword(3)), Result::Ok);
    }
    ASSERT_TRUE(host.Go());
    ASSERT_EQ(host.Exit(), 0);

    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    const struct
    {
        Hive hive;
        const std::u16string& key;
        const char16_t* name;
        uint32_t value;
    } cases[] = {
        {Hive::LocalMachine, driver, u"Endpoint", 1},
        {Hive::LocalMachine, driver, u"Rate", 96000},
        {Hive::CurrentUser, profile, u"Skin", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name));
        Value read;
        ASSERT_EQ(fresh.GetValue(c.hive, c.key, c.name, View::Native, &read), Result::Ok);
        EXPECT_EQ(read, Dword(c.value));
    }
}

// The host's writer flushes a second after its last change, and the panel (another process)
// writes in between, with no read of the host to take it in: the write merges under the writers'
// lock what the file holds, so the panel's value stays.
TEST_F(MachineRegistryTest, ADeferredWriteAfterAnotherProcessWroteKeepsItsValues)
{
    const std::u16string key = u"SOFTWARE\\Tervolt\\Audio";
    ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, key), Result::Ok);
    registry_.DeferWrites([] {});
    ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, key, u"Rate", Dword(96000)), Result::Ok);
    const fs::path root = root_;
    OtherProcess panel([&](OtherProcess&) {
        MachineRegistry registry;
        return registry.Open(root).empty() &&
                       registry.SetValue(Hive::LocalMachine, key, u"Skin", Dword(2)) == Result::Ok
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(panel.Started());
    ASSERT_EQ(panel.Exit(), 0);
    ASSERT_EQ(registry_.Flush(), Result::Ok);
    registry_.DeferWrites(nullptr);

    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    Value read;
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"Skin", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(2));
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, key, u"Rate", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(96000));
}

// The other way round: the panel writes each change at once and has written its key; another
// process finds the file garbled at its start, sets it aside and writes its own. The panel's next
// read takes that file in with its own key kept, and writes it back then, with no change of its
// own to write.
TEST_F(MachineRegistryTest, AProcessThatWritesAtOnceWritesItsKeysBackWhenItLearnsOfAReset)
{
    const std::u16string driver = u"SOFTWARE\\Tervolt\\Audio";
    const std::u16string profile = u"Software\\Tervolt\\Quorvel";
    MachineRegistry& panel = registry_;
    ASSERT_EQ(panel.CreateKeyPath(Hive::CurrentUser, profile), Result::Ok);
    ASSERT_EQ(panel.SetValue(Hive::CurrentUser, profile, u"Skin", Dword(3)), Result::Ok);
    {
        std::ofstream out(root_ / "Registry.reg", std::ios::binary | std::ios::app);
        out << "garbled\r\n";
    }
    const fs::path root = root_;
    OtherProcess host([&](OtherProcess&) {
        MachineRegistry registry;
        if (registry.Open(root).find("moved aside") == std::string::npos) {
            return 1;
        }
        return registry.CreateKeyPath(Hive::LocalMachine, driver) == Result::Ok &&
                       registry.SetValue(Hive::LocalMachine, driver, u"Rate", Dword(48000)) ==
                           Result::Ok
                   ? 0
                   : 2;
    });
    ASSERT_TRUE(host.Started());
    ASSERT_EQ(host.Exit(), 0);

    Value read;
    ASSERT_EQ(panel.GetValue(Hive::LocalMachine, driver, u"Rate", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(48000));
    ASSERT_EQ(panel.GetValue(Hive::CurrentUser, profile, u"Skin", View::Native, &read), Result::Ok);
    EXPECT_FALSE(panel.HasUnwrittenChanges());
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    ASSERT_EQ(fresh.GetValue(Hive::CurrentUser, profile, u"Skin", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(3));
    ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, driver, u"Rate", View::Native, &read), Result::Ok);
    EXPECT_EQ(read, Dword(48000));
}

// The host may not read the registry for minutes between requests: asked now and then, it learns
// of a file the panel set aside (written again with the panel's keys, or not yet) by one look at
// the lock file, and writes its whole tree back; asked again, it has nothing to learn.
TEST_F(MachineRegistryTest, AnIdleProcessLearnsOfAResetWhenItAsksAndWritesItsKeysBack)
{
    const std::u16string driver = u"SOFTWARE\\Tervolt\\Audio";
    const std::u16string profile = u"Software\\Tervolt\\Quorvel";
    for (const bool panelWrote : {true, false}) {
        SCOPED_TRACE(panelWrote ? "the panel wrote its file" : "no file since");
        fs::remove_all(root_);
        MachineRegistry host;
        ASSERT_EQ(host.Open(root_), "");
        int told = 0;
        host.DeferWrites([&told] { ++told; });
        ASSERT_EQ(host.CreateKeyPath(Hive::LocalMachine, driver), Result::Ok);
        ASSERT_EQ(host.SetValue(Hive::LocalMachine, driver, u"Endpoint", Dword(1)), Result::Ok);
        ASSERT_EQ(host.Flush(), Result::Ok);
        EXPECT_FALSE(host.CheckForReset());
        told = 0;
        {
            std::ofstream out(root_ / "Registry.reg", std::ios::binary | std::ios::app);
            out << "garbled\r\n";
        }
        const fs::path root = root_;
        OtherProcess panel([&](OtherProcess&) {
            MachineRegistry registry;
            if (registry.Open(root).find("moved aside") == std::string::npos) {
                return 1;
            }
            return !panelWrote ||
                           (registry.CreateKeyPath(Hive::CurrentUser, profile) == Result::Ok &&
                            registry.SetValue(Hive::CurrentUser, profile, u"Skin", Dword(3)) ==
                                Result::Ok)
                       ? 0
                       : 2;
        });
        ASSERT_TRUE(panel.Started());
        ASSERT_EQ(panel.Exit(), 0);

        EXPECT_TRUE(host.CheckForReset());
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(host.HasUnwrittenChanges());
        ASSERT_EQ(host.Flush(), Result::Ok);
        EXPECT_FALSE(host.CheckForReset());
        EXPECT_FALSE(host.HasUnwrittenChanges());
        MachineRegistry fresh;
        ASSERT_EQ(fresh.Open(root_), "");
        Value read;
        ASSERT_EQ(fresh.GetValue(Hive::LocalMachine, driver, u"Endpoint", View::Native, &read),
                  Result::Ok);
        EXPECT_EQ(read, Dword(1));
        EXPECT_EQ(fresh.GetValue(Hive::CurrentUser, profile, u"Skin", View::Native, &read),
                  panelWrote ? Result::Ok : Result::NotFound);
    }
}

}  // namespace
