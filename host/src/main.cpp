// quorvel-host: the driver loaded as Windows loads it, a simulated device plugged in, and an
// audio application that plays and records through it (scripts/run).
#include <KernelTestApi.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "HostCommands.h"
#include "HostOptions.h"
#include "Interrupt.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argc > 0 ? argv + 1 : argv, argv + argc);
    const std::string program = Host::ProgramName(argc > 0 ? argv[0] : nullptr);
    Host::HostOptions options;
    std::string error;
    if (!Host::ParseOptions(args, &options, &error)) {
        std::cerr << Host::RefusalLine(program, error) << "\n";
        return Host::kExitBadInput;
    }
    options.program = program;
    // serve waits for its stop signals itself (Serve.cpp).
    if (options.command != "serve") {
        Host::CatchInterrupt();
    }
    Platform::Kernel::ResetKernel();
    return Host::RunHost(options, std::cout, std::cerr, isatty(STDOUT_FILENO) != 0);
}
