// quorvel-host serve as a process, as scripts/run starts it: it leaves the installation's values
// and its endpoint in the machine registry under QUORVEL_ROOT, answers a client speaking the
// wire on the socket it names, and when stopped (SIGTERM, or the end of its input) removes the
// endpoint, reports the control filter's state and the device's rate, and exits 0 with nothing
// left behind.
#include <Registry/MachineRegistry.h>
#include <RegistryTestApi.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"

extern char** environ;

namespace {

namespace Registry = Platform::Registry;
namespace Wire = Ulvane::Wire;
using Clock = std::chrono::steady_clock;

constexpr char16_t kDriverKey[] =
    u"Software\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char kServing[] = "Serving the driver to the panel on ";

std::string Text(const Registry::Value& value)
{
    std::u16string wide;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const auto c = static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
        if (c == 0) {
            break;
        }
        wide += c;
    }
    return value.type == Registry::kRegSz ? Registry::Utf16ToUtf8(wide) : "(not a text)";
}

// A value of the 32-bit view, as the panel reads it; "(none)" when missing.
std::string ReadValue(const std::filesystem::path& root, const std::u16string& key,
                      const std::u16string& name)
{
    Registry::MachineRegistry registry;
    if (!registry.Open(root).empty()) {
        return "(unreadable)";
    }
    Registry::Value value;
    return registry.GetValue(Registry::Hive::LocalMachine, key, name, Registry::View::Wow32,
                             &value) == Registry::Result::Ok
               ? Text(value)
               : "(none)";
}

class ServeProcess
{
public:
    ServeProcess(const std::filesystem::path& root, bool withRoot, bool nullInput = false)
    {
        int input[2];
        int output[2];
        EXPECT_EQ(pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(output, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (nullInput) {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        }
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string(*e).rfind("QUORVEL_ROOT=", 0) != 0) {
                environment.emplace_back(*e);
            }
        }
        if (withRoot) {
            environment.push_back("QUORVEL_ROOT=" + root.string());
        }
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        char program[] = QUORVEL_HOST;
        char command[] = "serve";
        char* argv[] = {program, command, nullptr};
        EXPECT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        toHost = input[1];
        fromHost = output[0];
    }

    ~ServeProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        CloseInput();
        close(fromHost);
    }

    // Output until the text appears or the host's output ends; false after `within`.
    bool WaitFor(const std::string& text, std::chrono::seconds within)
    {
        const auto deadline = Clock::now() + within;
        while (output.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd readable = {fromHost, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fromHost, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
        return output.find(text) != std::string::npos;
    }

    void CloseInput()
    {
        if (toHost >= 0) {
            close(toHost);
            toHost = -1;
        }
    }
    void Signal(int signal) { kill(pid, signal); }

    // The exit code, waiting up to `within`; -1 when it does not exit.
    int Exit(std::chrono::seconds within)
    {
        const auto deadline = Clock::now() + within;
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                WaitFor("\x01", std::chrono::seconds(1));  // what is left of the output
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            WaitFor("\x01", std::chrono::seconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    std::string output;

private:
    pid_t pid = -1;
    int toHost = -1;
    int fromHost = -1;
};

// Sends one request and returns its answer's values.
std::vector<Ulvane::Value> Ask(int fd, Wire::MessageReader& reader, Wire::Kind kind,
                               uint32_t serial, const std::vector<Ulvane::Value>& arguments)
{
    EXPECT_TRUE(Wire::SendAll(fd, Wire::Encode(kind, serial, arguments), Wire::kAnswerWithin));
    const auto deadline = Clock::now() + Wire::kAnswerWithin;
    while (Clock::now() < deadline) {
        Wire::Message message;
        while (reader.Next(message)) {
            if (message.kind == Wire::Kind::Answer && message.serial == serial) {
                return message.arguments;
            }
        }
        pollfd readable = {fd, POLLIN, 0};
        if (poll(&readable, 1, 100) > 0) {
            uint8_t buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !reader.Feed(buffer, static_cast<size_t>(n))) {
                break;
            }
        }
    }
    ADD_FAILURE() << "no answer";
    return {};
}

class HostServeProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-serve-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::filesystem::path root;
};

TEST_F(HostServeProcess, ServesTheDriverUntilStoppedAndReportsWhatTheClientSet)
{
    struct Case
    {
        const char* name;
        bool bySignal;
        const char* stopLine;
    };
    const Case cases[] = {
        {"the end of its input", false, "Stopping at the end of the input"},
        {"SIGTERM", true, "Stopping on SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServeProcess host(root, true);
        ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
        const std::string endpoint = (root / "run" / "quorvel-host.sock").string();
        EXPECT_NE(host.output.find(kServing + endpoint), std::string::npos) << host.output;

        // What the installation leaves, as the panel reads it.
        EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), endpoint);
        EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceLib"), "Ulvane.dll");
        const std::string folder = ReadValue(root, kDriverKey, u"SoftwarePath");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "libUlvane.so"))
            << folder;
        const std::string code = ReadValue(root, kDriverKey, u"ProductCode");
        std::u16string wideCode;
        ASSERT_TRUE(Registry::Utf8ToUtf16(code, &wideCode));
        EXPECT_EQ(
            ReadValue(root, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wideCode,
                      u"DisplayVersion"),
            "7.0.0.3505");

        // A client of the wire sets 256 samples and 96000 Hz.
        const int fd = Wire::ConnectStream(endpoint);
        ASSERT_GE(fd, 0);
        Wire::MessageReader reader(Wire::Side::Library);
        Ulvane::Value size;
        size.SetInt32(256);
        Ulvane::Value rate;
        rate.SetDouble(96000.0);
        Ulvane::Value two;
        two.SetInt32(2);
        Ulvane::Value four;
        four.SetInt32(4);
        const auto sized = Ask(fd, reader, Wire::Kind::Write, 1, {size, two});
        ASSERT_FALSE(sized.empty());
        EXPECT_EQ(sized[0].GetInt32(), 0);
        const auto rated = Ask(fd, reader, Wire::Kind::Write, 2, {rate, four});
        ASSERT_FALSE(rated.empty());
        EXPECT_EQ(rated[0].GetInt32(), 0);
        close(fd);

        if (c.bySignal) {
            host.Signal(SIGTERM);
        } else {
            host.CloseInput();
        }
        EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 0) << host.output;
        EXPECT_NE(host.output.find(c.stopLine), std::string::npos) << host.output;
        EXPECT_NE(host.output.find("Control filter: buffer size 256 samples, sample rate 96000 "
                                   "Hz, clock source 0 (Internal)\n"),
                  std::string::npos)
            << host.output;
        EXPECT_NE(host.output.find("Simulated device: running at 96000 Hz"), std::string::npos)
            << host.output;
        EXPECT_NE(host.output.find("the driver left nothing behind"), std::string::npos)
            << host.output;
        EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), "(none)");
        EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceLib"), "Ulvane.dll")
            << "the installation stays";
        EXPECT_FALSE(std::filesystem::exists(endpoint));
    }
}

// Killed, the host leaves its endpoint named and its socket file behind: nothing answers there,
// so a client cannot connect (the library's lists then fail), and the next host takes the place.
TEST_F(HostServeProcess, AKilledHostLeavesNothingThatAnswersAndTheNextOneTakesItsPlace)
{
    const std::string endpoint = (root / "run" / "quorvel-host.sock").string();
    {
        ServeProcess host(root, true);
        ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
        host.Signal(SIGKILL);
        EXPECT_EQ(host.Exit(std::chrono::seconds(10)), 128 + SIGKILL);
    }
    EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), endpoint);
    EXPECT_TRUE(std::filesystem::exists(endpoint));
    EXPECT_LT(Wire::ConnectStream(endpoint), 0);

    ServeProcess next(root, true);
    ASSERT_TRUE(next.WaitFor(kServing, std::chrono::seconds(30))) << next.output;
    const int fd = Wire::ConnectStream(endpoint);
    ASSERT_GE(fd, 0);
    Wire::MessageReader reader(Wire::Side::Library);
    const auto ids = Ask(fd, reader, Wire::Kind::Devices, 1, {});
    ASSERT_EQ(ids.size(), 2u) << "the result and the device's id";
    EXPECT_EQ(ids[0].GetInt32(), 0);
    EXPECT_EQ(std::string(ids[1].GetString()).rfind("QRV:", 0), 0u);
    close(fd);
    next.CloseInput();
    EXPECT_EQ(next.Exit(std::chrono::seconds(30)), 0) << next.output;
}

// Started in the background from a script, the host's input is /dev/null: it serves until it
// is signalled rather than stop at once.
TEST_F(HostServeProcess, WithInputThatEndsAtOnceItServesUntilSignalled)
{
    ServeProcess host(root, true, true);
    ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
    EXPECT_FALSE(host.WaitFor("Stopping", std::chrono::seconds(1))) << host.output;
    const int fd = Wire::ConnectStream((root / "run" / "quorvel-host.sock").string());
    EXPECT_GE(fd, 0);
    close(fd);
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 0) << host.output;
    EXPECT_NE(host.output.find("Stopping on SIGTERM"), std::string::npos) << host.output;
}

// The driver's start writes about a hundred values (its media categories, its settings): each
// a write of the whole file, a large registry kept the host from listening for minutes. They are
// written together: one write before the host listens and one at its end, and none is lost.
TEST_F(HostServeProcess, ItsStartWritesTheRegistryFileOnceAndItsEndOnce)
{
    ServeProcess host(root, true);
    ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
    EXPECT_EQ(Registry::Testing::FileWrites(root), 1u);
    EXPECT_NE(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), "(none)");
    host.CloseInput();
    EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 0) << host.output;
    EXPECT_EQ(Registry::Testing::FileWrites(root), 2u);
    EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), "(none)");
    Registry::MachineRegistry registry;
    ASSERT_EQ(registry.Open(root), "");
    Registry::Value name;
    EXPECT_EQ(registry.GetValue(Registry::Hive::LocalMachine,
                                u"SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\"
                                u"{6E7982E0-055C-4684-808A-6E481F5FA041}",
                                u"Name", Registry::View::Native, &name),
              Registry::Result::Ok)
        << "the driver's own writes are in the file";
}

// The last changes, written at the end, could not be written: the host says so and its exit says
// it failed, so a script that runs it does not take the registry for up to date.
TEST_F(HostServeProcess, AnEndWhoseRegistryWriteFailsExitsWithAFailure)
{
    ServeProcess host(root, true);
    ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
    const std::filesystem::path lock = root / "Registry.reg.lock";
    std::filesystem::remove(lock);
    std::filesystem::create_directories(lock / "inside");  // the writers' lock cannot be had
    host.CloseInput();
    EXPECT_NE(host.Exit(std::chrono::seconds(30)), 0) << host.output;
    EXPECT_NE(host.output.find("the machine registry could not be written"), std::string::npos)
        << host.output;
}

// A host that cannot listen (a socket path longer than a socket takes) ends with an error, and
// what the driver wrote while it started is in the file all the same.
TEST_F(HostServeProcess, AStartThatFailsKeepsWhatTheDriverWrote)
{
    const std::filesystem::path deep = root / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    ServeProcess host(deep, true);
    EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 1) << host.output;
    EXPECT_EQ(host.output.find(kServing), std::string::npos) << host.output;
    Registry::MachineRegistry registry;
    ASSERT_EQ(registry.Open(deep), "");
    Registry::Value name;
    EXPECT_EQ(registry.GetValue(Registry::Hive::LocalMachine,
                                u"SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\"
                                u"{6E7982E0-055C-4684-808A-6E481F5FA041}",
                                u"Name", Registry::View::Native, &name),
              Registry::Result::Ok)
        << host.output;
    EXPECT_TRUE(
        registry.KeyExists(Registry::Hive::LocalMachine, kDriverKey, Registry::View::Wow32));
    EXPECT_LE(Registry::Testing::FileWrites(deep), 1u);
}

// The panel finds Registry.reg garbled while the host serves, sets it aside and writes a file of
// its own keys. The host, between requests, learns of it within a few intervals of its writer and
// writes its keys back under the panel's: the panel then finds the host's endpoint, and a fresh
// reader sees the keys of both, also after the host has ended.
TEST_F(HostServeProcess, AFileThePanelSetsAsideGetsTheHostsKeysBackWhileItServes)
{
    ServeProcess host(root, true);
    ASSERT_TRUE(host.WaitFor(kServing, std::chrono::seconds(30))) << host.output;
    const std::string endpoint = ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint");
    ASSERT_NE(endpoint, "(none)");
    std::ofstream(root / "Registry.reg", std::ios::binary | std::ios::app) << "garbled\r\n";

    const std::u16string profile = u"Software\\Tervolt\\Quorvel";
    Registry::MachineRegistry panel;
    EXPECT_NE(panel.Open(root).find("moved aside"), std::string::npos);
    ASSERT_EQ(panel.CreateKeyPath(Registry::Hive::CurrentUser, profile), Registry::Result::Ok);
    const Registry::Value skin{Registry::kRegDword, {3, 0, 0, 0}};
    ASSERT_EQ(panel.SetValue(Registry::Hive::CurrentUser, profile, u"Skin", skin),
              Registry::Result::Ok);
    const auto found = [&panel] {
        Registry::Value value;
        return panel.GetValue(Registry::Hive::LocalMachine, kDriverKey, u"DeviceInterfaceEndpoint",
                              Registry::View::Wow32, &value) == Registry::Result::Ok &&
               Text(value) != "(not a text)";
    };
    // Its writer looks once a second and writes a second after: a few seconds at most.
    for (const auto deadline = Clock::now() + std::chrono::seconds(10);
         !found() && Clock::now() < deadline;) {
        host.WaitFor("\x01", std::chrono::seconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(found()) << host.output;
    EXPECT_EQ(ReadValue(root, kDriverKey, u"DeviceInterfaceEndpoint"), endpoint);
    const auto skinInFile = [this, &profile, &skin] {
        Registry::MachineRegistry fresh;
        Registry::Value value;
        return fresh.Open(root).empty() &&
               fresh.GetValue(Registry::Hive::CurrentUser, profile, u"Skin", Registry::View::Native,
                              &value) == Registry::Result::Ok &&
               value == skin;
    };
    EXPECT_TRUE(skinInFile());
    host.CloseInput();
    EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 0) << host.output;
    EXPECT_TRUE(skinInFile());
    EXPECT_NE(ReadValue(root, kDriverKey, u"ProductCode"), "(none)") << host.output;
}

TEST_F(HostServeProcess, WithoutAMachineRootItRefusesToStart)
{
    ServeProcess host(root, false);
    EXPECT_EQ(host.Exit(std::chrono::seconds(30)), 2);
    EXPECT_NE(host.output.find("serve needs QUORVEL_ROOT"), std::string::npos) << host.output;
    EXPECT_TRUE(std::filesystem::is_empty(root));
}

}  // namespace
