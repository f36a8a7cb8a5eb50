/*
 * Turns the host's command line into HostOptions and writes its help and refusal text.
 * ParseOptions resets the options and walks the arguments: anything beginning with '-' and longer
 * than one character goes to TakeOption, and everything else is positional. CheckCommand then
 * picks the command from the first positional and checks the arguments that command needs. Number
 * options go through ParseNumber, which bounds the value, or ParseFrames, which takes any whole
 * number. Each refusal comes back as a message that RefusalLine frames with the program's name.
 */
#include "HostOptions.h"

#include <algorithm>

#include "HostDevices.h"

namespace Host {
namespace {

// Also the order in which an unknown command's refusal lists them: "demo, list, play, record,
// lowlatency and serve".
const char* const kCommands[] = {"demo", "list", "play", "record", "lowlatency", "serve"};

bool ParseNumber(const std::string& name, const std::string& text, uint32_t low, uint32_t high,
                 uint32_t* value, std::string* error)
{
    uint64_t v = 0;
    // Ten digits at most keeps v within uint64_t while it is built. v is also updated for
    // non-digits, but only the digits flag decides.
    bool digits = !text.empty() && text.size() <= 10;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // Zero, empty text and signs are all refused, so "--seconds 0" gives "--seconds takes a whole
    // number from 1 to 3600, not '0'".
    if (!digits || v < low || v > high) {
        *error = name + " takes a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + text + "'";
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool ParseFrames(const std::string& name, const std::string& text, uint64_t* value,
                 std::string* error)
{
    // Nineteen nines is below 2^64, so no accepted text can overflow. There is no range check
    // here: zero and huge sizes pass on to the device, whose refusal names its sizes.
    constexpr size_t kMostDigits = 19;  // below 2^64
    bool digits = !text.empty() && text.size() <= kMostDigits;
    uint64_t v = 0;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!digits) {
        *error = name + " takes a whole number of frames, not '" + text + "'";
        return false;
    }
    *value = v;
    return true;
}

// The value after an option; false when there is none.
bool TakeValue(const std::vector<std::string>& args, size_t* i, std::string* value,
               std::string* error)
{
    if (*i + 1 >= args.size()) {
        *error = args[*i] + " needs a value";
        return false;
    }
    *value = args[++*i];
    return true;
}

bool TakeOption(const std::vector<std::string>& args, size_t* i, HostOptions* o, std::string* error)
{
    const std::string& a = args[*i];
    std::string value;
    // Flag options take no value and are matched before the value options.
    if (a == "--help" || a == "-h") {
        o->help = true;
        return true;
    }
    if (a == "--virtual") {
        o->virtualTime = true;
        return true;
    }
    static const char* const kValueOptions[] = {"--device", "--out", "--seconds", "--rate",
                                                "--buffer"};
    // An unknown option is refused before a value is taken, so "--bogus 5" reports the option
    // rather than consuming "5".
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), a) ==
        std::end(kValueOptions)) {
        *error = "unknown option " + a;
        return false;
    }
    if (!TakeValue(args, i, &value, error)) {
        return false;
    }
    if (a == "--device") {
        // The name is stored before it is checked, and an unknown device still fails the parse.
        o->device = value;
        if (FindDevice(value) == nullptr) {
            *error = "unknown device '" + value + "'; the devices are " + DeviceNames();
            return false;
        }
        return true;
    }
    if (a == "--out") {
        o->out = value;
        return true;
    }
    if (a == "--seconds") {
        return ParseNumber(a, value, 1, 3600, &o->seconds, error);
    }
    if (a == "--rate") {
        return ParseNumber(a, value, 1, 768000, &o->rate, error);
    }
    // --buffer: any whole number here; the device's range is the one a refusal names.
    o->bufferGiven = true;
    return ParseFrames(a, value, &o->buffer, error);
}

bool CheckCommand(HostOptions* o, const std::vector<std::string>& positional, std::string* error)
{
    // Without positionals, the command stays what the reset HostOptions holds.
    if (!positional.empty()) {
        o->command = positional[0];
    }
    if (std::find(std::begin(kCommands), std::end(kCommands), o->command) == std::end(kCommands)) {
        std::string commands;
        for (size_t i = 0; i < std::size(kCommands); ++i) {
            // Joins the names with ", " and puts " and " before the last one.
            commands += std::string(i == 0                          ? ""
                                    : i + 1 == std::size(kCommands) ? " and "
                                                                    : ", ") +
                        kCommands[i];
        }
        // No parenthesis here: the refusal line adds the one that points to the help.
        *error = "unknown command '" + o->command + "'; the commands are " + commands;
        return false;
    }
    // Help skips the argument checks, so "play --help" needs no file name.
    if (o->help) {
        return true;
    }
    const bool takesFile = o->command == "play" || o->command == "record";
    // play and record take a file after the command, and the other commands take nothing, so one
    // extra positional is refused by name.
    const size_t wanted = takesFile ? 2 : 1;
    if (positional.size() > wanted) {
        *error = o->command + ": unexpected argument '" + positional[wanted] + "'";
        return false;
    }
    if (takesFile && positional.size() < 2) {
        *error = o->command + " needs a WAV file name";
        return false;
    }
    if (takesFile) {
        o->file = positional[1];
    }
    // A given --seconds is at least 1, so zero here means the option was never given.
    if ((o->command == "record" || o->command == "lowlatency") && o->seconds == 0) {
        *error = o->command + " needs --seconds N";
        return false;
    }
    if (o->command == "lowlatency" && !o->bufferGiven) {
        *error = "lowlatency needs --buffer FRAMES";
        return false;
    }
    return true;
}

}  // namespace

std::string ProgramName(const char* startedAs)
{
    // Only the last path part is compared; any other name is kept whole, so "scripts/run" stays
    // "scripts/run". A path ending in kHostName, a null name or an empty name become kHostName.
    const std::string name = startedAs != nullptr ? startedAs : "";
    const size_t slash = name.rfind('/');
    if (name.empty() || name.substr(slash == std::string::npos ? 0 : slash + 1) == kHostName) {
        return kHostName;
    }
    return name;
}

std::string RefusalLine(const std::string& program, const std::string& error)
{
    // Program "x" and error "unknown option --y" give "x: unknown option --y (x --help tells
    // more)".
    return program + ": " + error + " (" + program + " --help tells more)";
}

bool ParseOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error)
{
    *options = HostOptions{};
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        // A lone "-" counts as positional. Options and positionals may come in any order.
        if (args[i].size() > 1 && args[i][0] == '-') {
            if (!TakeOption(args, &i, options, error)) {
                return false;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    return CheckCommand(options, positional, error);
}

std::string HelpText(const std::string& command, const std::string& program)
{
    std::string devices;
    for (const DeviceChoice& choice : DeviceChoices()) {
        const std::string name = choice.name;
        // Names are padded to ten columns, with at least one space: "inputs" gets four spaces, and
        // a name of ten or more characters gets one.
        devices += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') +
                   choice.description + "\n";
    }
    const std::string common =
        "Options of every command:\n"
        "  --device NAME   the device plugged in (default: product)\n"
        "  --virtual       run in virtual time (as fast as the machine goes) instead of real time\n"
        "Devices:\n" +
        devices;
    // Each command's usage ends with the common options and the device list.
    if (command == "list") {
        return "Usage: " + program +
               " list [--device NAME]\n"
               "Lists the device's endpoints with their names and formats, its rates and MIDI "
               "ports.\n" +
               common;
    }
    if (command == "play") {
        return "Usage: " + program +
               " play FILE.wav [--out RECEIVED.wav] [--device NAME]\n"
               "Plays a PCM WAV (16-, 24- or 32-bit, at a rate the device offers, as many "
               "channels\n"
               "as the render endpoint has) through the main render endpoint and checks that the\n"
               "device received every sample bit-exact. --out writes what the device received\n"
               "(24-bit, as the device carries it).\n" +
               common;
    }
    if (command == "record") {
        return "Usage: " + program +
               " record FILE.wav --seconds N [--rate HZ] [--device NAME]\n"
               "Records N seconds from the first capture endpoint into a 24-bit WAV (default rate\n"
               "48000 Hz). The device's inputs play a tone, and the recording is checked against\n"
               "it. Needs a device with inputs (--device inputs); the product has none.\n" +
               common;
    }
    if (command == "lowlatency") {
        return "Usage: " + program +
               " lowlatency --buffer FRAMES --seconds N [--rate HZ] [--device "
               "NAME]\n"
               "An ASIO-style client that drives the driver's control filter purely by property\n"
               "requests: device information, rate, buffer size, buffers of two halves of FRAMES\n"
               "frames per channel, two events, start, a buffer-done per half, position, stop.\n"
               "It plays a ramp for N seconds (default rate 48000 Hz) and reports the periods it\n"
               "missed and whether the device received every sample bit-exact. A buffer size the\n"
               "device does not take is refused with the sizes it takes.\n" +
               common;
    }
    if (command == "serve") {
        return "Usage: " + program +
               " serve [--device NAME]\n"
               "Serves the driver to the control panel: loads it with the device in real time,\n"
               "writes what an installation leaves in the machine registry, and answers the\n"
               "panel's client library on the socket run/quorvel-host.sock under QUORVEL_ROOT,\n"
               "named in the driver key as DeviceInterfaceEndpoint. Stops on SIGTERM, or at the\n"
               "end of its input when that is a terminal or a pipe, then tells the control\n"
               "filter's buffer size, sample rate and clock source and the device's rate, and\n"
               "unplugs.\n" +
               common;
    }
    // Without a command the host runs the demonstration; a command that runs the host under its
    // own name (scripts/run) gives "no command" a meaning of its own and tells it itself.
    const std::string noCommand =
        program == kHostName ? "With no command, " + program + " runs demo.\n" : "";
    // Any other command string, including an empty one, gets this general usage.
    return "Usage: " + program +
           " [--virtual] [--device NAME] COMMAND ...\n"
           "The Quorvel driver, loaded as Windows loads it, with a simulated device plugged in.\n"
           "Commands:\n"
           "  demo            the demonstration: list, play a test signal, check what the device\n"
           "                  received, unplug and check that the driver left nothing behind\n"
           "  list            the device's endpoints, rates and MIDI ports\n"
           "  play FILE.wav   play a WAV through the main render endpoint (--out RECEIVED.wav)\n"
           "  record FILE.wav --seconds N   record from the capture endpoint (--device inputs)\n"
           "  lowlatency --buffer FRAMES --seconds N   a low-latency client through the control\n"
           "                  filter: missed periods, and whether the output arrived bit-exact\n"
           "  serve           serve the driver to the control panel until SIGTERM or end of "
           "input\n" +
           noCommand + program + " COMMAND --help tells more.\n" + common;
}

}  // namespace Host
