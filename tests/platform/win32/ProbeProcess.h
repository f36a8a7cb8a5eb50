#pragma once
// The cross-process tests' second process: started with pipes on stdin and stdout, read and
// written line by line, ended by closing its stdin or killing it, always waited for. The program
// is INSTANCE_PROBE_FILE unless another is named.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <string>
#include <vector>

extern char** environ;

class ProbeProcess
{
public:
    // With an error file, its stderr goes there.
    explicit ProbeProcess(std::vector<std::string> arguments,
                          const char* program = INSTANCE_PROBE_FILE,
                          const std::string& errorFile = std::string())
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (!errorFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // The stop signals at their default actions, as a user's shell starts a program, whatever
        // the test runner was started with.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);
        sigaddset(&stops, SIGHUP);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, program, &actions, &attributes, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        stdin_ = input[1];
        stdout_ = output[0];
    }
    ~ProbeProcess()
    {
        Kill();
        if (stdout_ >= 0) {
            close(stdout_);
        }
    }
    ProbeProcess(const ProbeProcess&) = delete;
    ProbeProcess& operator=(const ProbeProcess&) = delete;

    bool Started() const { return pid_ > 0; }

    // The next line, without its newline; empty after the time (ms) or at the end.
    std::string ReadLine(int timeoutMs = 10000)
    {
        for (;;) {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd ready{stdout_, POLLIN, 0};
            if (poll(&ready, 1, timeoutMs) <= 0) {
                return {};
            }
            char bytes[256];
            const ssize_t got = read(stdout_, bytes, sizeof bytes);
            if (got <= 0) {
                ended_ = got == 0;
                return {};
            }
            buffer_.append(bytes, static_cast<size_t>(got));
        }
    }

    // Its stdout reached its end: every line it wrote has been read, and no other will come.
    bool OutputEnded() const { return ended_ && buffer_.find('\n') == std::string::npos; }

    // One line to its stdin; false when it cannot be written (the process went).
    bool WriteLine(const std::string& line)
    {
        const std::string text = line + "\n";
        return stdin_ >= 0 &&
               write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Closes its stdin: a probe that reads its input to the end then ends normally.
    void CloseInput()
    {
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
    }

    // Waits (ms) for it to end by itself: its exit code, -1 when it is still running after the
    // time (it is killed then), -3 when a signal ended it.
    int WaitForExit(int timeoutMs)
    {
        int status = 0;
        for (int waited = 0; pid_ > 0; waited += 10) {
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
            }
            if (waited >= timeoutMs) {
                Kill();
                return -1;
            }
            usleep(10000);
        }
        return -1;
    }

    // Sends it a signal; WaitForExit tells how it ended.
    void Signal(int signal)
    {
        if (pid_ > 0) {
            kill(pid_, signal);
        }
    }

    // Ends it as a crash would: its locks and listening sockets are left to the system. Killed
    // before its stdin closes: the end of its input would start its normal exit, where the leak
    // checker clones a task sharing its open files, and that task would keep the files (and the
    // locks on them) a moment after the process is reported dead.
    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffer_;
    bool ended_ = false;
};
