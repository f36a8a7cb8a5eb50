/*
 * Serves each parameter id the panel's library uses by one or more gets or sets on the driver's
 * control filter, through the ControlRequester given at construction. Read first looks the id up
 * in the table of single 32-bit general numbers. Failing that, a switch reads the record-shaped
 * parameters (versions, rates, clock sources, buffer range, name, latencies), copying each reply
 * into its block and bounding any count before use. Write checks that the id is served, then that
 * it is writable, then that the value is valid. When the driver fails a set, Refused sorts the
 * failure into "device gone" or "value refused" by asking the driver for its versions.
 */
#include "ControlFilterParameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Ulvane.h"
#include "UlvaneParamIds.h"
#include "devicebase/DeviceModelRecords.h"

namespace Host {
namespace {

using Ulvane::Value;
namespace Params = UlvaneParams;

// More rates than any configuration holds: a count above it is not believed.
constexpr uint32_t kMostRates = 64;
// The driver's word for "no locked rate"; ReadRates reports it as -1.
constexpr uint32_t kNoIndex = 0xFFFFFFFF;
constexpr size_t kRateIndexTail = 8;  // the u32 index after the KSPROPERTY, padded

// NT_SUCCESS also accepts STATUS_PENDING, so a pending reply is excluded explicitly, and a reply
// shorter than the block about to be copied counts as failed.
bool Succeeded(const Platform::Ks::RequestResult& result, size_t bytes)
{
    return NT_SUCCESS(result.status) && result.status != STATUS_PENDING &&
           result.data.size() >= bytes;
}

Value Int32Value(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

Value ListValue(const std::vector<Value>& items)
{
    Value list;
    list.SetList(items);
    return list;
}

// The clock-source types the panel knows, by the names the driver gives its sources.
struct ClockName
{
    const char* name;
    uint32_t type;
};
constexpr ClockName kClockNames[] = {
    {"Internal", 0},
    {"S/PDIF", 0x73706466},      // 'spdf'
    {"Word Clock", 0x76697274},  // 'virt'
    {"ADAT", 0x6164746F},        // 'adto'
    {"AES", 0x61736275},         // 'asbu'
};
constexpr uint32_t kUnknownClockType = 0xFFFFFFFF;

// Only the first strlen(known.name) characters are compared, so a driver name like "ADAT 1" still
// matches "ADAT". A name matching none gives kUnknownClockType, which ReadClockSources casts to
// int32 -1.
uint32_t ClockType(const CHAR* text)
{
    const auto* name = reinterpret_cast<const char*>(text);
    for (const ClockName& known : kClockNames) {
        if (std::strncmp(name, known.name, std::strlen(known.name)) == 0) {
            return known.type;
        }
    }
    return kUnknownClockType;
}

// The parameters the panel may change; the driver is not asked to change any other.
bool IsWritable(int32_t id)
{
    return id == Params::kAsioPreferredBufferSize || id == Params::kSampleRate ||
           id == Params::kClockSource;
}

// The parameters that are one number of the driver's general set, and the property of each.
struct GeneralNumber
{
    int32_t id;
    ULONG property;
};
// Read takes each of these as one u32 at offset 0, and Write sets it with SetU32. Write looks the
// property up here without a null check, so every writable id except kClockSource must have an
// entry.
constexpr GeneralNumber kGeneralNumbers[] = {
    {Params::kAsioPreferredBufferSize, kPropGeneralBufferSize},
    {Params::kSampleRate, kPropGeneralSampleRate},
    {Params::kClockValid, kPropGeneralSyncStatus},
    {Params::kStreamingStatus, kPropGeneralStreaming},
    {Params::kAc3Status, kPropGeneralOutputModeActive},
};

// Null when the id is not a single general number; Read then falls through to its switch.
const GeneralNumber* FindGeneralNumber(int32_t id)
{
    for (const GeneralNumber& number : kGeneralNumbers) {
        if (number.id == id) {
            return &number;
        }
    }
    return nullptr;
}

}  // namespace

const std::vector<int32_t>& ControlFilterParameters::Ids()
{
    // Built once, on the first call. The three ids outside Params::kParameters come first, and
    // ReadAll and Write both use this list as the set of served ids.
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> served = {Params::kLatencies, Params::kProduct, Params::kDeviceName};
        for (const Params::Parameter& parameter : Params::kParameters) {
            served.push_back(parameter.id);
        }
        return served;
    }();
    return ids;
}

bool ControlFilterParameters::ProductName(std::string* name)
{
    const auto info =
        control_.Get(kPropSetControlGeneral, kPropGeneralDeviceInfo, sizeof(DeviceInfoBlock));
    if (!Succeeded(info, sizeof(DeviceInfoBlock))) {
        return false;
    }
    // The name field may be unterminated, so its length is bounded by the field's size rather than
    // found by a plain strlen.
    const uint8_t* text = info.data.data() + offsetof(DeviceInfoBlock, productName);
    const size_t length =
        strnlen(reinterpret_cast<const char*>(text), kProductNameBytes);  // may fill all 32
    name->assign(reinterpret_cast<const char*>(text), length);
    return true;
}

Value ControlFilterParameters::DeviceId()
{
    std::string name;
    Value id;
    if (ProductName(&name)) {
        id.SetText(("QRV:" + name).c_str());
    }
    return id;
}

int32_t ControlFilterParameters::ReadInfo(std::array<uint8_t, 256>& record)
{
    std::string name;
    if (!ProductName(&name)) {
        return kUlvaneDeviceGone;
    }
    record.fill(0);
    // The record was zero-filled just before, so truncating to one byte under the field size
    // leaves at least one terminating zero after the name.
    const size_t length = std::min<size_t>(name.size(), kUlvaneDeviceInfoNameSize - 1);
    std::memcpy(record.data() + kUlvaneDeviceInfoNameOffset, name.data(), length);
    const auto versions =
        control_.Get(kPropSetControlGeneral, kPropGeneralVersions, sizeof(VersionsBlock));
    // The versions answer only while the device is started, so this byte tells whether it is
    // started, not merely whether the name was read.
    record[kUlvaneDeviceInfoPresentOffset] = Succeeded(versions, sizeof(VersionsBlock)) ? 1 : 0;
    return kUlvaneOk;
}

int32_t ControlFilterParameters::ReadVersions(bool firmware, Value& value)
{
    const auto result =
        control_.Get(kPropSetControlGeneral, kPropGeneralVersions, sizeof(VersionsBlock));
    if (!Succeeded(result, sizeof(VersionsBlock))) {
        return kUlvaneDeviceGone;
    }
    VersionsBlock block;
    std::memcpy(&block, result.data.data(), sizeof block);
    const ULONG* parts = firmware ? block.firmware : block.driver;
    char text[64];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(parts[0]),
                  static_cast<unsigned>(parts[1]), static_cast<unsigned>(parts[2]),
                  static_cast<unsigned>(parts[3]));
    value.SetText(text);
    return kUlvaneOk;
}

int32_t ControlFilterParameters::ReadRates(Value& value)
{
    const auto status =
        control_.Get(kPropSetControlGeneral, kPropGeneralRateStatus, sizeof(RateStatusBlock));
    if (!Succeeded(status, sizeof(RateStatusBlock))) {
        return kUlvaneDeviceGone;
    }
    RateStatusBlock block;
    std::memcpy(&block, status.data.data(), sizeof block);
    // A count above kMostRates is treated as a device that no longer answers sensibly, rather than
    // driving the loop.
    if (block.rateCount > kMostRates) {
        return kUlvaneDeviceGone;
    }
    // The list is selected index, locked index, then the rates. For example, a device with 3 rates
    // gives 5 items, the second -1 when nothing is locked.
    std::vector<Value> items = {
        Int32Value(static_cast<int32_t>(block.selectedIndex)),
        Int32Value(block.lockedIndex == kNoIndex ? -1 : static_cast<int32_t>(block.lockedIndex))};
    for (uint32_t i = 0; i < block.rateCount; ++i) {
        // Each rate is a separate request, its index placed as a u32 in the tail sent after the
        // property header. If any one fails, the whole list is dropped.
        std::vector<uint8_t> tail(kRateIndexTail, 0);
        ControlRequester::Put(tail, 0, i);
        const auto rate = control_.Get(kPropSetControlGeneral, kPropGeneralRateByIndex,
                                       sizeof(RateByIndexBlock), tail);
        if (!Succeeded(rate, sizeof(RateByIndexBlock))) {
            return kUlvaneDeviceGone;
        }
        RateByIndexBlock entry;
        std::memcpy(&entry, rate.data.data(), sizeof entry);
        items.emplace_back().SetDouble(static_cast<double>(entry.rate));
    }
    value = ListValue(items);
    return kUlvaneOk;
}

bool ControlFilterParameters::ReadClockRecord(ClockSourceRecord* record)
{
    const auto result =
        control_.Get(kPropSetControlStreaming, kPropStreamingClockSources, kClockSourceRecordBytes);
    if (!Succeeded(result, sizeof(ClockSourceRecord))) {
        return false;
    }
    std::memcpy(record, result.data.data(), sizeof *record);
    // The count is bounded before the entries are touched; entries past it are left as copied.
    if (record->count > kMaxClockSources) {
        return false;
    }
    for (ULONG i = 0; i < record->count; ++i) {
        ClockSourceEntry& entry = record->entries[i];
        entry.name[sizeof entry.name - 1] = 0;  // the driver's text, ended whatever it holds
    }
    return true;
}

int32_t ControlFilterParameters::ReadClockSources(Value& value)
{
    ClockSourceRecord record;
    if (!ReadClockRecord(&record)) {
        return kUlvaneDeviceGone;
    }
    std::vector<Value> sources;
    for (ULONG i = 0; i < record.count; ++i) {
        // Each source becomes a one-item list holding its type, so an unnamed or unrecognised
        // source shows as [-1].
        sources.push_back(
            ListValue({Int32Value(static_cast<int32_t>(ClockType(record.entries[i].name)))}));
    }
    value = ListValue(sources);
    return kUlvaneOk;
}

std::string ControlFilterParameters::ClockSourceText()
{
    Value selected;
    // The index comes through Read and the name from a second request. A negative index, or one at
    // or past the record's count, leaves the index alone, such as "3".
    if (Read(Params::kClockSource, selected) != kUlvaneOk) {
        return "unknown";
    }
    const int32_t index = selected.GetInt32();
    std::string text = std::to_string(index);
    ClockSourceRecord record;
    if (index >= 0 && ReadClockRecord(&record) && static_cast<ULONG>(index) < record.count) {
        text += " (" + std::string(reinterpret_cast<const char*>(record.entries[index].name)) + ")";
    }
    return text;
}

int32_t ControlFilterParameters::Read(int32_t id, Value& value)
{
    // Cleared so that every failure path returns an empty value.
    value.Clear();
    if (const GeneralNumber* general = FindGeneralNumber(id)) {
        // Every general number is one u32. Its type then depends on the id: the sample rate
        // becomes a double, streaming and AC-3 become bools, and the rest stay int32.
        const auto result = control_.Get(kPropSetControlGeneral, general->property, 4);
        if (!Succeeded(result, 4)) {
            return kUlvaneDeviceGone;
        }
        const uint32_t number = ControlRequester::ReadU32(result.data, 0);
        if (id == Params::kSampleRate) {
            value.SetDouble(static_cast<double>(number));
        } else if (id == Params::kStreamingStatus || id == Params::kAc3Status) {
            value.SetBool(number != 0);
        } else {
            value.SetInt32(static_cast<int32_t>(number));
        }
        return kUlvaneOk;
    }
    switch (id) {
        case Params::kDriverVersion:
        case Params::kFirmwareVersion:
            return ReadVersions(id == Params::kFirmwareVersion, value);
        case Params::kAsioBufferSizes: {
            const auto result =
                control_.Get(kPropSetControlStreaming, kPropStreamingBufferSizeRange,
                             sizeof(BufferSizeRangeBlock));
            if (!Succeeded(result, sizeof(BufferSizeRangeBlock))) {
                return kUlvaneDeviceGone;
            }
            BufferSizeRangeBlock range;
            std::memcpy(&range, result.data.data(), sizeof range);
            // A granularity of zero, or one too large to fit int32 and so negative after the cast,
            // is reported as step -1.
            const auto step = static_cast<int32_t>(range.granularity);
            value = ListValue({Int32Value(static_cast<int32_t>(range.minimum)),
                               Int32Value(static_cast<int32_t>(range.maximum)),
                               Int32Value(step > 0 ? step : -1)});
            return kUlvaneOk;
        }
        case Params::kSampleRatesAvailable:
            return ReadRates(value);
        case Params::kClockSource: {
            const auto result = control_.Get(kPropSetControlGeneral, kPropGeneralClockSource,
                                             sizeof(ClockSourceBlock));
            if (!Succeeded(result, sizeof(ClockSourceBlock))) {
                return kUlvaneDeviceGone;
            }
            value.SetInt32(static_cast<int32_t>(ControlRequester::ReadU32(
                result.data, offsetof(ClockSourceBlock, selectedSource))));
            return kUlvaneOk;
        }
        case Params::kClockSourcesAvailable:
            return ReadClockSources(value);
        case Params::kDeviceName:
        case Params::kProduct: {
            std::string name;
            if (!ProductName(&name)) {
                return kUlvaneDeviceGone;
            }
            value.SetText(name.c_str());
            return kUlvaneOk;
        }
        case Params::kLatencies: {
            const auto result = control_.Get(kPropSetControlStreaming, kPropStreamingLatencies,
                                             sizeof(LatenciesBlock));
            if (!Succeeded(result, sizeof(LatenciesBlock))) {
                return kUlvaneDeviceGone;
            }
            // Only the block's size is copied, even if the driver returned more.
            value.SetBlob(result.data.data(), sizeof(LatenciesBlock));
            return kUlvaneOk;
        }
        default:
            return kUlvaneUnknownParameter;
    }
}

// Ids whose read fails are left out of the map rather than stored empty, so a gone device yields
// an empty map.
std::map<int32_t, Value> ControlFilterParameters::ReadAll()
{
    std::map<int32_t, Value> values;
    for (const int32_t id : Ids()) {
        Value value;
        if (Read(id, value) == kUlvaneOk) {
            values[id] = value;
        }
    }
    return values;
}

int32_t ControlFilterParameters::WriteClockSource(const Value& value)
{
    // Only a non-negative int32 is sent on; range against the source count is left for the driver
    // to judge.
    if (value.GetType() != Ulvane::kValueInt32 || value.GetInt32() < 0) {
        return kUlvaneBadArgument;
    }
    // The current block is read and only the selected-source word replaced, so every other field
    // goes back exactly as the driver gave it.
    const auto result =
        control_.Get(kPropSetControlGeneral, kPropGeneralClockSource, sizeof(ClockSourceBlock));
    if (!Succeeded(result, sizeof(ClockSourceBlock))) {
        return kUlvaneDeviceGone;
    }
    // The driver takes the change only with the first word as it reads it.
    std::vector<uint8_t> block(result.data.begin(), result.data.begin() + sizeof(ClockSourceBlock));
    ControlRequester::Put(block, offsetof(ClockSourceBlock, selectedSource),
                          static_cast<uint32_t>(value.GetInt32()));
    const NTSTATUS status =
        control_.Set(kPropSetControlGeneral, kPropGeneralClockSource, block).status;
    return NT_SUCCESS(status) ? kUlvaneOk : Refused(status);
}

int32_t ControlFilterParameters::Refused(NTSTATUS status)
{
    // These statuses mean the device is gone outright, with no need to probe.
    if (status == STATUS_NO_SUCH_DEVICE || status == STATUS_DELETE_PENDING ||
        status == STATUS_DEVICE_NOT_CONNECTED) {
        return kUlvaneDeviceGone;
    }
    // The driver refuses a set with the same status whether the value or the device is wrong:
    // a device that no longer answers its versions (it does only while started) is gone.
    const auto versions =
        control_.Get(kPropSetControlGeneral, kPropGeneralVersions, sizeof(VersionsBlock));
    return Succeeded(versions, sizeof(VersionsBlock)) ? kUlvaneBadArgument : kUlvaneDeviceGone;
}

int32_t ControlFilterParameters::Write(int32_t id, const Value& value)
{
    // The checks run in order: an unserved id gives UnknownParameter, a served read-only one
    // (kProduct, say) gives ReadOnly, and only then is the value examined.
    if (std::find(Ids().begin(), Ids().end(), id) == Ids().end()) {
        return kUlvaneUnknownParameter;
    }
    if (!IsWritable(id)) {
        return kUlvaneReadOnly;
    }
    if (id == Params::kClockSource) {
        return WriteClockSource(value);
    }
    uint32_t number = 0;
    if (id == Params::kAsioPreferredBufferSize) {
        if (value.GetType() != Ulvane::kValueInt32 || value.GetInt32() <= 0) {
            return kUlvaneBadArgument;
        }
        number = static_cast<uint32_t>(value.GetInt32());
    } else {
        // GetDouble is called before the type is checked, but its result is used only once the
        // type is known to be double. The accepted range is the u32 range, and llround turns
        // 44100.4 into 44100.
        const double rate = value.GetDouble();
        if (value.GetType() != Ulvane::kValueDouble || !std::isfinite(rate) || rate < 1.0 ||
            rate > 4294967295.0) {
            return kUlvaneBadArgument;
        }
        number = static_cast<uint32_t>(std::llround(rate));
    }
    const NTSTATUS status =
        control_.SetU32(kPropSetControlGeneral, FindGeneralNumber(id)->property, number);
    // Only STATUS_SUCCESS itself counts here; any other status, informational ones included, goes
    // through Refused.
    return status == STATUS_SUCCESS ? kUlvaneOk : Refused(status);
}

}  // namespace Host
