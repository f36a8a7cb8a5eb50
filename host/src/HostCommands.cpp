/*
 * Runs the host's commands against a simulated device: listing, playing a WAV file, recording, the
 * low-latency client, serving, and a demonstration when no other command matches. Each command
 * that plays or records checks the user's input twice: first against what the device's descriptors
 * declare, before anything starts, then against what the started machine's driver reports. It then
 * runs, prints a report to `out` and ends through EndRun, which unplugs the device and turns
 * anything the driver left behind into a failed check. Errors go to `err`, prefixed with the
 * program name, and exit codes separate refused input, failed checks and interruption.
 */
#include "HostCommands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "HostMachine.h"
#include "Interrupt.h"
#include "LowLatency.h"
#include "Meter.h"
#include "Player.h"
#include "Recorder.h"
#include "Serve.h"

namespace Host {
namespace {

// The demonstration's test signal: 3000 ms is printed as a "3-second" signal by integer division.
constexpr uint32_t kDemoRate = 48000;
constexpr uint32_t kDemoMilliseconds = 3000;

// Joins the rates with ", " and adds the unit, so {44100, 48000} gives "44100, 48000 Hz"; an empty
// list gives " Hz".
std::string RatesText(const std::vector<ULONG>& rates)
{
    std::string text;
    for (const ULONG rate : rates) {
        text += (text.empty() ? "" : ", ") + std::to_string(rate);
    }
    return text + " Hz";
}

// "21.1" for 21100 microseconds; "3.080" for 3080 milliseconds.
std::string Milliseconds(uint64_t micros)
{
    char text[32];
    // Divided as a double so the part below a millisecond is kept and rounded to one decimal
    // place; even the largest 64-bit count fits the 32-character buffer.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(micros) / 1000);
    return text;
}

// Milliseconds as seconds with three decimals, so 500 gives "0.500".
std::string Seconds(uint64_t millis)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(millis) / 1000);
    return text;
}

// Channels are numbered from 1, so peaks {100, 200} read "1: …, 2: …", each level formatted by
// PeakText.
std::string PeaksText(const std::vector<int32_t>& peaks)
{
    std::string text;
    for (size_t c = 0; c < peaks.size(); ++c) {
        text += (c == 0 ? "" : ", ") + std::to_string(c + 1) + ": " + PeakText(peaks[c]);
    }
    return text;
}

std::string FormatText(const EndpointInfo& e)
{
    // An endpoint with no channels carries no PCM; PrintList treats such an endpoint as a MIDI
    // port.
    if (e.maxChannels == 0) {
        return "no PCM pin";
    }
    std::string text = "PCM " + std::to_string(e.minBits) + "-" + std::to_string(e.maxBits) +
                       " bit (24-bit in 32-bit containers), up to " +
                       std::to_string(e.maxChannels) + " channels, " + std::to_string(e.minRate) +
                       "-" + std::to_string(e.maxRate) + " Hz";
    return e.passThrough ? text + "; IEC 61937 pass-through" : text;
}

// Prints the device, its rates and one line per endpoint, then counts the MIDI ports among them.
void PrintList(HostMachine& machine, std::ostream& out)
{
    out << "Device: " << machine.Choice().name << " (" << machine.Choice().description << ")\n";
    out << "Rates: " << RatesText(machine.Rates()) << "\n";
    out << "Endpoints:\n";
    size_t midiIn = 0;
    size_t midiOut = 0;
    for (const EndpointInfo& e : machine.Endpoints()) {
        // A filter that is both capture and render counts once on each side, so one bidirectional
        // port gives "1 in, 1 out".
        if (e.maxChannels == 0) {
            // A MIDI port's filter: in (capture), out (render) or both.
            midiIn += e.capture ? 1 : 0;
            midiOut += e.render ? 1 : 0;
            out << "  midi     \"" << e.name << "\"  MIDI "
                << (e.capture && e.render ? "in and out"
                    : e.capture           ? "in"
                                          : "out")
                << "\n";
            continue;
        }
        out << "  " << (e.capture ? "capture" : "render ") << "  \"" << e.name << "\"  "
            << FormatText(e) << "\n";
    }
    // "none" only when no endpoint counted on either side.
    out << "MIDI ports: "
        << (midiIn + midiOut == 0
                ? std::string("none")
                : std::to_string(midiIn) + " in, " + std::to_string(midiOut) + " out")
        << "\n";
}

// The first PCM endpoint of the asked direction; the pointer points into `endpoints`, so the
// callers keep that vector in a local that outlives its use.
const EndpointInfo* FindEndpoint(const std::vector<EndpointInfo>& endpoints, bool capture)
{
    for (const EndpointInfo& e : endpoints) {
        if (e.capture == capture && e.maxChannels != 0) {
            return &e;
        }
    }
    return nullptr;
}

std::string LeftText(const LeftBehind& left)
{
    if (left.Nothing()) {
        return "the driver left nothing behind (no pool, no timer, no work item)";
    }
    std::string text = "the driver left " + std::to_string(left.pool.size()) + " pool block(s), " +
                       std::to_string(left.timers) + " timer(s) and " +
                       std::to_string(left.workItems) + " work item(s) behind";
    // Only the first pool block is named; the counts give the rest.
    return left.pool.empty() ? text : text + "; first: " + left.pool.front();
}

// The unplug every command ends with; false (and why) when the driver left something behind.
// After a refusal of the user's input only what went wrong is told: the refusal is the answer.
bool Unplug(HostMachine& machine, std::ostream& out, std::ostream& err, bool refused = false)
{
    // The unplug happens whatever the outcome; only the report of it depends on `refused`.
    const LeftBehind left = machine.Unplug();
    if (left.Nothing()) {
        if (!refused) {
            out << "Unplugged: " << LeftText(left) << "\n";
        }
        return true;
    }
    // Leftovers are told on `err` even after a refusal, since they are a fault of the driver, not
    // of the input.
    err << "Unplugged: " << LeftText(left) << "\n";
    return false;
}

// How a command that ran the device ends: its code, or a check failed when the driver left
// something behind. Stopped by Ctrl-C, whenever it came, nothing more of the run is reported: one
// line says so, with what the driver left.
int EndRun(HostMachine& machine, int result, const HostOptions& options, std::ostream& out,
           std::ostream& err)
{
    // Checked after the run as well: a Ctrl-C that came once the command had finished still ends
    // it as interrupted, and what the driver left is told but never changes the code.
    if (result == kExitInterrupted || Interrupted()) {
        err << options.program << ": interrupted; " << LeftText(machine.Unplug()) << "\n";
        return kExitInterrupted;
    }
    const bool clean = Unplug(machine, out, err, result == kExitBadInput);
    // Leftovers only turn a passing result into a failed check: kExitOk with leftovers gives
    // kExitCheckFailed, while bad input or a failed check keeps its own code.
    return result == kExitOk && !clean ? kExitCheckFailed : result;
}

// An output file that cannot be made is bad input: found before any audio runs. A file the check
// made is removed again, so that a command that fails later leaves none.
bool CanCreate(const std::string& path, const HostOptions& options, std::ostream& err)
{
    if (path.empty()) {
        return true;
    }
    // The error_code overloads keep a failing query from throwing; a query that fails reads as
    // "not a folder" and "did not exist".
    std::error_code failed;
    if (std::filesystem::is_directory(path, failed)) {
        err << options.program << ": " << path << " is a folder, not a file to write\n";
        return false;
    }
    const bool existed = std::filesystem::exists(path, failed);
    // Append mode creates a missing file without truncating an existing one, so an existing output
    // is not damaged by the test.
    if (!std::ofstream(path, std::ios::binary | std::ios::app)) {
        err << options.program << ": " << path << ": cannot create the file\n";
        return false;
    }
    // Only a file this check created is removed; one that was there before stays as it was.
    if (!existed) {
        std::filesystem::remove(path);
    }
    return true;
}

bool StartMachine(HostMachine& machine, const HostOptions& options, std::ostream& err)
{
    // Notes from the machine go to `err` under the program's name; a failed start is a failed
    // check, not bad input.
    std::string error;
    machine.SetNotes(&err, options.program);
    if (!machine.Start(*FindDevice(options.device), &error)) {
        err << options.program << ": " << error << "\n";
        return false;
    }
    return true;
}

// The rates the device's descriptors declare, lowest first: known before the device is plugged
// in, so that a file or option it cannot take is refused without starting anything.
std::vector<ULONG> DeclaredRates(const DeviceChoice& choice)
{
    // Copies the variant's rates and sorts them, so messages list them lowest first.
    std::vector<ULONG> rates(choice.variant.rates.begin(), choice.variant.rates.end());
    std::sort(rates.begin(), rates.end());
    return rates;
}

// `what` names where the rate came from (the file's path or "--rate") so the message points at it.
bool CheckRate(const std::vector<ULONG>& rates, uint32_t rate, const std::string& what,
               const HostOptions& options, std::ostream& err)
{
    if (std::find(rates.begin(), rates.end(), rate) != rates.end()) {
        return true;
    }
    err << options.program << ": " << what << ": " << rate
        << " Hz is not a rate the device offers (" << RatesText(rates) << ")\n";
    return false;
}

int PlayAndReport(HostMachine& machine, const EndpointInfo& endpoint, const WavAudio& audio,
                  const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    PlayOptions play;
    // The device's samples are kept only when an output file was asked for.
    play.keepReceived = !options.out.empty();
    play.meterOut = &out;
    play.terminal = terminal;
    play.holdAtFrame = options.holdPlayerAtFrame;
    play.holdFor = std::chrono::milliseconds(options.holdPlayerMs);
    PlayReport report;
    std::string error;
    const bool played = Play(machine, endpoint, audio, play, &report, &error);
    // Checked before `played`: a stopped run reports nothing, not even its error.
    if (Interrupted()) {
        return kExitInterrupted;
    }
    if (!played) {
        err << options.program << ": " << error << "\n";
        return kExitCheckFailed;
    }
    out << "Device received " << report.framesReceived << " of " << report.framesPlayed
        << " frames; ";
    if (!report.underruns.empty()) {
        out << report.underruns.size()
            << " underrun(s): the audio came late and the device played silence; ";
    }
    // Three outcomes: altered samples; no underruns and every sample equal; underruns, with every
    // sample that did arrive equal.
    out << (report.Altered()           ? "NOT bit-exact"
            : report.underruns.empty() ? "every sample bit-exact"
                                       : "every other sample bit-exact")
        << "\n";
    PrintUnderruns(out, report.underruns, audio.rate);
    if (report.mismatches != 0) {
        out << "  " << report.mismatches << " sample(s) differ; first: " << report.firstMismatch
            << "\n";
    }
    if (report.extra != 0) {
        out << "  " << report.extra << " frame(s) not silent after the audio's end\n";
    }
    out << "Peak levels: " << PeaksText(report.peaks) << "\n";
    if (!options.out.empty()) {
        if (!WriteWavFile(options.out, report.received, &error)) {
            err << options.program << ": " << error << "\n";
            // A failed write counts as bad input, so EndRun unplugs quietly; RunDemo turns it into
            // a failed check.
            return kExitBadInput;
        }
        out << "Wrote what the device received to " << options.out << "\n";
    }
    return report.Passed() ? kExitOk : kExitCheckFailed;
}

int RunList(const HostOptions& options, std::ostream& out, std::ostream& err)
{
    // Starts the machine only to print what the driver exposes, then unplugs.
    HostMachine machine(options.virtualTime);
    if (!StartMachine(machine, options, err)) {
        return kExitCheckFailed;
    }
    PrintList(machine, out);
    return EndRun(machine, kExitOk, options, out, err);
}

int RunPlay(const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    WavAudio audio;
    std::string error;
    // Reading the file comes before any device work so a bad file is refused without starting
    // anything.
    if (!ReadWavFile(options.file, &audio, &error)) {
        err << options.program << ": " << error << "\n";
        return kExitBadInput;
    }
    // A data chunk with no frames is refused: there would be nothing to compare.
    if (audio.Frames() == 0) {
        err << options.program << ": " << options.file << ": the data chunk holds no audio\n";
        return kExitBadInput;
    }
    const DeviceChoice& choice = *FindDevice(options.device);
    // The declared channel count and rates decide before the device starts; the started endpoint
    // is checked again below.
    if (choice.variant.outChannels == 0) {
        err << options.program << ": the device has no render endpoint\n";
        return kExitBadInput;
    }
    if (!CheckRate(DeclaredRates(choice), audio.rate, options.file, options, err)) {
        return kExitBadInput;
    }
    if (audio.channels != choice.variant.outChannels) {
        err << options.program << ": " << options.file << " has " << audio.channels
            << " channel(s); the device's render endpoint carries "
            << static_cast<int>(choice.variant.outChannels) << "\n";
        return kExitBadInput;
    }
    // The output file is tested last among the refusals, after everything else that could refuse
    // the input.
    if (!CanCreate(options.out, options, err)) {
        return kExitBadInput;
    }
    HostMachine machine(options.virtualTime);
    if (!StartMachine(machine, options, err)) {
        return kExitCheckFailed;
    }
    const std::vector<EndpointInfo> endpoints = machine.Endpoints();
    const EndpointInfo* endpoint = FindEndpoint(endpoints, false);
    // Starts as bad input; each refusing branch leaves it so, and only a run replaces it.
    int result = kExitBadInput;
    if (endpoint == nullptr) {
        err << options.program << ": the device has no render endpoint\n";
    } else if (!CheckRate(machine.Rates(), audio.rate, options.file, options, err)) {
    } else if (audio.channels != endpoint->maxChannels) {
        err << options.program << ": " << options.file << " has " << audio.channels
            << " channel(s); the endpoint \"" << endpoint->name << "\" carries "
            << endpoint->maxChannels << "\n";
    } else {
        out << "Playing " << options.file << " (" << audio.Frames() << " frames, " << audio.rate
            << " Hz, " << audio.containerBits << "-bit, " << audio.channels
            << " channels) through \"" << endpoint->name << "\"\n";
        result = PlayAndReport(machine, *endpoint, audio, options, out, err, terminal);
    }
    return EndRun(machine, result, options, out, err);
}

int RecordAndReport(HostMachine& machine, const EndpointInfo& endpoint, const HostOptions& options,
                    std::ostream& out, std::ostream& err, bool terminal)
{
    RecordOptions record;
    record.rate = options.rate;
    // The options give whole seconds; the recorder takes milliseconds.
    record.milliseconds = options.seconds * 1000;
    record.meterOut = &out;
    record.terminal = terminal;
    WavAudio recording;
    RecordReport report;
    std::string error;
    out << "Recording " << options.seconds << " s at " << options.rate << " Hz from \""
        << endpoint.name << "\" (the device's inputs play a tone)\n";
    const bool recorded = Record(machine, endpoint, record, &recording, &report, &error);
    if (Interrupted()) {
        return kExitInterrupted;  // no file: the recording is not the one asked for
    }
    if (!recorded) {
        err << options.program << ": " << error << "\n";
        return kExitCheckFailed;
    }
    // The file is written only after a successful, uninterrupted recording; CanCreate found
    // beforehand that it can be written.
    if (!WriteWavFile(options.file, recording, &error)) {
        err << options.program << ": " << error << "\n";
        return kExitBadInput;
    }
    out << "Recorded " << report.frames << " frames to " << options.file << "; ";
    if (!report.underruns.empty()) {
        out << report.underruns.size()
            << " underrun(s): the client read late and the device's input was lost; ";
    }
    // The mismatch count is shown only when the recording differs from the device's input.
    out << (!report.BitExact() ? "NOT the device's input (" + std::to_string(report.mismatches) +
                                     " sample(s) differ)"
            : report.underruns.empty() ? "every sample bit-exact to the device's input"
                                       : "every other sample bit-exact to the device's input")
        << "\n";
    PrintUnderruns(out, report.underruns, options.rate);
    out << "Peak levels: " << PeaksText(report.peaks) << "\n";
    return report.Passed() ? kExitOk : kExitCheckFailed;
}

int RunRecord(const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    const DeviceChoice& choice = *FindDevice(options.device);
    // Refused from the declared channels before starting, with the same message as when the
    // started driver shows no capture endpoint.
    if (choice.variant.inChannels == 0) {
        err << options.program << ": the device '" << options.device
            << "' has no capture endpoint (--device inputs has one)\n";
        return kExitBadInput;
    }
    if (!CheckRate(DeclaredRates(choice), options.rate, "--rate", options, err)) {
        return kExitBadInput;
    }
    if (!CanCreate(options.file, options, err)) {
        return kExitBadInput;
    }
    HostMachine machine(options.virtualTime);
    if (!StartMachine(machine, options, err)) {
        return kExitCheckFailed;
    }
    const std::vector<EndpointInfo> endpoints = machine.Endpoints();
    const EndpointInfo* endpoint = FindEndpoint(endpoints, true);
    int result = kExitBadInput;
    if (endpoint == nullptr) {
        err << options.program << ": the device '" << options.device
            << "' has no capture endpoint (--device inputs has one)\n";
    } else if (CheckRate(machine.Rates(), options.rate, "--rate", options, err)) {
        result = RecordAndReport(machine, *endpoint, options, out, err, terminal);
    }
    return EndRun(machine, result, options, out, err);
}

// The rounds of the client's loop that ended late: how many, and those long enough to cost a
// period had the client been held off alone (the driver writes a half about 4 ms ahead of the
// device; held off with the timer thread, the clock slipped and nothing was missed), with the time
// into the run they began at, to set beside the underruns'.
void PrintLateWakes(std::ostream& out, const LowLatencyReport& report)
{
    // Nothing is printed when no round ended late.
    if (report.lateWakeCount == 0) {
        return;
    }
    // The longest round is found by how late it ended.
    const auto longest =
        std::max_element(report.lateWakes.begin(), report.lateWakes.end(),
                         [](const LateWake& a, const LateWake& b) { return a.lateUs < b.lateUs; });
    out << "Client thread: " << report.lateWakeCount << " round(s) of its loop ended more than "
        << LowLatencyReport::kLateWakeUs / 1000 << " ms late, the longest "
        << Milliseconds(longest->lateUs) << " ms from " << Seconds(longest->atMs) << " s\n";
    // Only rounds held off 4 ms or more are listed, the first 20 of them; with 25 such rounds, 20
    // lines follow and then "... and 5 more round(s) over 4 ms".
    constexpr uint64_t kListedFromUs = 4000;
    constexpr size_t kListed = 20;
    size_t listed = 0;
    size_t more = 0;
    for (const LateWake& wake : report.lateWakes) {
        if (wake.lateUs < kListedFromUs) {
            continue;
        }
        if (listed == kListed) {
            ++more;
            continue;
        }
        ++listed;
        out << "  held off " << Milliseconds(wake.lateUs) << " ms from " << Seconds(wake.atMs)
            << " s\n";
    }
    if (more != 0) {
        out << "  ... and " << more << " more round(s) over " << kListedFromUs / 1000 << " ms\n";
    }
}

int LowLatencyAndReport(HostMachine& machine, const HostOptions& options, std::ostream& out,
                        std::ostream& err, bool terminal)
{
    LowLatencyOptions run;
    run.rate = options.rate;
    run.frames = options.buffer;
    run.milliseconds = options.seconds * 1000;
    run.meterOut = &out;
    run.terminal = terminal;
    run.holdAtMs = options.holdClientAtMs;
    run.holdForMs = options.holdClientMs;
    // The header is printed through this callback, so when it appears rests with the low-latency
    // run.
    run.configured = [&] {
        out << "Low-latency client through the control filter: " << options.buffer
            << "-frame halves at " << options.rate << " Hz for " << options.seconds << " s\n";
    };
    LowLatencyReport report;
    std::string error;
    const LowLatencyResult result = RunLowLatency(machine, run, &report, &error);
    if (Interrupted()) {
        return kExitInterrupted;
    }
    if (result != LowLatencyResult::Done) {
        err << options.program << ": " << error << "\n";
        // Input the run refused is bad input; any other failure is a failed check.
        return result == LowLatencyResult::BadInput ? kExitBadInput : kExitCheckFailed;
    }
    out << "Device: \"" << report.productName << "\", " << report.inputs << " input(s), "
        << report.outputs << " output(s)\n";
    out << "Halves handed back: " << report.halves
        << "; missed periods: " << report.MissedPeriods();
    // The silence the device played is told only when there were gaps.
    if (report.gaps != 0) {
        out << " (the device played " << report.gapFrames << " frames of silence in " << report.gaps
            << " gap(s))";
    }
    out << "; failed buffer-done answers: " << report.failedDones;
    // The change flags are shown only when some buffer-done answer failed.
    if (report.failedDones != 0) {
        out << " (change flags " << StatusText(static_cast<NTSTATUS>(report.changeFlags)) << ")";
    }
    out << "\n";
    PrintUnderruns(out, report.underruns, options.rate);
    PrintLateWakes(out, report);
    out << "Device received " << report.received << " of " << report.written << " frames";
    if (report.received < report.written) {
        // The client stops with its last halves and the device's latency still on the way: those
        // frames were never due at the device, so they are not lost.
        const uint64_t shortfall = report.written - report.received;
        // Example: 48000 written, 47808 received and 256 in flight gives a shortfall of 192, told
        // as still in flight; with a shortfall of 300 it is told as never reaching the device.
        out << (shortfall <= report.inFlight
                    ? " (the other " + std::to_string(shortfall) +
                          " were still in flight when the client stopped)"
                    : " (" + std::to_string(shortfall) + " never reached the device)");
    }
    out << "; "
        << (!report.BitExact()       ? "NOT bit-exact"
            : report.lostFrames == 0 ? "every sample bit-exact"
                                     : "every sample that came in time bit-exact")
        << "\n";
    if (!report.failure.empty()) {
        out << "  first break: " << report.failure << "\n";
    }
    // A surplus is told on its own line; it does not change the bit-exact wording above.
    if (report.received > report.written) {
        out << "  the device received " << report.received - report.written
            << " frame(s) more than the client wrote\n";
    }
    out << "Peak levels: " << PeaksText(report.peaks) << "\n";
    return report.Passed() ? kExitOk : kExitCheckFailed;
}

int RunLowLatency(const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    // The declared rates refuse a bad --rate before the machine starts.
    if (!CheckRate(DeclaredRates(*FindDevice(options.device)), options.rate, "--rate", options,
                   err)) {
        return kExitBadInput;
    }
    HostMachine machine(options.virtualTime);
    if (!StartMachine(machine, options, err)) {
        return kExitCheckFailed;
    }
    int result = kExitBadInput;
    if (CheckRate(machine.Rates(), options.rate, "--rate", options, err)) {
        result = LowLatencyAndReport(machine, options, out, err, terminal);
    }
    return EndRun(machine, result, options, out, err);
}

// Plays a generated test signal through the first render endpoint and ends with a single verdict
// line.
int RunDemo(const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    out << "Quorvel host: the driver's production assembly with the simulated '" << options.device
        << "' device, in " << (options.virtualTime ? "virtual" : "real") << " time\n";
    HostMachine machine(options.virtualTime);
    if (!StartMachine(machine, options, err)) {
        return kExitCheckFailed;
    }
    PrintList(machine, out);
    const std::vector<EndpointInfo> endpoints = machine.Endpoints();
    const EndpointInfo* endpoint = FindEndpoint(endpoints, false);
    // With no render endpoint the demonstration fails as a check: no input of the user's was
    // refused.
    int result = kExitCheckFailed;
    if (endpoint == nullptr) {
        err << options.program << ": the device has no render endpoint\n";
    } else {
        out << "Playing a " << kDemoMilliseconds / 1000 << "-second test signal (" << kDemoRate
            << " Hz, 24-bit stereo: 440 Hz at -6 dBFS left, 660 Hz at -12 dBFS right) through \""
            << endpoint->name << "\"\n";
        result = PlayAndReport(machine, *endpoint, TestSignal(kDemoRate, kDemoMilliseconds),
                               options, out, err, terminal);
    }
    // A received file that could not be written fails the demonstration like any other fault.
    result =
        EndRun(machine, result == kExitBadInput ? kExitCheckFailed : result, options, out, err);
    // An interrupted demonstration ends without a verdict line.
    if (result == kExitInterrupted) {
        return result;
    }
    // Any code other than kExitOk, leftovers included, fails the demonstration.
    const bool passed = result == kExitOk;
    out << (passed ? "Demonstration passed.\n" : "Demonstration FAILED.\n");
    return passed ? kExitOk : kExitCheckFailed;
}

}  // namespace

// Help is answered first, for whatever command; the commands are picked by name, and any other
// name runs the demonstration. Only serve is run without the terminal flag.
int RunHost(const HostOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    if (options.help) {
        out << HelpText(options.command, options.program);
        return kExitOk;
    }
    if (options.command == "list") {
        return RunList(options, out, err);
    }
    if (options.command == "play") {
        return RunPlay(options, out, err, terminal);
    }
    if (options.command == "record") {
        return RunRecord(options, out, err, terminal);
    }
    if (options.command == "lowlatency") {
        return RunLowLatency(options, out, err, terminal);
    }
    if (options.command == "serve") {
        return RunServe(options, out, err);
    }
    return RunDemo(options, out, err, terminal);
}

}  // namespace Host
