// The host's registry writer on a virtual clock: changes answered at once are written together, at
// most once an interval and at the stop, and nothing is lost on the stop.
#include "RegistryWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientLog.h"

namespace {

using namespace Platform::Registry;
using Host::RegistryWriter;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::u16string kKey = u"SOFTWARE\\Tervolt\\Audio";

Value Dword(uint32_t v)
{
    return Value{kRegDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}

class RegistryWriterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("registry-writer-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ASSERT_EQ(registry_.Open(root_), "");
        ASSERT_EQ(registry_.CreateKeyPath(Hive::LocalMachine, kKey), Result::Ok);
    }
    void TearDown() override { fs::remove_all(root_); }

    void Set(const char16_t* name, uint32_t number)
    {
        ASSERT_EQ(registry_.SetValue(Hive::LocalMachine, kKey, name, Dword(number)), Result::Ok);
    }

    // What another process reading the file now sees; none when the value is not there.
    std::optional<Value> InFile(const char16_t* name) const
    {
        MachineRegistry fresh;
        EXPECT_EQ(fresh.Open(root_), "");
        Value value;
        if (fresh.GetValue(Hive::LocalMachine, kKey, name, View::Native, &value) != Result::Ok) {
            return std::nullopt;
        }
        return value;
    }

    // Registry.reg a folder: every write of the file fails until Unblock.
    void Block()
    {
        fs::remove(root_ / "Registry.reg");
        ASSERT_TRUE(fs::create_directory(root_ / "Registry.reg"));
    }
    void Unblock() { fs::remove_all(root_ / "Registry.reg"); }

    RegistryWriter::Clock::time_point now_ = RegistryWriter::Clock::time_point{} + 1h;
    RegistryWriter::Clock::time_point Now() const { return now_; }

    fs::path root_;
    MachineRegistry registry_;
};

TEST_F(RegistryWriterTest, ThreeSetsWithinASecondAreOneWrite)
{
    RegistryWriter writer(registry_, [this] { return Now(); });
    writer.Start(false);
    const auto start = now_;
    Set(u"Rate", 44100);
    now_ += 200ms;
    Set(u"Rate", 48000);
    now_ += 300ms;
    Set(u"Clock", 1);
    EXPECT_EQ(InFile(u"Rate"), std::nullopt) << "the set waits for the writer";
    now_ = start + 999ms;
    EXPECT_EQ(writer.Step(), start + 1s);
    EXPECT_EQ(writer.Writes(), 0u);
    now_ = start + 1s;
    EXPECT_EQ(writer.Step(), std::nullopt);
    EXPECT_EQ(writer.Writes(), 1u);
    EXPECT_EQ(InFile(u"Rate"), Dword(48000));
    EXPECT_EQ(InFile(u"Clock"), Dword(1));
    now_ += 5s;
    EXPECT_EQ(writer.Step(), std::nullopt);  // nothing new: nothing written
    EXPECT_EQ(writer.Stop(), Result::Ok);
    EXPECT_EQ(writer.Writes(), 1u);
}

// Writes come at most once an interval: a change just after a write waits for the interval after
// it, and a change after the last write is written at the stop.
TEST_F(RegistryWriterTest, ASetAfterTheLastWriteIsWrittenAtTheStop)
{
    RegistryWriter writer(registry_, [this] { return Now(); });
    writer.Start(false);
    const auto start = now_;
    Set(u"Rate", 44100);
    now_ = start + 1s;
    writer.Step();
    ASSERT_EQ(writer.Writes(), 1u);
    now_ = start + 1100ms;
    Set(u"Rate", 96000);
    now_ = start + 1500ms;
    EXPECT_EQ(writer.Step(), start + 2100ms);
    EXPECT_EQ(InFile(u"Rate"), Dword(44100));
    EXPECT_EQ(writer.Stop(), Result::Ok);
    EXPECT_EQ(writer.Writes(), 2u);
    EXPECT_EQ(InFile(u"Rate"), Dword(96000));
    // Stopped: a change writes itself again.
    Set(u"Rate", 192000);
    EXPECT_EQ(InFile(u"Rate"), Dword(192000));
}

// On its own thread and the steady clock, as the host runs it: the stop writes what is left
// without waiting for the interval, and the writer's going ends the deferral.
TEST_F(RegistryWriterTest, TheStopOfItsThreadWritesWhatIsLeft)
{
    {
        RegistryWriter writer(registry_, RegistryWriter::Clock::now, 1h);
        writer.Start();
        Set(u"Rate", 48000);
        Set(u"Clock", 2);
        EXPECT_EQ(InFile(u"Rate"), std::nullopt);
        EXPECT_EQ(writer.Stop(), Result::Ok);
        EXPECT_EQ(writer.Writes(), 1u);
        EXPECT_EQ(InFile(u"Rate"), Dword(48000));
        EXPECT_EQ(InFile(u"Clock"), Dword(2));
        writer.Start();
        Set(u"Rate", 96000);
    }  // gone without a Stop: the destructor writes it
    EXPECT_EQ(InFile(u"Rate"), Dword(96000));
    EXPECT_FALSE(registry_.HasUnwrittenChanges());
}

// Notes lines that contain text.
size_t Lines(const std::string& notes, const std::string& text)
{
    std::istringstream lines(notes);
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A root that cannot be written: the first failure is told with its cause, the retries are not,
// and they come after a wait that doubles up to its bound; the changes land once the root can be
// written again, and that is told with the count of failed writes.
TEST_F(RegistryWriterTest, AFailedWriteIsToldOnceAndTriedAgainOnAGrowingBoundedWait)
{
    std::ostringstream notes;
    RegistryWriter writer(registry_, [this] { return Now(); });
    writer.SetNotes(&notes, "scripts/run");
    writer.Start(false);
    Block();
    Set(u"Rate", 48000);
    now_ += 1s;
    std::vector<RegistryWriter::Clock::duration> waits;
    for (int i = 0; i < 8; ++i) {
        if (i != 0) {
            now_ += waits.back();
        }
        const auto due = writer.Step();
        ASSERT_TRUE(due.has_value()) << "the changes stay due after failure " << i + 1;
        waits.push_back(*due - now_);
    }
    EXPECT_EQ(waits,
              (std::vector<RegistryWriter::Clock::duration>{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
    EXPECT_EQ(writer.FailedWrites(), 8u);
    EXPECT_EQ(writer.Writes(), 0u);
    EXPECT_EQ(Lines(notes.str(),
                    "scripts/run: the machine registry could not be written "
                    "(Registry.reg"),
              1u)
        << notes.str();
    EXPECT_EQ(Lines(notes.str(), "failed write 1:"), 1u) << notes.str();

    // A change while it fails does not hasten the retry.
    Set(u"Clock", 2);
    now_ += 1s;
    EXPECT_EQ(writer.Step(), now_ + 29s);
    EXPECT_EQ(writer.FailedWrites(), 8u);

    Unblock();
    now_ += 29s;
    EXPECT_EQ(writer.Step(), std::nullopt);
    EXPECT_EQ(writer.Writes(), 1u);
    EXPECT_EQ(InFile(u"Rate"), Dword(48000));
    EXPECT_EQ(InFile(u"Clock"), Dword(2));
    EXPECT_EQ(Lines(notes.str(),
                    "scripts/run: the machine registry is written again, after 8 failed write(s)"),
              1u)
        << notes.str();

    // Told again for a new failure after a success, and the wait starts over.
    Block();
    Set(u"Rate", 96000);
    now_ += 1s;
    EXPECT_EQ(writer.Step(), now_ + 1s);
    EXPECT_EQ(Lines(notes.str(), "could not be written"), 2u) << notes.str();
    Unblock();
    EXPECT_EQ(writer.Stop(), Result::Ok);
    EXPECT_EQ(InFile(u"Rate"), Dword(96000));
}

// On its own thread, as the host runs it: the failure is told while the server's thread writes
// its own notes to the same stream (ThreadSanitizer sees the two), and the changes land once the
// root can be written again.
TEST_F(RegistryWriterTest, ItsThreadTellsAFailureOnTheStreamTheServerWrites)
{
    std::ostringstream notes;
    Host::ClientLog log;
    log.SetNotes(&notes);
    RegistryWriter writer(registry_, RegistryWriter::Clock::now, 1ms);
    writer.SetNotes(&notes);
    Block();
    writer.Start();
    Set(u"Rate", 48000);
    auto at = RegistryWriter::Clock::time_point{};
    size_t added = 0;
    while (writer.FailedWrites() < 3) {
        at += 1s;  // a line of its own each time
        log.Add(Host::ClientEnd::Broke, at);
        ++added;
        std::this_thread::yield();
    }
    Unblock();
    while (writer.Writes() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(writer.Stop(), Result::Ok);
    EXPECT_EQ(InFile(u"Rate"), Dword(48000));
    const std::string text = notes.str();
    EXPECT_EQ(Lines(text, "quorvel-host: the machine registry could not be written"), 1u) << text;
    EXPECT_EQ(Lines(text, "quorvel-host: the machine registry is written again"), 1u) << text;
    EXPECT_EQ(Lines(text, "quorvel-host: 1 client(s) dropped"), added) << text;
}

// Another process set the file aside and wrote its own: the writer, with no change of the host
// to write, learns of it at its next step and writes the host's keys back an interval later.
TEST_F(RegistryWriterTest, AFileSetAsideByAnotherProcessIsWrittenBackWithoutAChange)
{
    RegistryWriter writer(registry_, [this] { return Now(); });
    writer.Start(false);
    Set(u"Rate", 48000);
    now_ += 1s;
    EXPECT_EQ(writer.Step(), std::nullopt);
    ASSERT_EQ(InFile(u"Rate"), Dword(48000));
    {
        std::ofstream(root_ / "Registry.reg", std::ios::binary | std::ios::app) << "garbled\r\n";
        MachineRegistry panel;
        EXPECT_NE(panel.Open(root_), "");
        ASSERT_EQ(panel.SetValue(Hive::CurrentUser, u"Software", u"Skin", Dword(3)), Result::Ok);
    }
    EXPECT_EQ(InFile(u"Rate"), std::nullopt);
    now_ += 5s;
    EXPECT_EQ(writer.Step(), now_ + 1s);
    now_ += 1s;
    EXPECT_EQ(writer.Step(), std::nullopt);
    EXPECT_EQ(InFile(u"Rate"), Dword(48000));
    MachineRegistry fresh;
    ASSERT_EQ(fresh.Open(root_), "");
    Value skin;
    EXPECT_EQ(fresh.GetValue(Hive::CurrentUser, u"Software", u"Skin", View::Native, &skin),
              Result::Ok);
    EXPECT_EQ(writer.Stop(), Result::Ok);
}

}  // namespace
