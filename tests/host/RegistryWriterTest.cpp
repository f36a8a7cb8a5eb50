// The host's registry writer on a virtual clock: changes answered at once are written together, at
// most once an interval and at the stop, and nothing is lost on the stop.
#include "RegistryWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
