// The host as a process, started under the name the user typed: by its own name from any folder,
// or under the name of the command that runs it (scripts/run starts it so). Its help and its
// refusals name that program, each refusal is one line with one pointer to the help, and a
// refused run announces nothing first. Ctrl-C while it streams ends it at once with 130 and one
// line saying what the driver left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "WavFile.h"

#ifndef QUORVEL_HOST
#error "QUORVEL_HOST names the host program"
#endif

extern char** environ;

namespace {

struct Outcome
{
    int code = -1;
    std::string out;
    std::string err;
    std::chrono::milliseconds afterInterrupt{-1};  // from the interrupt to the end of the output
};

// Reads both pipes to their end, then reaps the process. With `interruptAt`, SIGINT goes to the
// process once its output shows that text, as Ctrl-C at a terminal sends it.
Outcome RunHost(const std::string& startedAs, std::vector<std::string> args,
                const char* interruptAt = nullptr)
{
    int out[2];
    int err[2];
    Outcome outcome;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    args.insert(args.begin(), startedAs);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // SIGINT at its default whatever this test was started with, as a command typed at a
    // terminal has it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &interrupt);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, QUORVEL_HOST, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    std::chrono::steady_clock::time_point interruptedAt;
    close(out[1]);
    close(err[1]);
    EXPECT_EQ(spawned, 0);
    pollfd reading[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (spawned == 0 && open > 0 && poll(reading, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (reading[i].fd < 0 || reading[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(reading[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
                if (interruptAt != nullptr && outcome.out.find(interruptAt) != std::string::npos) {
                    interruptAt = nullptr;
                    interruptedAt = std::chrono::steady_clock::now();
                    kill(pid, SIGINT);
                }
            } else {
                reading[i].fd = -1;
                --open;
            }
        }
    }
    if (interruptedAt != std::chrono::steady_clock::time_point{}) {
        outcome.afterInterrupt = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - interruptedAt);
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.code = WEXITSTATUS(status);
    }
    return outcome;
}

struct RefusalCase
{
    const char* name;
    const char* startedAs;
    std::vector<std::string> args;
    const char* program;  // the name the line begins with
    const char* reason;
};

class HostCommandLine : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(HostCommandLine, RefusesInOneLineNamingTheProgramTyped)
{
    const RefusalCase& c = GetParam();
    const Outcome o = RunHost(c.startedAs, c.args);
    EXPECT_EQ(o.code, 2) << o.out << o.err;
    EXPECT_EQ(o.out, "") << "nothing is announced before the refusal";
    ASSERT_FALSE(o.err.empty());
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_EQ(o.err.rfind(std::string(c.program) + ": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("quorvel-host") != std::string::npos,
              std::string(c.program) == "quorvel-host")
        << o.err;
    EXPECT_LE(std::count(o.err.begin(), o.err.end(), '('), 1) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCommandLine,
    ::testing::Values(RefusalCase{"UnknownCommandThroughTheRunCommand",
                                  "scripts/run",
                                  {"frobnicate"},
                                  "scripts/run",
                                  "unknown command 'frobnicate'; the commands are demo, list,"},
                      RefusalCase{"UnknownCommandByItsOwnName",
                                  "/any/folder/quorvel-host",
                                  {"frobnicate"},
                                  "quorvel-host",
                                  "(quorvel-host --help tells more)"},
                      RefusalCase{"UnknownDevice",
                                  "scripts/run",
                                  {"list", "--device", "toaster"},
                                  "scripts/run",
                                  "unknown device 'toaster'; the devices are product"},
                      RefusalCase{"UnknownOption",
                                  "./scripts/run",
                                  {"--loud"},
                                  "./scripts/run",
                                  "unknown option --loud (./scripts/run --help tells more)"},
                      RefusalCase{"BufferTheDeviceDoesNotTake",
                                  "scripts/run",
                                  {"--virtual", "lowlatency", "--buffer", "17", "--seconds", "1"},
                                  "scripts/run",
                                  "the device does not take 17 frames"},
                      RefusalCase{"RateTheDeviceLacks",
                                  "scripts/run",
                                  {"--virtual", "lowlatency", "--buffer", "64", "--seconds", "1",
                                   "--rate", "32000"},
                                  "scripts/run",
                                  "32000 Hz is not a rate the device offers"}),
    [](const auto& info) { return std::string(info.param.name); });

// The help lists every command the program takes, by the name it was started under; only the
// host itself says what it does without one (the run command gives that its own meaning).
TEST(HostHelp, ListsEveryCommandUnderTheNameTyped)
{
    struct Case
    {
        const char* startedAs;
        const char* program;
        bool tellsNoCommand;
    };
    for (const Case& c : {Case{"scripts/run", "scripts/run", false},
                          Case{"build/release/host/quorvel-host", "quorvel-host", true}}) {
        SCOPED_TRACE(c.startedAs);
        const Outcome o = RunHost(c.startedAs, {"--help"});
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.out.rfind(std::string("Usage: ") + c.program + " [", 0), 0u) << o.out;
        for (const char* command : {"demo", "list", "play", "record", "lowlatency", "serve"}) {
            EXPECT_NE(o.out.find(std::string("\n  ") + command + " "), std::string::npos)
                << command << ":\n"
                << o.out;
        }
        EXPECT_EQ(o.out.find("(none)"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("With no command") != std::string::npos, c.tellsNoCommand) << o.out;
        EXPECT_EQ(o.out.find("quorvel-host") != std::string::npos,
                  std::string(c.program) == "quorvel-host")
            << o.out;
        const Outcome play = RunHost(c.startedAs, {"play", "--help"});
        EXPECT_EQ(play.out.rfind(std::string("Usage: ") + c.program + " play ", 0), 0u) << play.out;
    }
}

// Ctrl-C while a command streams (30 s of it, on the wall clock): the stream stops as a client
// stops it, the device is unplugged, and the command ends at once with 130 and one line naming
// the program and what the driver left. The run's report is not given, nor is a recording
// written.
TEST(HostInterrupt, EndsAtOnceWith130AndOneLineOfWhatTheDriverLeft)
{
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "host-interrupt";
    std::filesystem::create_directories(folder);
    const std::string played = (folder / "played.wav").string();
    const std::string recorded = (folder / "recorded.wav").string();
    std::filesystem::remove(recorded);
    Host::WavAudio silence;
    silence.channels = 2;
    silence.rate = 48000;
    silence.containerBits = 16;
    silence.validBits = 16;
    silence.samples.assign(48000 * 2 * 30, 0);
    std::string error;
    ASSERT_TRUE(Host::WriteWavFile(played, silence, &error)) << error;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        const char* report;  // what only an uninterrupted run prints
    };
    const Case cases[] = {
        {"demo", {}, "Demonstration"},
        {"play", {"play", played}, "Device received"},
        {"record", {"record", recorded, "--seconds", "30", "--device", "inputs"}, "Recorded"},
        {"lowlatency", {"lowlatency", "--buffer", "256", "--seconds", "30"}, "Halves handed back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The meter's first line: the stream runs.
        const Outcome o = RunHost("scripts/run", c.args, " s / ");
        EXPECT_EQ(o.code, 130) << o.out << o.err;
        EXPECT_EQ(o.err,
                  "scripts/run: interrupted; the driver left nothing behind (no pool, no timer, "
                  "no work item)\n");
        EXPECT_GE(o.afterInterrupt.count(), 0) << "never interrupted:\n" << o.out;
        EXPECT_LT(o.afterInterrupt.count(), 10000) << "ms from Ctrl-C to the end";
        EXPECT_EQ(o.out.find(c.report), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("Unplugged"), std::string::npos) << o.out;
    }
    EXPECT_FALSE(std::filesystem::exists(recorded));
    std::filesystem::remove_all(folder);
}

}  // namespace
