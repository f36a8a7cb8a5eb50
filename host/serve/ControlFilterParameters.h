// The device's parameters as the panel's client library names them, read and written through one
// handle of the driver's private control filter, as the maker's user-mode software does:
//
//   0, 1   driver and firmware version texts        (general: versions)
//   2      preferred buffer size, int32 samples     (general: buffer size; get, set)
//   3      [minimum, maximum, step] int32; step -1 when the sizes double (streaming: range)
//   4      sample rate, double Hz                   (general: sample rate; get, set)
//   5      [selected index, locked index (-1: none), rates in Hz as doubles...]
//                                                   (general: rate status and rate by index)
//   6      selected clock source, int32             (general: clock source; get, set)
//   7      one [type] per clock source (internal 0) (streaming: clock sources)
//   8      clock status, int32 0-2                  (general: sync status)
//   9      streaming, bool                          (general: streaming)
//   10     output mode active, bool                 (general: output mode active)
//   -8     device name text                         (general: device information)
//   -10    product name text                        (general: device information)
//   -244   [input, output] latencies, 8-byte blob of two int32 samples (streaming: latencies)
//
// -9, the manufacturer's name, is not served: the driver reads it from the device but no property
// of its control filter carries it, so it answers as a parameter the driver does not have.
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
