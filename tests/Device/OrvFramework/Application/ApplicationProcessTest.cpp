// The framework program as real processes under a machine root of the test's own: the single
// instance and its hand-over to the first window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <windows.h>

#include "ProbeProcess.h"

namespace {

constexpr const char16_t* kMainClass = u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}";

// Runs the program to its end: its exit code, or -1 when it did not end within the time. Its
// stderr goes to the file when one is named.
int RunToEnd(std::vector<std::string> arguments, std::chrono::seconds limit,
             const std::string& errorFile = std::string(),
             const char* program = INSTANCE_PROBE_FILE)
{
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -2;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

class ApplicationProcess : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-application-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        setenv("QUORVEL_HEADLESS", "1", 1);
    }
    void TearDown() override
    {
        unsetenv("QUORVEL_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

TEST_F(ApplicationProcess, SecondStartRestoresTheFirstHandsOverItsCommandLineAndExitsZero)
{
    ProbeProcess first({"minimised"});
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine(), "running");
    ASSERT_NE(FindWindowW(kMainClass, nullptr), nullptr);

    // Non-ASCII text crosses as UTF-8, its zero included in the copied length.
    EXPECT_EQ(RunToEnd({"-open", "Gr\xc3\xbc\xc3\x9f"}, std::chrono::seconds(20)), 0);
    const std::string line = first.ReadLine();
    const std::string expectedTail = " -open Gr\xc3\xbc\xc3\x9f";
    ASSERT_EQ(line.rfind("remote 0 ", 0), 0u) << "restored before the hand-over: " << line;
    ASSERT_GE(line.size(), expectedTail.size());
    EXPECT_EQ(line.substr(line.size() - expectedTail.size()), expectedTail) << line;
    // The length printed is of the decoded text up to its zero: the whole command line.
    const size_t space = line.find(' ', 9);
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(std::stoul(line.substr(9, space - 9)), line.size() - space - 1) << line;
}

TEST_F(ApplicationProcess, SecondStartWhileTheFirstHasNoWindowStartsNormally)
{
    // The first instance's mutex is held, but no window of the class is published: a second
    // start is not handed over and runs its own loop.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, (std::u16string(kMainClass) + u"Prevent").c_str());
    ASSERT_NE(mutex, nullptr);
    ProbeProcess second({});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.ReadLine(), "running");
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

// Failed starts: the start-up error box (its text and caption go to stderr too), exit code 1, and
// no window published since the loop was never reached.
TEST_F(ApplicationProcess, FailedStartsShowTheStartupErrorAndExitOne)
{
    struct Case
    {
        const char* name;
        const char* program;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"OLE fails", INSTANCE_PROBE_FILE, {"ole-fails"}},
        // The skins cannot be read, so neither can the string table: the built-in English box.
        {"skin cut short", BROKEN_SKIN_PROGRAM_FILE, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string errors = (root_ / "stderr.txt").string();
        EXPECT_EQ(RunToEnd(test.arguments, std::chrono::seconds(20), errors, test.program), 1);
        std::ifstream file(errors);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_NE(
            text.str().find(
                "Error: The application encountered problems during startup and will now close."),
            std::string::npos)
            << text.str();
        EXPECT_EQ(FindWindowW(kMainClass, nullptr), nullptr);
    }
}

// A UDP receiver on a free port of this machine.
class DatagramListener
{
public:
    DatagramListener()
    {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t size = sizeof address;
        if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~DatagramListener()
    {
        if (socket_ >= 0) {
            close(socket_);
        }
    }
    int Port() const { return port_; }
    // Everything received so far, the datagrams joined.
    std::string Received()
    {
        std::string all;
        pollfd ready{socket_, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0) {
            char bytes[2048];
            const ssize_t got = recv(socket_, bytes, sizeof bytes, 0);
            if (got <= 0) {
                break;
            }
            all.append(bytes, static_cast<size_t>(got));
        }
        return all;
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The debug switch as the process reads it: alone it sends the trace to the console (stderr);
// with a port (and host) as datagrams there; with a port out of range or not all digits nowhere
// the test can see, and the program still runs and exits 0.
TEST_F(ApplicationProcess, DebugConsoleSwitchAimsTheTrace)
{
    DatagramListener listener;
    ASSERT_GT(listener.Port(), 0);
    const std::string port = std::to_string(listener.Port());
    struct Case
    {
        std::string argument;
        bool onStderr;
        bool asDatagram;
    };
    const Case cases[] = {
        {"-DEBUG_CONSOLE", true, false},
        {"-debug_console:" + port, false, true},
        {"-DEBUG_CONSOLE:" + port + ":127.0.0.1", false, true},
        {"-DEBUG_CONSOLE:99999", false, false},
        {"-DEBUG_CONSOLE:" + port + "X", false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.argument);
        const std::string errors = (root_ / "stderr.txt").string();
        EXPECT_EQ(RunToEnd({test.argument, "exit-after-start"}, std::chrono::seconds(20), errors),
                  0);
        std::ifstream file(errors);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str().find("program trace") != std::string::npos, test.onStderr)
            << text.str();
        const std::string received = listener.Received();
        EXPECT_EQ(received.find("program trace") != std::string::npos, test.asDatagram) << received;
    }
}

// What the host made while GDI+ was up goes before GDI+ does: the factory with its skins, the
// framework string table and the bitmaps the windows drew with.
TEST_F(ApplicationProcess, GdiplusGoesDownAfterTheFactoryStringTableAndBitmapsAreReleased)
{
    const std::string errors = (root_ / "stderr.txt").string();
    ASSERT_EQ(RunToEnd({"report-shutdown", "exit-after-start"}, std::chrono::seconds(20), errors),
              0);
    std::ifstream file(errors);
    std::stringstream text;
    text << file.rdbuf();
    const std::string report = text.str();
    const size_t running = report.find("bitmaps while running ");
    ASSERT_NE(running, std::string::npos) << report;
    EXPECT_GT(std::stoi(report.substr(running + 22)), 0) << "the skin holds bitmaps " << report;
    EXPECT_NE(report.find("bitmaps at GDI+ shutdown 0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("factory holders 1\n"), std::string::npos)
        << "the host lets go of its factory first " << report;
    EXPECT_NE(report.find("string table holders 1\n"), std::string::npos)
        << "the host lets go of its string table first " << report;
}

}  // namespace
