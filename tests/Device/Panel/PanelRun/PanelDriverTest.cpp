// The control panel on the project's own driver: quorvel-host's server on a thread of this test
// over the driver in real time, the panel-run program (Quorvel with an XTest thread) on an X
// server of the test's own. Picks of 256 samples and 96000 Hz must reach the driver's control
// filter and the device's clock, and show in the panel once the driver confirms them; a rate the
// device lacks, written by another client, fails and the panel keeps the driver's rate; the
// driver-interface process going away mid-session ends the panel with the hardware-configuration
// box and exit code 3, and the driver is left with nothing outstanding.
#include <KernelTestApi.h>
#include <KernelTestFixture.h>
#include <Registry/MachineRegistry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ksmedia.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ControlRequester.h"
#include "DeviceServer.h"
#include "HostMachine.h"
#include "ProbeProcess.h"
#include "XvfbServer.h"
#include "device/DeviceLifecycle.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>

#include "ScriptRunSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using ScriptRun::CloseWindow;
using ScriptRun::FindTitled;
namespace Registry = Platform::Registry;

constexpr char16_t kDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kUninstallKey[] =
    u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{PANEL-DRIVER-TEST}";

Registry::Value Text(const std::string& text)
{
    Registry::Value value{Registry::kRegSz, {}};
    for (const char c : text + '\0') {
        value.data.push_back(static_cast<uint8_t>(c));
        value.data.push_back(0);
    }
    return value;
}

class PanelOnTheDriver : public Platform::Kernel::Testing::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        char pattern[] = "/tmp/quorvel-panel-driver-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root / "run");
        endpoint = (root / "run" / "quorvel-host.sock").string();
        machine.UseMachineRoot(root);
        std::string error;
        ASSERT_TRUE(machine.Start(*Host::FindDevice("product"), &error)) << error;
        machine.BeginStreaming();
        server = std::make_unique<Host::DeviceServer>(machine.Device());
        ASSERT_TRUE(server->Listen(endpoint, &error)) << error;
        serving = std::thread([this] { server->Run(); });
        // What the installation leaves, as quorvel-host serve writes it.
        Registry::MachineRegistry& registry = Registry::MachineRegistry::Instance();
        const struct
        {
            const char16_t* key;
            const char16_t* name;
            std::string text;
        } values[] = {
            {kDriverKey, u"SoftwarePath", PANEL_RUN_FOLDER},
            {kDriverKey, u"DeviceInterfaceLib", "Ulvane.dll"},
            {kDriverKey, u"ProductCode", "{PANEL-DRIVER-TEST}"},
            {kUninstallKey, u"DisplayVersion", "7.0.0.3505"},
            {kDriverKey, u"DeviceInterfaceEndpoint", endpoint},
        };
        for (const auto& v : values) {
            ASSERT_EQ(registry.CreateKeyPath(Registry::Hive::LocalMachine, v.key),
                      Registry::Result::Ok);
            ASSERT_EQ(registry.SetValue(Registry::Hive::LocalMachine, v.key, v.name, Text(v.text)),
                      Registry::Result::Ok);
        }
        std::string why;
        ASSERT_TRUE(xvfb.Start(&why, "640x480x24")) << "no X server for the test: " << why;
        display = XOpenDisplay(xvfb.Name().c_str());
        ASSERT_NE(display, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        setenv("QUORVEL_ROOT", root.c_str(), 1);
        setenv("DISPLAY", xvfb.Name().c_str(), 1);
        setenv("QUORVEL_RUN_HOLD", "1", 1);
        setenv("QUORVEL_RUN_PNG", (std::string(PANEL_PNG_FOLDER) + "/panel_on_driver.png").c_str(),
               1);
        unsetenv("QUORVEL_HEADLESS");
    }

    void TearDown() override
    {
        panel.reset();
        StopServer();
        machine.EndStreaming();
        EXPECT_TRUE(machine.Unplug().Nothing());
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        xvfb.Stop();
        for (const char* name :
             {"QUORVEL_ROOT", "DISPLAY", "QUORVEL_RUN_HOLD", "QUORVEL_RUN_PNG"}) {
            unsetenv(name);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
        KernelTest::TearDown();
    }

    void StopServer()
    {
        if (server == nullptr) {
            return;
        }
        server->Stop();
        serving.join();
        server.reset();
    }

    // The panel's lines up to and including the one that starts with `last`; fewer when the panel
    // ends first.
    std::vector<std::string> ReadUntil(const std::string& last, int milliseconds = 90000)
    {
        std::vector<std::string> lines;
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end && !panel->OutputEnded()) {
            const std::string line = panel->ReadLine(1000);
            if (line.empty()) {
                continue;
            }
            lines.push_back(line);
            if (line.rfind(last, 0) == 0) {
                break;
            }
        }
        return lines;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line)
    {
        for (const std::string& seen : lines) {
            if (seen == line) {
                return true;
            }
        }
        return false;
    }

    // A user-mode client of the driver's own, beside the server.
    std::unique_ptr<ControlRequester> OpenControl()
    {
        const std::u16string link = machine.Device().FindInterface(
            KSCATEGORY_TOPOLOGY, Platform::Ks::GuidText(kControlFilterReference));
        auto handle = Platform::Ks::FilterHandle::Open(machine.Process(), machine.Device(), link);
        return handle == nullptr
                   ? nullptr
                   : std::make_unique<ControlRequester>(machine.Process(), std::move(handle));
    }

    std::filesystem::path root;
    std::string endpoint;
    Host::HostMachine machine{false};
    std::unique_ptr<Host::DeviceServer> server;
    std::thread serving;
    XvfbServer xvfb;
    Display* display = nullptr;
    std::unique_ptr<ProbeProcess> panel;
};

TEST_F(PanelOnTheDriver, PicksReachTheDriverAndARateTheDeviceLacksLeavesTheDriversRate)
{
    panel = std::make_unique<ProbeProcess>(std::vector<std::string>{}, PANEL_RUN_FILE);
    const std::vector<std::string> picked = ReadUntil("holding");
    ASSERT_TRUE(Has(picked, "holding")) << "the panel never held: " << picked.size() << " lines";
    // The rate picked with the mouse: a click on the box, then a click on the row (the driver's
    // sizes step evenly, so the size is set with the slider's buttons).
    EXPECT_TRUE(Has(picked, "clicking the row 96000"));
    EXPECT_TRUE(Has(picked, "buffer size confirmed: 256"));
    EXPECT_TRUE(Has(picked, "sample rate confirmed: 96000"));
    EXPECT_TRUE(Has(picked, "buffer size: 256"));
    EXPECT_TRUE(Has(picked, "sample rate: 96000"));
    EXPECT_TRUE(Has(picked, "attached: Hardware Connected"));
    EXPECT_TRUE(Has(picked, "version: 7.0.0.3505"));
    // The driver's control filter holds them, and the device runs at the rate.
    EXPECT_EQ(ControlBufferSize, 256u);
    EXPECT_EQ(ControlSampleRate, 96000u);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (machine.UsbDevice().SampleRate() != 96000 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(machine.UsbDevice().SampleRate(), 96000u);

    // Another client asks for a rate the device lacks: the driver refuses it and the panel
    // keeps showing the driver's rate.
    const auto other = OpenControl();
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->SetU32(kPropSetControlGeneral, kPropGeneralSampleRate, 22050), STATUS_SUCCESS);
    EXPECT_EQ(ControlSampleRate, 96000u);
    ASSERT_TRUE(panel->WriteLine("show"));
    const std::vector<std::string> shown = ReadUntil("shown", 20000);
    EXPECT_TRUE(Has(shown, "sample rate: 96000"));
    EXPECT_TRUE(Has(shown, "buffer size: 256"));

    ASSERT_TRUE(panel->WriteLine("close"));
    EXPECT_EQ(panel->WaitForExit(20000), 0);
    EXPECT_TRUE(std::filesystem::exists(std::string(PANEL_PNG_FOLDER) + "/panel_on_driver.png"));
}

// The driver-interface process dies mid-session (its socket closes): the device goes away, the
// device list cannot be read, the box comes up and, once closed, the panel exits with 3. The
// remote scan is on by then: the list it keeps must not answer for a library that cannot list.
TEST_F(PanelOnTheDriver, TheHostGoingAwayShowsTheBoxAndExitsThree)
{
    panel = std::make_unique<ProbeProcess>(std::vector<std::string>{}, PANEL_RUN_FILE);
    ASSERT_TRUE(Has(ReadUntil("holding"), "holding"));
    StopServer();
    bool boxShown = false;
    for (int waited = 0; waited < 30000 && !boxShown; waited += 50) {
        if (const Window box = FindTitled(display, "Hardware Configuration Error")) {
            boxShown = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            CloseWindow(display, box);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(boxShown) << "no hardware-configuration box";
    EXPECT_EQ(panel->WaitForExit(30000), 3);
}

// A real quorvel-host serve process, as scripts/run starts it: it writes what the installation
// leaves and listens; the panel picks through it; then the process is killed outright (no report,
// no tidy close), and the panel must still show the box and exit with 3, its sanitizers quiet.
class PanelOnAHostProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-panel-host-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        log = (root / "host.log").string();
    }

    void TearDown() override
    {
        panel.reset();
        KillHost();
        if (hostInput >= 0) {
            close(hostInput);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        xvfb.Stop();
        for (const char* name : {"QUORVEL_ROOT", "DISPLAY", "QUORVEL_RUN_HOLD"}) {
            unsetenv(name);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Starts quorvel-host serve on the machine root; its input is a pipe held here, since the end
    // of its input stops it.
    bool StartHost()
    {
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) {
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        setenv("QUORVEL_ROOT", root.c_str(), 1);
        char program[] = QUORVEL_HOST_FILE;
        char command[] = "serve";
        char* argv[] = {program, command, nullptr};
        const int spawned = posix_spawn(&hostPid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        hostInput = input[1];
        if (spawned != 0) {
            hostPid = -1;
            return false;
        }
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            if (HostLog().find("Serving the driver to the panel on ") != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string HostLog() const
    {
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // SIGKILL and the status it ended with.
    int KillHost()
    {
        if (hostPid <= 0) {
            return -1;
        }
        kill(hostPid, SIGKILL);
        int status = 0;
        waitpid(hostPid, &status, 0);
        hostPid = -1;
        return status;
    }

    std::vector<std::string> ReadUntil(const std::string& last, int milliseconds = 90000)
    {
        std::vector<std::string> lines;
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        while (Clock::now() < end && !panel->OutputEnded()) {
            const std::string line = panel->ReadLine(1000);
            if (line.empty()) {
                continue;
            }
            lines.push_back(line);
            if (line.rfind(last, 0) == 0) {
                break;
            }
        }
        return lines;
    }

    std::filesystem::path root;
    std::string log;
    pid_t hostPid = -1;
    int hostInput = -1;
    XvfbServer xvfb;
    Display* display = nullptr;
    std::unique_ptr<ProbeProcess> panel;
};

TEST_F(PanelOnAHostProcess, KillingTheHostMidSessionShowsTheBoxAndExitsThree)
{
    ASSERT_TRUE(StartHost()) << HostLog();
    std::string why;
    ASSERT_TRUE(xvfb.Start(&why, "640x480x24")) << "no X server for the test: " << why;
    display = XOpenDisplay(xvfb.Name().c_str());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    setenv("DISPLAY", xvfb.Name().c_str(), 1);
    setenv("QUORVEL_RUN_HOLD", "1", 1);
    unsetenv("QUORVEL_RUN_PNG");
    unsetenv("QUORVEL_HEADLESS");
    const std::string errors = (root / "panel-stderr.txt").string();
    panel = std::make_unique<ProbeProcess>(std::vector<std::string>{}, PANEL_RUN_FILE, errors);
    const std::vector<std::string> lines = ReadUntil("holding");
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.back(), "holding") << HostLog();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sample rate confirmed: 96000"), lines.end());

    const int status = KillHost();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    bool boxShown = false;
    for (int waited = 0; waited < 30000 && !boxShown; waited += 50) {
        if (const Window box = FindTitled(display, "Hardware Configuration Error")) {
            boxShown = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            CloseWindow(display, box);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(boxShown) << "no hardware-configuration box";
    EXPECT_EQ(panel->WaitForExit(30000), 3);
    std::ifstream in(errors);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("The Quorvel driver service cannot be reached."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("LeakSanitizer"), std::string::npos) << text;
    EXPECT_EQ(text.find("AddressSanitizer"), std::string::npos) << text;
}

}  // namespace
