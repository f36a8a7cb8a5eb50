// The control panel as scripts/run shows it on a display (the driver host serving, then Quorvel),
// on a machine a hostile world has reached first: a font in the Fonts folder whose name table
// lists 65,535 records of one long string and a collection of 256 entries naming that face, a
// registry file of many megabytes (QUORVEL_HOSTILE_REGISTRY_MB, 8 unless set), a clipboard
// owner that sends its text a byte every 800 ms, and 16 clients of the host's socket that never
// say a word. The panel draws through OpenGL, so its font catalogue reads the fonts. It must show
// its window, answer a real click with a repaint within half a second, and the host and the panel
// must each find their own registry values in the file once both have ended.
//
// The panel reads its skins from its resources only; the nearest a user-reachable skin comes is
// the control factory reading a skin folder, done here with a document type in the skin.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "Application.h"
#include "ControlBase/ControlFactory.h"
#include "Registry/MachineRegistry.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "OtherXClient.h"
#include "ScriptRunSupport.h"

namespace {

using namespace ScriptRun;
namespace Registry = Platform::Registry;

constexpr int kWidth = 480;  // the first skin's main control
constexpr int kHeight = 400;
constexpr int kSilentClients = 16;
// 8 MB keeps the test within about 15 s under the sanitizers; 50 MB takes about a minute.
constexpr size_t kDefaultRegistryMegabytes = 8;
// Inside the sample rate's box of the main control.
constexpr int kClickX = 215;
constexpr int kClickY = 245;

constexpr char16_t kDriverKey[] =
    u"Software\\Wow6432Node\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kBulkKey[] = u"Software\\HostileBulk";

void Put16(std::string& out, uint32_t value)
{
    out += static_cast<char>((value >> 8) & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// One face whose name table lists 65,535 Windows records, family and subfamily by turns, all
// naming one string of 65,535 bytes: the bytes of the records themselves (no unit of them is
// zero), as one downloaded font had it. Placed at faceOffset of its file.
std::string LongestNameTableFace(uint32_t faceOffset)
{
    constexpr uint32_t kRecords = 65535;
    std::string face;
    Put32(face, 0x00010000);
    Put16(face, 1);
    Put16(face, 16);
    Put16(face, 0);
    Put16(face, 0);
    face += "name";
    Put32(face, 0);
    Put32(face, faceOffset + 12 + 16);
    Put32(face, 6 + 12 * kRecords);
    Put16(face, 0);
    Put16(face, kRecords);
    Put16(face, 6);
    for (uint32_t i = 0; i < kRecords; ++i) {
        Put16(face, 3);
        Put16(face, 1);
        Put16(face, 0x0409);
        Put16(face, 1 + (i & 1));
        Put16(face, 0xFFFF);
        Put16(face, 0x0102);
    }
    return face;
}

// A collection of 256 entries that all name the one face above.
std::string SharedFaceCollection()
{
    constexpr uint32_t kFaces = 256;
    std::string file = "ttcf";
    Put32(file, 0x00010000);
    Put32(file, kFaces);
    const uint32_t faceAt = 12 + 4 * kFaces;
    for (uint32_t i = 0; i < kFaces; ++i) {
        Put32(file, faceAt);
    }
    return file + LongestNameTableFace(faceAt);
}

// A valid registry file of at least `bytes` bytes, UTF-16LE with its mark as the programs write
// it: keys of a bulk tree in groups of 1000, each with a string, a number and bytes. How many
// keys it holds.
size_t WriteBulkRegistry(const std::filesystem::path& file, size_t bytes)
{
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    text.reserve(bytes / 2 + 4096);
    size_t keys = 0;
    char line[256];
    while (text.size() * 2 < bytes) {
        std::snprintf(line, sizeof line,
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\HostileBulk\\Group%03zu\\Key%07zu]\r\n",
                      keys / 1000, keys);
        text += line;
        std::snprintf(line, sizeof line,
                      "\"Text\"=\"value %zu of a registry grown large by every program that "
                      "ever ran on this machine\"\r\n\"Count\"=dword:%08zx\r\n"
                      "\"Bytes\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f\r\n\r\n",
                      keys, keys);
        text += line;
        ++keys;
    }
    std::string wide = "\xFF\xFE";
    wide.reserve(text.size() * 2 + 2);
    for (const char c : text) {
        wide += c;
        wide += '\0';
    }
    std::ofstream(file, std::ios::binary) << wide;
    return keys;
}

// A document type whose entities each name the one before, placed after the skin's declaration.
std::string WithEntityChain(const std::string& skin, int entities)
{
    std::string chain = "<!DOCTYPE Document [\n<!ENTITY e0 \"x\">\n";
    for (int entity = 1; entity < entities; ++entity) {
        chain +=
            "<!ENTITY e" + std::to_string(entity) + " \"&e" + std::to_string(entity - 1) + ";\">\n";
    }
    chain += "]>\n";
    const size_t declarationEnd = skin.find("?>");
    if (declarationEnd == std::string::npos) {
        return chain + skin;
    }
    return skin.substr(0, declarationEnd + 2) + "\n" + chain + skin.substr(declarationEnd + 2);
}

// A binary value named "WP" anywhere under the path of the hive; its bytes, empty when none.
std::vector<uint8_t> FindPlacement(Registry::MachineRegistry& registry, Registry::Hive hive,
                                   const std::u16string& path, int depth = 0)
{
    Registry::Value value;
    if (registry.GetValue(hive, path, u"WP", Registry::View::Native, &value) ==
        Registry::Result::Ok) {
        return value.data;
    }
    std::u16string name;
    for (size_t index = 0;
         depth < 6 && registry.EnumerateSubkey(hive, path, Registry::View::Native, index, &name) ==
                          Registry::Result::Ok;
         ++index) {
        const std::vector<uint8_t> found =
            FindPlacement(registry, hive, path.empty() ? name : path + u"\\" + name, depth + 1);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

size_t CountSubkeys(Registry::MachineRegistry& registry, const std::u16string& path)
{
    std::u16string name;
    size_t count = 0;
    while (registry.EnumerateSubkey(Registry::Hive::LocalMachine, path, Registry::View::Native,
                                    count, &name) == Registry::Result::Ok) {
        ++count;
    }
    return count;
}

// Connections to the host's socket that never send: opened as soon as the host says where it
// listens, held until the test ends (the host closes them).
class SilentClients
{
public:
    ~SilentClients()
    {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (const int socket : sockets_) {
            close(socket);
        }
    }

    void Start(const std::filesystem::path& hostLog)
    {
        thread_ = std::thread([this, hostLog] { Run(hostLog); });
    }

    // How many connected, once they have; -1 while waiting for the host.
    int Connected() const { return connected_; }
    Clock::time_point ListeningSeen() const { return listeningSeen_; }

private:
    void Run(const std::filesystem::path& hostLog)
    {
        const std::string said = "Serving the driver to the panel on ";
        const auto end = Clock::now() + std::chrono::seconds(120);
        std::string endpoint;
        while (!stop_ && Clock::now() < end && endpoint.empty()) {
            const std::string log = ReadText(hostLog);
            const size_t at = log.find(said);
            const size_t lineEnd = at == std::string::npos ? at : log.find('\n', at);
            if (lineEnd != std::string::npos) {
                endpoint = log.substr(at + said.size(), lineEnd - at - said.size());
                listeningSeen_ = Clock::now();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (endpoint.empty()) {
            return;
        }
        int connected = 0;
        for (int index = 0; index < kSilentClients; ++index) {
            const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", endpoint.c_str());
            if (client >= 0 &&
                connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                ++connected;
            }
            if (client >= 0) {
                sockets_.push_back(client);
            }
        }
        connected_ = connected;
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> connected_{-1};
    Clock::time_point listeningSeen_{};
    std::vector<int> sockets_;
    std::thread thread_;
};

class HostileWorld : public ScriptRunTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolders("hostile"));
        machine_ = run_ / "machine";
        setenv("QUORVEL_ROOT", machine_.c_str(), 1);
        setenv("QUORVEL_HEADLESS", "1", 1);
        unsetenv("DISPLAY");
    }

    void TearDown() override
    {
        // The script, the host and the panel first: a test that failed half way stops them all.
        StopScript();
        drip_.reset();
        ScriptRunTest::TearDown();
        unsetenv("QUORVEL_ROOT");
        unsetenv("DISPLAY");
    }

    // "RendererType"=0 in the settings, written by the program's own code.
    static void ChooseOpenGLInTheSettings()
    {
        Orv::RCPtr<Orv::LControlFactory> factory(new Orv::LControlFactory(u"Quorvel"));
        ASSERT_EQ(factory->LoadSkinsAndStrings(u"::", 0x0409), 0);
        Orv::RCPtr<LApplication> application(new LApplication(factory));
        ASSERT_EQ(application->RunApplicationStartup(), 0);
        ASSERT_TRUE(application->SetRendererType(Orv::kRendererOpenGL));
        LApplication::ForgetRendererType();
    }

    void Screenshot(const std::string& name)
    {
        const int width = DisplayWidth(display_, DefaultScreen(display_));
        const int height = DisplayHeight(display_, DefaultScreen(display_));
        WritePng(Capture(display_, 0, 0, width, height), width, height,
                 std::string(PANEL_PNG_FOLDER) + "/" + name + ".png");
    }

    std::filesystem::path machine_;
    std::unique_ptr<OtherXClient> drip_;
};

TEST_F(HostileWorld, ThePanelStartsAndAnswersAClickAndTheHostAndThePanelKeepTheirValues)
{
    ASSERT_NO_FATAL_FAILURE(ChooseOpenGLInTheSettings());

    // A skin folder whose skin carries a document type of 200,000 chained entities: refused with
    // its line, while the same folder without it reads.
    const std::filesystem::path skins = machine_ / "C" / "Skins";
    std::filesystem::create_directories(skins);
    const std::string resources =
        std::string(QUORVEL_SOURCE_FOLDER) + "/Device/Panel/Panel/Resources/ORVXML/";
    std::filesystem::copy_file(resources + "APP_STRINGS", skins / "StringTables.xml");
    std::filesystem::copy_file(resources + "FRAMEWORK_STRINGS", skins / "FrameworkStrings.xml");
    const std::string skin = ReadText(resources + "APP_SKINS");
    std::ofstream(skins / "Skins.xml", std::ios::binary) << skin;
    {
        Orv::LControlFactory plain(u"Quorvel");
        EXPECT_EQ(plain.LoadSkinsAndStrings(u"C:\\Skins", 0x0409), 0);
        EXPECT_GT(plain.GetSkins().GetCount(), 0u);
    }
    std::ofstream(skins / "Skins.xml", std::ios::binary | std::ios::trunc)
        << WithEntityChain(skin, 200000);
    {
        Orv::LControlFactory hostile(u"Quorvel");
        EXPECT_EQ(hostile.LoadSkinsAndStrings(u"C:\\Skins", 0x0409), E_FAIL);
        EXPECT_EQ(std::string(hostile.GetLastErrorText().ToNarrow().GetText()),
                  "document type declarations are not accepted");
        EXPECT_EQ(hostile.GetLastErrorLine(), 2);
    }

    // The fonts, where the panel's catalogue reads them.
    const std::filesystem::path fonts = machine_ / "C" / "Windows" / "Fonts";
    std::filesystem::create_directories(fonts);
    std::ofstream(fonts / "hostile-names.ttf", std::ios::binary) << LongestNameTableFace(0);
    std::ofstream(fonts / "hostile-collection.ttc", std::ios::binary) << SharedFaceCollection();

    // The registry, over whatever the settings' start-up left.
    size_t megabytes = kDefaultRegistryMegabytes;
    if (const char* size = std::getenv("QUORVEL_HOSTILE_REGISTRY_MB")) {
        megabytes = static_cast<size_t>(std::strtoul(size, nullptr, 10));
    }
    const size_t bulkKeys = WriteBulkRegistry(machine_ / "Registry.reg", megabytes << 20);
    const size_t registryBytes = std::filesystem::file_size(machine_ / "Registry.reg");
    std::printf("registry: %zu keys, %.1f MB\n", bulkKeys, registryBytes / 1048576.0);
    std::fflush(stdout);

    ASSERT_NO_FATAL_FAILURE(OpenDisplay());

    // The owner that drips: a byte every 800 ms by incremental transfer.
    drip_ = std::make_unique<OtherXClient>(xvfb_.Name());
    drip_->Own("12345678", false, OwnerPace{1, std::chrono::milliseconds(800)});

    SilentClients silent;
    silent.Start(run_ / "host.log");
    ASSERT_NO_FATAL_FAILURE(StartScript(QUORVEL_SOURCE_FOLDER, QUORVEL_BUILD_FOLDER));

    // The window, and its first frame.
    const Window window = WaitForWindow("Tervolt", std::chrono::seconds(90));
    ASSERT_NE(window, 0u) << ScriptOutput();
    EXPECT_EQ(silent.Connected(), kSilentClients);
    // The first frame: the window's place shows more than the server's black.
    int left = 0;
    int top = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &left,
                                      &top, &child));
    const Image black(static_cast<size_t>(kWidth) * kHeight, 0);
    Clock::time_point firstFrame{};
    for (const auto end = Clock::now() + std::chrono::seconds(60);
         firstFrame == Clock::time_point{} && Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (CountDifferences(Capture(display_, left, top, kWidth, kHeight), black) > 1000) {
            firstFrame = Clock::now();
        }
    }
    ASSERT_NE(firstFrame, Clock::time_point{}) << ScriptOutput();
    std::printf(
        "host listening seen %.0f ms after the script began; the panel's first frame "
        "%.0f ms after that\n",
        Milliseconds(silent.ListeningSeen() - scriptStarted_),
        Milliseconds(firstFrame - silent.ListeningSeen()));
    std::fflush(stdout);
    // Seconds under the sanitizers; a catalogue that read every record of the fonts would take
    // minutes.
    EXPECT_LT(firstFrame - silent.ListeningSeen(), std::chrono::seconds(15));

    // Wait until the window holds still (the device's values shown), then click the sample rate's
    // box through XTest: its list must show within half a second.
    Image still = Capture(display_, left, top, kWidth, kHeight);
    for (int quiet = 0, waited = 0; quiet < 1000 && waited < 30000; waited += 100) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Image next = Capture(display_, left, top, kWidth, kHeight);
        quiet = CountDifferences(next, still) == 0 ? quiet + 100 : 0;
        still = std::move(next);
    }
    Screenshot("hostile_world_started");

    // The paste accelerator first: the panel has no text to paste into, and must not hang on the
    // owner that drips.
    const KeyCode control = XKeysymToKeycode(display_, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display_, XK_v);
    XTestFakeMotionEvent(display_, DefaultScreen(display_), left + kWidth / 2, top + 10,
                         CurrentTime);
    XTestFakeKeyEvent(display_, control, True, CurrentTime);
    XTestFakeKeyEvent(display_, v, True, CurrentTime);
    XTestFakeKeyEvent(display_, v, False, CurrentTime);
    XTestFakeKeyEvent(display_, control, False, CurrentTime);
    XSync(display_, False);

    const int clickX = left + kClickX;
    const int clickY = top + kClickY;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), clickX, clickY, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The box and the place its list drops to, read as the server's bytes: a small read, so the
    // time between two looks stays far below what is measured.
    const int areaLeft = left + kClickX - 80;
    const int areaTop = top + kClickY - 20;
    const std::string before = RawCapture(display_, areaLeft, areaTop, 160, 80);
    ASSERT_FALSE(before.empty());
    const auto clicked = Clock::now();
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    const Clock::duration repaint = UntilChanged(display_, areaLeft, areaTop, 160, 80, before,
                                                 clicked, std::chrono::seconds(5));
    std::printf("click to repaint: %.0f ms\n", Milliseconds(repaint));
    EXPECT_LT(repaint, std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Screenshot("hostile_world_clicked");
    // The list closes again on Escape.
    const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
    XTestFakeKeyEvent(display_, escape, True, CurrentTime);
    XTestFakeKeyEvent(display_, escape, False, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Closed as by the window manager: the panel writes its placement and ends, then the script
    // stops the host, which takes its endpoint out of the registry as it ends.
    CloseWindow(display_, window);
    const int status = WaitForScript(std::chrono::seconds(60));
    EXPECT_EQ(status, 0) << ScriptOutput();
    const std::string output = ReadText(work_ / "out");
    const std::string errors = ReadText(work_ / "err");
    for (const char* sanitizer : {"AddressSanitizer", "LeakSanitizer", "runtime error"}) {
        EXPECT_EQ(errors.find(sanitizer), std::string::npos) << ScriptOutput();
    }
    // The silent clients were closed for their silence; the panel was never refused.
    const std::string hostLog = ReadText(run_ / "host.log");
    size_t closed = 0;
    size_t broke = 0;
    size_t silentClosed = 0;
    size_t refused = 0;
    const size_t report = hostLog.find("Clients: ");
    ASSERT_NE(report, std::string::npos) << hostLog;
    ASSERT_EQ(std::sscanf(hostLog.c_str() + report,
                          "Clients: %zu closed, %zu dropped that broke the wire, %zu closed that "
                          "sent no request, %zu refused",
                          &closed, &broke, &silentClosed, &refused),
              4)
        << hostLog;
    EXPECT_GE(silentClosed, static_cast<size_t>(kSilentClients)) << hostLog;
    EXPECT_EQ(refused, 0u) << hostLog;
    EXPECT_GE(closed, 1u) << hostLog;  // the panel's own connection, closed in order

    // A fresh reader finds the panel's placement, the host's installation values and every key
    // of the bulk.
    Registry::MachineRegistry& registry = Registry::MachineRegistry::Instance();
    const auto opening = Clock::now();
    ASSERT_EQ(registry.Open(machine_), "");
    std::printf("a fresh reader opened the registry in %.0f ms\n",
                Milliseconds(Clock::now() - opening));
    EXPECT_EQ(FindPlacement(registry, Registry::Hive::CurrentUser, u"Software").size(), 44u)
        << "the panel's placement is gone";
    Registry::Value value;
    EXPECT_EQ(registry.GetValue(Registry::Hive::LocalMachine, kDriverKey, u"DeviceInterfaceLib",
                                Registry::View::Native, &value),
              Registry::Result::Ok)
        << "the host's installation values are gone";
    EXPECT_NE(registry.GetValue(Registry::Hive::LocalMachine, kDriverKey,
                                u"DeviceInterfaceEndpoint", Registry::View::Native, &value),
              Registry::Result::Ok)
        << "the host's endpoint outlived it";
    size_t keys = 0;
    const size_t groups = CountSubkeys(registry, kBulkKey);
    for (size_t group = 0; group < groups; ++group) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Group%03zu", group);
        std::u16string path = kBulkKey;
        for (const char* c = name; *c != 0; ++c) {
            path += static_cast<char16_t>(*c);
        }
        keys += CountSubkeys(registry, path);
    }
    EXPECT_EQ(keys, bulkKeys);
    ASSERT_EQ(registry.Open({}), "");
}

}  // namespace
