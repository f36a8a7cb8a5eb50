// The host as a process, started under the name the user typed: by its own name from any folder,
// or under the name of the command that runs it (scripts/run starts it so). Its help and its
// refusals name that program, each refusal is one line with one pointer to the help, and a
// refused run announces nothing first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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
};

// Reads both pipes to their end, then reaps the process.
Outcome RunHost(const std::string& startedAs, std::vector<std::string> args)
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
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QUORVEL_HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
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
            } else {
                reading[i].fd = -1;
                --open;
            }
        }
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

}  // namespace
