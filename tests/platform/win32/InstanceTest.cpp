// Named mutexes and windows across real processes under a test machine root.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ProbeProcess.h"
#include "Win32Test/InstanceWindows.h"
#include "Win32Test/Windowing.h"
#include "windows.h"

namespace {

class Instance : public testing::Test
{
protected:
    void SetUp() override
    {
        root_ = std::filesystem::temp_directory_path() /
                ("quorvel-instance-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("QUORVEL_ROOT", root_.c_str(), 1);
        setenv("QUORVEL_HEADLESS", "1", 1);
        Win32Test::UseHeadless();
        Win32Test::SetRemoteRequestTimeout(5000);
    }
    void TearDown() override
    {
        Win32Test::SetRemoteRequestTimeout(5000);
        unsetenv("QUORVEL_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path root_;
};

TEST_F(Instance, MutexNameIsSharedAcrossProcessesUntilItsHolderDies)
{
    const char16_t* name = u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}Prevent";
    ProbeProcess holder({"mutex", "_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}Prevent"});
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.ReadLine(), "first");
    EXPECT_EQ(Win32Test::GetRunFolder(), (root_ / "run").string());

    const HANDLE second = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(ReleaseMutex(second)) << "an existing mutex is not taken by initialOwner";
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(second));

    holder.Kill();
    const HANDLE again = CreateMutexW(nullptr, TRUE, name);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the dead holder's lock went with it";
    EXPECT_TRUE(ReleaseMutex(again));
    EXPECT_FALSE(ReleaseMutex(again));

    // While this process holds it, another process finds it taken.
    ProbeProcess third({"mutex", "_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}Prevent"});
    EXPECT_EQ(third.ReadLine(), "exists");
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_FALSE(CloseHandle(again));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The files of a name in the run folder, by their suffixes.
std::vector<std::string> MutexFiles(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".mutex") != std::string::npos) {
            found.push_back(name.substr(name.find(".mutex")));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// A named mutex goes with its last handle, as the system's does: its files stay in the run
// folder while any process holds the name, and go when the last one closes it or ends normally.
TEST_F(Instance, AMutexsFilesGoWithItsLastHandle)
{
    const char* narrow = "_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}Prevent";
    const std::u16string name = u"_ControlPanel{6242F6B0-04E7-497F-AE8D-287E12D19420}Prevent";
    const std::vector<std::string> both{".mutex", ".mutex.gate"};
    const std::filesystem::path run = root_ / "run";

    ProbeProcess holder({"mutex", narrow});
    ASSERT_EQ(holder.ReadLine(), "first");
    EXPECT_EQ(MutexFiles(run), both);
    const HANDLE second = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(MutexFiles(run), both) << "the other process still holds the name";
    holder.CloseInput();
    ASSERT_EQ(holder.WaitForExit(20000), 0);
    EXPECT_TRUE(MutexFiles(run).empty()) << "the last holder ended normally";

    const HANDLE first = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    const HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(MutexFiles(run), both) << "a handle of this process is still open";
    ProbeProcess later({"mutex", narrow});
    EXPECT_EQ(later.ReadLine(), "exists");
    EXPECT_TRUE(CloseHandle(again));
    EXPECT_EQ(MutexFiles(run), both) << "the other process holds the name now";
    later.Kill();
    // A killed holder leaves the files; the next process takes them over and is first.
    const HANDLE next = CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(next));
    EXPECT_TRUE(MutexFiles(run).empty());
}

TEST_F(Instance, MutexWithinTheProcessAndBadNames)
{
    const HANDLE first = CreateMutexW(nullptr, FALSE, u"Local\\Same name");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    const HANDLE second = CreateMutexW(nullptr, FALSE, u"Local\\Same name");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, nullptr), nullptr);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
    // A name too long for a file name gets a hashed one, and still works across processes.
    const std::string longName(250, 'm');
    ProbeProcess holder({"mutex", longName});
    ASSERT_EQ(holder.ReadLine(), "first");
    const std::u16string wide(longName.begin(), longName.end());
    const HANDLE other = CreateMutexW(nullptr, FALSE, wide.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(other);
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The holder's lock must go with the holder, not with the last process that shares its open
// file: a child it forked (here one that never execs; any child between its fork and its exec)
// still has the file open when the holder's end is reported.
TEST_F(Instance, ADeadHoldersMutexIsFreeWhileAChildItForkedLives)
{
    const std::string name = "Local\\Forked holder";
    ProbeProcess holder({"mutex-fork", name});
    ASSERT_TRUE(holder.Started());
    ASSERT_EQ(holder.ReadLine(), "first");
    const std::string childLine = holder.ReadLine();
    ASSERT_EQ(childLine.rfind("child ", 0), 0u) << childLine;
    const pid_t child = static_cast<pid_t>(std::stol(childLine.substr(6)));
    ASSERT_GT(child, 0);
    // Reparented away from us once the holder is gone: killed, not waited for.
    struct KillAtEnd
    {
        pid_t pid;
        ~KillAtEnd() { kill(pid, SIGKILL); }
    } killChild{child};

    holder.Kill();
    ASSERT_EQ(kill(child, 0), 0) << "the forked child still lives";
    const HANDLE again = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    const DWORD error = GetLastError();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << "the dead holder's lock went with it";
    EXPECT_TRUE(CloseHandle(again));
}

// The single-instance hand-over as a second start makes it.
// A machine root deep enough that its run folder leaves no room for a socket's name: the window
// is still published and found, and the hand-over still crosses.
TEST_F(Instance, AWindowUnderADeepMachineRootIsStillFound)
{
    const std::filesystem::path deep = root_ / std::string(120, 'd');
    std::filesystem::create_directories(deep);
    setenv("QUORVEL_ROOT", deep.c_str(), 1);
    ASSERT_GE(Win32Test::GetRunFolder().size(), 108u);

    ProbeProcess first({"window", "ProbeDeepClass"});
    ASSERT_TRUE(first.Started());
    ASSERT_EQ(first.ReadLine().rfind("ready ", 0), 0u);
    const HWND window = FindWindowW(u"ProbeDeepClass", nullptr);
    ASSERT_NE(window, nullptr) << "no window published under the deep root";
    const std::string text = "-x";
    COPYDATASTRUCT copy{7, static_cast<DWORD>(text.size()), const_cast<char*>(text.c_str())};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), 1);
    EXPECT_EQ(first.ReadLine(), "copydata 0 7 2 -x");
}

// The deep run folder removed and made again under the same path (a machine root wiped between
// runs of one process): windows published afterwards are still found, in the new folder.
TEST_F(Instance, ADeepRunFolderMadeAgainIsFoundAgain)
{
    const std::filesystem::path deep = root_ / std::string(120, 'd');
    setenv("QUORVEL_ROOT", deep.c_str(), 1);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(deep);
        std::filesystem::create_directories(deep);
        ASSERT_GE(Win32Test::GetRunFolder().size(), 108u);
        ProbeProcess probe({"window", "ProbeAgainClass"});
        ASSERT_TRUE(probe.Started());
        ASSERT_EQ(probe.ReadLine().rfind("ready ", 0), 0u);
        EXPECT_NE(FindWindowW(u"ProbeAgainClass", nullptr), nullptr)
            << "looked up in the folder removed before";
    }
}

TEST_F(Instance, SecondProcessRaisesRestoresAndHandsOverItsCommandLine)
{
    ProbeProcess first({"window", "ProbeMainClass", "minimised", "popup"});
    ASSERT_TRUE(first.Started());
    const std::string popupLine = first.ReadLine();
    ASSERT_EQ(popupLine.rfind("popup ", 0), 0u) << popupLine;
    ASSERT_EQ(first.ReadLine().rfind("ready ", 0), 0u);

    const HWND window = FindWindowW(u"probemainclass", nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(FindWindowW(u"ProbeMainClass", nullptr), window) << "one proxy per window";
    EXPECT_EQ(FindWindowW(u"ProbeMainClass", u"Probe"), window);
    EXPECT_EQ(FindWindowW(u"ProbeMainClass", u"Another title"), nullptr);
    EXPECT_FALSE(IsWindow(window)) << "a proxy is no window of this process";

    const HWND popup = GetLastActivePopup(window);
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup, window);
    EXPECT_TRUE(BringWindowToTop(window));
    EXPECT_TRUE(IsIconic(window));
    ShowWindow(window, SW_RESTORE);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(BringWindowToTop(popup));

    const std::string text = "\"C:\\Program Files\\Quorvel\\Quorvel.exe\" -x";
    COPYDATASTRUCT copy{0x465, static_cast<DWORD>(text.size() + 1),
                        const_cast<char*>(text.c_str())};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0x465, reinterpret_cast<LPARAM>(&copy)), 1);
    EXPECT_EQ(first.ReadLine(),
              "copydata 1125 1125 " + std::to_string(text.size() + 1) + " nul " + text);
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0) << "only WM_COPYDATA crosses";
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    // Killed: its socket is left behind, stale, and counts as no window.
    first.Kill();
    ASSERT_TRUE(std::filesystem::exists(Win32Test::GetPublishedSocketPath(u"ProbeMainClass")));
    EXPECT_EQ(FindWindowW(u"ProbeMainClass", nullptr), nullptr);
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);

    // A new instance takes the stale name over.
    ProbeProcess next({"window", "ProbeMainClass"});
    ASSERT_EQ(next.ReadLine().rfind("ready ", 0), 0u);
    EXPECT_NE(FindWindowW(u"ProbeMainClass", nullptr), nullptr);
}

// Ctrl-C or a kill by SIGTERM ends a process with a published window as before, and takes its
// socket with it, as a normal exit does.
TEST_F(Instance, AStopSignalTakesTheWindowsSocketWithTheProcess)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        ProbeProcess probe({"window", "ProbeStopClass"});
        ASSERT_TRUE(probe.Started());
        ASSERT_EQ(probe.ReadLine().rfind("ready ", 0), 0u);
        const std::string socket = Win32Test::GetPublishedSocketPath(u"ProbeStopClass");
        ASSERT_TRUE(std::filesystem::exists(socket)) << socket;
        probe.Signal(signal);
        EXPECT_EQ(probe.WaitForExit(10000), -3) << "ended by the signal";
        EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
    }
}

TEST_F(Instance, NoWindowYetMeansNoneFound)
{
    EXPECT_EQ(FindWindowW(u"NobodyPublishedThis", nullptr), nullptr);
    ProbeProcess holder({"mutex", "NobodyPublishedThis"});
    ASSERT_EQ(holder.ReadLine(), "first");
    EXPECT_EQ(FindWindowW(u"NobodyPublishedThis", nullptr), nullptr);
}

// A class name whose socket path would not fit sun_path gets a short hashed name, never a cut
// one: two names alike in their first hundred characters stay apart.
TEST_F(Instance, LongClassNamesAreHashedNotCut)
{
    const std::string stem(150, 'C');
    const std::string nameA = stem + "A";
    const std::string nameB = stem + "B";
    const std::string pathA = Win32Test::GetPublishedSocketPath(Wide(nameA));
    const std::string pathB = Win32Test::GetPublishedSocketPath(Wide(nameB));
    EXPECT_LT(pathA.size(), sizeof(sockaddr_un::sun_path));
    EXPECT_NE(pathA, pathB);
    ProbeProcess probe({"window", nameA});
    ASSERT_EQ(probe.ReadLine().rfind("ready ", 0), 0u);
    EXPECT_NE(FindWindowW(Wide(nameA).c_str(), nullptr), nullptr);
    EXPECT_EQ(FindWindowW(Wide(nameB).c_str(), nullptr), nullptr);
}

int Connect(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int connection = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(connection);
        return -1;
    }
    timeval timeout{2, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return connection;
}

// Peers that lie: an oversized frame and one cut short are dropped without an answer, and the
// owner goes on answering others.
TEST_F(Instance, OversizedAndCutRequestsAreDropped)
{
    ProbeProcess probe({"window", "ProbeFaultClass"});
    ASSERT_EQ(probe.ReadLine().rfind("ready ", 0), 0u);
    const std::string path = Win32Test::GetPublishedSocketPath(u"ProbeFaultClass");
    struct Fault
    {
        const char* name;
        uint32_t length;
        size_t sent;
        bool endWriting;  // false: the peer stays, so only the announced length can end it
    };
    for (const Fault fault : {Fault{"Oversized", 64 * 1024 + 1, 64, false},
                              Fault{"CutShort", 200, 20, true}, Fault{"Garbage", 40, 40, false}}) {
        SCOPED_TRACE(fault.name);
        const int connection = Connect(path);
        ASSERT_GE(connection, 0);
        std::string bytes(4 + fault.sent, '\x7f');
        std::memcpy(bytes.data(), &fault.length, 4);
        ASSERT_EQ(send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
        if (fault.endWriting) {
            shutdown(connection, SHUT_WR);
        }
        char answer[16];
        errno = 0;
        // Closed unanswered (with bytes left unread the close is a reset), and at once: not
        // after the owner's wait for more of an oversized frame.
        EXPECT_LE(recv(connection, answer, sizeof answer, 0), 0) << "no answer to a bad frame";
        EXPECT_NE(errno, EAGAIN) << "the owner waited for the rest";
        close(connection);
    }
    EXPECT_NE(FindWindowW(u"ProbeFaultClass", nullptr), nullptr);
}

// An owner whose loop never runs: the sender gives up after the wait.
TEST_F(Instance, UnansweredRequestTimesOut)
{
    ProbeProcess probe({"stalled", "ProbeStalledClass"});
    ASSERT_EQ(probe.ReadLine().rfind("ready ", 0), 0u);
    const HWND window = FindWindowW(u"ProbeStalledClass", nullptr);
    ASSERT_NE(window, nullptr) << "finding needs no loop";
    Win32Test::SetRemoteRequestTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(BringWindowToTop(window));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

}  // namespace
