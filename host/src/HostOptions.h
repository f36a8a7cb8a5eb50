// The host's command line: `quorvel-host [--virtual] [--device NAME] [COMMAND ARGS...]`. Options
// may come anywhere; every value is checked, and a bad one gets a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Host {

inline constexpr char kHostName[] = "quorvel-host";

struct HostOptions
{
    // The name the user started the host by, for its messages: "quorvel-host", or the name of the
    // command that runs it (scripts/run starts it under its own name).
    std::string program = kHostName;
    std::string command = "demo";
    bool help = false;
    bool virtualTime = false;
    std::string device = "product";
    std::string file;  // play: the WAV played; record: the WAV written
    std::string out;   // play: where what the device received goes (empty: nowhere)
    uint32_t seconds = 0;
    uint32_t rate = 48000;  // record
    // lowlatency: frames of a half, any whole number; the device tells the sizes it takes, and a
    // refusal names them (one range, the device's).
    uint64_t buffer = 0;
    bool bufferGiven = false;
    // Tests only, no option sets them: the player holds back once (PlayOptions).
    uint64_t holdPlayerAtFrame = 0;
    uint32_t holdPlayerMs = 0;
    // Tests only: the low-latency client serves nothing for a while (LowLatencyOptions).
    uint32_t holdClientAtMs = 0;
    uint32_t holdClientMs = 0;
};

// The name for messages from what the program was started as (argv[0]): "quorvel-host" when it was
// started by its own name from any folder, else the name as given.
std::string ProgramName(const char* startedAs);
bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error);
// The one line that refuses a command line ParseOptions rejected.
std::string RefusalLine(const std::string& program, const std::string& error);
// The help of a command, or of the whole host for an empty or unknown one.
std::string HelpText(const std::string& command, const std::string& program = kHostName);

}  // namespace Host
