// The Quorvel program with the simulated device shaped first, for the process tests and the
// start-up benchmark: the same WinMain, resources and libraries as Quorvel, and an entry that
// reaches the Ulvane stand-in's control side in this process before the program starts.
//
// QUORVEL_TEST_DEVICE=<name>: a local device of that name is plugged in. Once the program has
// connected to it (the library then reports that it communicates, -2 true) "device connected"
// goes to stdout. Then stdin lines act on the device, each answered "done" on stdout:
//   "stream on" / "stream off"  the device reports streaming (parameter 9) or not;
//   "driver gone"               the driver-interface process goes away: device lists fail and the
//                               library reports that it cannot answer (-2 with no value).
// QUORVEL_TEST_NO_DRIVER_INTERFACE=1 as well: the driver-interface process is missing from the
// start (every device list fails); the device never connects and nothing is driven.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <windows.h>

#include "LibraryValues.h"
#include "UlvaneTest/UlvaneControl.h"
#include "Utilities/Storage/Variant.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show);

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void DriveDevice(UlvaneTest::IUlvaneControl* control, std::string name)
{
    // Connected and listening: the program asks for the device's values once it receives them.
    for (int waited = 0; control->GetCallCount(UlvaneTest::Export::RequestParamValues) == 0;
         waited += 10) {
        if (waited > 30000) {
            Say("device never connected");
            return;
        }
        Sleep(10);
    }
    Say("device connected");
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "stream on" || line == "stream off") {
            Orv::Variant streaming;
            streaming.SetBool(line == "stream on");
            control->PushValue(name.c_str(), 9, AsLibraryValue(streaming));
        } else if (line == "driver gone") {
            control->SetDriverInterfaceMissing(true);
        }
        Say("done");
    }
}

}  // namespace

int main()
{
    const char* device = std::getenv("QUORVEL_TEST_DEVICE");
    if (device != nullptr && *device != '\0') {
        // The program's own load of the library below finds this one: the same handle, the
        // same simulated world.
        HMODULE library = LoadLibraryW(u"Ulvane.dll");
        const auto entry = library != nullptr
                               ? reinterpret_cast<UlvaneTest::ControlFn>(
                                     GetProcAddress(library, UlvaneTest::kControlExport))
                               : nullptr;
        if (entry == nullptr) {
            Say("no Ulvane control");
            return 2;
        }
        UlvaneTest::IUlvaneControl* control = entry();
        Orv::Variant deviceId;
        control->AddDevice(device, false, AsLibraryValue(deviceId));
        const char* noInterface = std::getenv("QUORVEL_TEST_NO_DRIVER_INTERFACE");
        if (noInterface != nullptr && *noInterface != '\0') {
            control->SetDriverInterfaceMissing(true);
        } else {
            std::thread(DriveDevice, control, std::string(device)).detach();
        }
    }
    return WinMain(nullptr, nullptr, GetCommandLineW(), SW_SHOW);
}
