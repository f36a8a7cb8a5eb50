// The device's parameters by the ids the panel's client library serves them under
// (UlvaneParamIds.h), read and written through one handle of the driver's private control filter,
// as the maker's user-mode software does:
//
//   kDriverVersion, kFirmwareVersion   texts                (general: versions)
//   kAsioPreferredBufferSize   int32 samples                (general: buffer size; get, set)
//   kAsioBufferSizes           [minimum, maximum, step] int32; step -1 when the sizes double
//                                                           (streaming: range)
//   kSampleRate                double Hz                    (general: sample rate; get, set)
//   kSampleRatesAvailable      [selected index, locked index (-1: none), rates in Hz as
//                              doubles...]                  (general: rate status, rate by index)
//   kClockSource               selected clock source, int32 (general: clock source; get, set)
//   kClockSourcesAvailable     one [type] per clock source (internal 0) (streaming: clock sources)
//   kClockValid                clock status, int32 0-2      (general: sync status)
//   kStreamingStatus           bool                         (general: streaming)
//   kAc3Status                 output mode active, bool     (general: output mode active)
//   kDeviceName, kProduct      the product name text        (general: device information)
//   kLatencies                 [input, output] latencies, 8-byte blob of two int32 samples
//                                                           (streaming: latencies)
//
// kManufacturer, the manufacturer's name, is not served: the driver reads it from the device but no
// property of its control filter carries it, so it answers as a parameter the driver does not have.
//
// What the driver answers is outside data: counts are bounded and sizes checked before use.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ControlRequester.h"
#include "UlvaneAbi.h"

struct ClockSourceRecord;

namespace Host {

class ControlFilterParameters
{
public:
    explicit ControlFilterParameters(ControlRequester& control) : control_(control) {}

    // The client library's result codes (Ulvane.h): 0, or negative.
    int32_t Read(int32_t id, Ulvane::Value& value);
    int32_t Write(int32_t id, const Ulvane::Value& value);
    // Every parameter that reads, by id.
    std::map<int32_t, Ulvane::Value> ReadAll();
    // The device-information record of the client library: the name, and whether the device is
    // started (its versions answer only then).
    int32_t ReadInfo(std::array<uint8_t, 256>& record);
    // The device's id in the library's lists: "QRV:" and the product name; empty when the driver
    // tells nothing.
    Ulvane::Value DeviceId();
    // The selected clock source as a person reads it: its index and the name the driver gives it,
    // "0 (Internal)"; the index alone when the driver names none, "unknown" when it tells nothing.
    std::string ClockSourceText();

    static const std::vector<int32_t>& Ids();

private:
    int32_t ReadVersions(bool firmware, Ulvane::Value& value);
    int32_t ReadRates(Ulvane::Value& value);
    bool ReadClockRecord(ClockSourceRecord* record);
    int32_t ReadClockSources(Ulvane::Value& value);
    int32_t WriteClockSource(const Ulvane::Value& value);
    // The result of a set the driver failed: the device gone, or the value refused.
    int32_t Refused(NTSTATUS status);
    bool ProductName(std::string* name);

    ControlRequester& control_;
};

}  // namespace Host
