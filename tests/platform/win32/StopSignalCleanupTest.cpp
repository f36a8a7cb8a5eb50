// Files a stop signal takes with the process: a process that publishes and ends more files than
// there are slots still has the last one removed, and a name its owner removed and forgot is left
// alone when the signal comes, though another owner has made a file under it since.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "StopSignalCleanup.h"

namespace {

TEST(StopSignalCleanup, ForgottenNamesFreeTheirSlotsAndAreLeftAlone)
{
    char pattern[] = "/tmp/stop-signal-cleanup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const std::string reused = folder + "/reused";  // another owner's file by now
    const std::string last = folder + "/last";
    std::ofstream(reused) << "another owner's";
    std::ofstream(last) << "this process's";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Win32Internal::RemoveOnStopSignal(reused);
        Win32Internal::ForgetOnStopSignal(reused);
        // Forty files made, kept and removed by their owner one after another: more than the
        // slots, each ended before the next.
        for (int index = 0; index < 40; ++index) {
            const std::string ended = folder + "/ended-" + std::to_string(index);
            std::ofstream(ended) << "ended";
            Win32Internal::RemoveOnStopSignal(ended);
            Win32Internal::ForgetOnStopSignal(ended);
            unlink(ended.c_str());
        }
        Win32Internal::RemoveOnStopSignal(last);
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(std::filesystem::exists(reused)) << "a forgotten name was removed";
    EXPECT_FALSE(std::filesystem::exists(last)) << "the last file outlived the signal";
    std::filesystem::remove_all(folder);
}

}  // namespace
