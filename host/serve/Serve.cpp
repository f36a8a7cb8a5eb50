#include "Serve.h"

#include <KernelTestApi.h>
#include <Registry/MachineRegistry.h>
#include <ksmedia.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ControlFilterParameters.h"
#include "ControlRequester.h"
#include "DeviceServer.h"
#include "HostCommands.h"
#include "HostMachine.h"
#include "HostOptions.h"
#include "RegistryWriter.h"
#include "ServeLimits.h"
#include "Ulvane.h"
#include "device/DeviceLifecycle.h"

#ifndef QUORVEL_ULVANE_FOLDER
#error "QUORVEL_ULVANE_FOLDER names the folder of the built client library"
#endif

namespace Host {
namespace {

namespace Registry = Platform::Registry;

// What the installation leaves in the machine registry, as the 32-bit installer writes it.
constexpr char16_t kDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kUninstallKey[] =
    u"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char16_t kProductCode[] = u"{5C19A3E7-2B7E-4D61-9F08-7E3A0C5D3505}";
constexpr char16_t kDisplayVersion[] = u"7.0.0.3505";
constexpr char16_t kEndpointValue[] = u"DeviceInterfaceEndpoint";

Registry::Value Text(const std::u16string& text)
{
    Registry::Value value;
    value.type = Registry::kRegSz;
    for (const char16_t c : text + u'\0') {
        value.data.push_back(static_cast<uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return value;
}

std::u16string Wide(const std::string& text)
{
    std::u16string wide;
    Registry::Utf8ToUtf16(text, &wide);
    return wide;
}

bool WriteInstallation(const std::string& endpoint, std::string* error)
{
    Registry::MachineRegistry& registry = Registry::MachineRegistry::Instance();
    const std::u16string uninstall = std::u16string(kUninstallKey) + kProductCode;
    const struct
    {
        std::u16string key;
        const char16_t* name;
        Registry::Value value;
    } values[] = {
        {kDriverKey, u"SoftwarePath", Text(Wide(QUORVEL_ULVANE_FOLDER))},
        {kDriverKey, u"DeviceInterfaceLib", Text(u"Ulvane.dll")},
        {kDriverKey, u"ProductCode", Text(kProductCode)},
        {uninstall, u"DisplayVersion", Text(kDisplayVersion)},
        {kDriverKey, kEndpointValue, Text(Wide(endpoint))},
    };
    for (const auto& v : values) {
        if (registry.CreateKeyPath(Registry::Hive::LocalMachine, v.key) != Registry::Result::Ok ||
            registry.SetValue(Registry::Hive::LocalMachine, v.key, v.name, v.value) !=
                Registry::Result::Ok) {
            *error = "the machine registry could not be written";
            return false;
        }
    }
    return true;
}

void RemoveEndpoint()
{
    Registry::MachineRegistry::Instance().DeleteValue(Registry::Hive::LocalMachine, kDriverKey,
                                                      kEndpointValue);
}

// Blocks the stop signals in this thread and every thread started after it, and gives a
// descriptor that reads them.
int StopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    return signalfd(-1, &stops, SFD_CLOEXEC);
}

// Input that can end while the host runs: a terminal, a pipe or a socket. /dev/null or a file
// would end at once, and a host started in the background from a script gets /dev/null: it runs
// until it is signalled.
bool InputCanEnd()
{
    struct stat input;
    return isatty(STDIN_FILENO) != 0 || (fstat(STDIN_FILENO, &input) == 0 &&
                                         (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode)));
}

// Until a stop signal or the end of the standard input. What is read is not used.
void WaitForStop(int signals, std::ostream& out)
{
    bool inputOpen = InputCanEnd();
    for (;;) {
        pollfd waiting[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = poll(waiting, inputOpen ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (waiting[0].revents & POLLIN) != 0) {
            signalfd_siginfo info;
            if (ready >= 0 && read(signals, &info, sizeof info) == sizeof info) {
                out << "Stopping on "
                    << (info.ssi_signo == SIGTERM  ? "SIGTERM"
                        : info.ssi_signo == SIGINT ? "SIGINT"
                                                   : "SIGHUP")
                    << "\n";
            }
            return;
        }
        if ((waiting[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            char buffer[256];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                out << "Stopping at the end of the input\n";
                return;
            }
        }
    }
}

// The state the panel's changes leave in the driver, read as a user-mode client reads it.
void PrintState(HostMachine& machine, std::ostream& out)
{
    const std::u16string link = machine.Device().FindInterface(
        KSCATEGORY_TOPOLOGY, Platform::Ks::GuidText(kControlFilterReference));
    auto handle = link.empty()
                      ? nullptr
                      : Platform::Ks::FilterHandle::Open(machine.Process(), machine.Device(), link);
    std::string clock = "unknown";
    if (handle != nullptr) {
        ControlRequester control(machine.Process(), std::move(handle));
        clock = ControlFilterParameters(control).ClockSourceText();
    }
    out << "Control filter: buffer size " << ControlBufferSize << " samples, sample rate "
        << ControlSampleRate << " Hz, clock source " << clock << "\n";
    out << "Simulated device: running at " << machine.UsbDevice().SampleRate() << " Hz\n";
}

}  // namespace

int RunServe(const HostOptions& options, std::ostream& out, std::ostream& err)
{
    const char* root = std::getenv("QUORVEL_ROOT");
    if (root == nullptr || *root == 0) {
        err << options.program
            << ": serve needs QUORVEL_ROOT, the machine root folder it shares with "
               "the panel\n";
        return kExitBadInput;
    }
    std::error_code failed;
    const std::filesystem::path run = std::filesystem::path(root) / kServeRunFolder;
    std::filesystem::create_directories(run, failed);
    if (failed) {
        err << options.program << ": " << run.string() << ": " << failed.message() << "\n";
        return kExitBadInput;
    }
    const std::string endpoint = (run / kServeSocketName).string();
    const int signals = StopSignals();
    // The driver's start writes about a hundred values, each a write of the whole file were it
    // written at once: a large registry would keep the host from listening for minutes. From here
    // every change is kept and written together: once before the panel is told, then behind the
    // answers, and at the end, whichever way the host ends (the writer goes after the machine).
    RegistryWriter writer(Registry::MachineRegistry::Instance());
    writer.SetNotes(&err, options.program);
    writer.Keep();
    HostMachine machine(options.virtualTime);
    machine.SetNotes(&err, options.program);
    machine.UseMachineRoot(root);
    std::string error;
    if (!machine.Start(*FindDevice(options.device), &error)) {
        err << options.program << ": " << error << "\n";
        close(signals);
        return kExitCheckFailed;
    }
    machine.BeginStreaming();
    int result = kExitOk;
    {
        DeviceServer server(machine.Device());
        server.SetNotes(&err, options.program);
        if (!server.Listen(endpoint, &error) || !WriteInstallation(endpoint, &error)) {
            err << options.program << ": " << error << "\n";
            result = kExitCheckFailed;
        } else if (writer.Write() != Registry::Result::Ok) {
            err << options.program << ": the machine registry could not be written\n";
            result = kExitCheckFailed;
        } else {
            // The installation is in the file before the panel is told: it finds the host there.
            // From here on the panel's sets are answered before the file is written.
            writer.Start();
            std::thread serving([&server] { server.Run(); });
            out << "Serving the driver to the panel on " << endpoint << "\n" << std::flush;
            WaitForStop(signals, out);
            server.Stop();
            serving.join();
            // Ordinary closes apart from broken ones, so a count of breaks means what it says.
            out << "Clients: " << server.ClosedCount() << " closed, " << server.DroppedCount()
                << " dropped that broke the wire, " << server.SilentCount()
                << " closed that sent no request, " << server.RefusedCount() << " refused, "
                << server.QuietCount() << " closed for a new client after "
                << kQuietBeforeMakingRoom.count() << " s of silence\n";
        }
        RemoveEndpoint();
    }
    close(signals);
    machine.EndStreaming();
    if (result == kExitOk) {
        PrintState(machine, out);
    }
    const LeftBehind left = machine.Unplug();
    if (writer.Stop() != Registry::Result::Ok) {
        err << options.program
            << ": the machine registry could not be written; the last changes are lost\n";
        result = kExitCheckFailed;
    }
    if (!left.Nothing()) {
        err << "Unplugged: the driver left " << left.pool.size() << " pool block(s), "
            << left.timers << " timer(s) and " << left.workItems << " work item(s) behind";
        if (!left.pool.empty()) {
            err << "; first: " << left.pool.front();
        }
        err << "\n";
        return kExitCheckFailed;
    }
    out << "Unplugged: the driver left nothing behind (no pool, no timer, no work item)\n";
    return result;
}

}  // namespace Host
