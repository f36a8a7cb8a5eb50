/*
 * Simulates one device inside the process: a map of parameter values seeded by FactoryValues,
 * reads and writes on that map under one lock, and the sinks told of each change. WriteValue
 * requires a known parameter, no sub-index and a value CheckWrite accepts, stores it, then sends
 * every sink a one-item ParamValues list. Push stores a value without that check and tells the
 * sinks only while the device is present. Sinks are called with the device's lock held, so a sink
 * must not call back into the same device. An absent device refuses attaches, reads and writes
 * with kUlvaneDeviceGone, but Peek and Push still work on it.
 */
#include "SimulatedDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"
#include "ValueMakers.h"

namespace Ulvane {

namespace {

namespace P = UlvaneParams;

// The buffer sizes the device offers: from 64 to 4096 samples in steps of 32.
constexpr int32_t kSmallestBuffer = 64;
constexpr int32_t kLargestBuffer = 4096;
constexpr int32_t kBufferStep = 32;
constexpr int32_t kSpdifClockSource = 0x73706466;  // 'spdf'
constexpr uint32_t kLongestName = 63;

// These keys are every parameter the device has: writes and pushes only replace existing entries,
// so a parameter missing here stays unknown.
std::map<int32_t, Value> FactoryValues(const std::string& name)
{
    // The first entry is used for both clock valid and communication state; the other two are
    // false.
    Value bools[3];
    bools[0].SetBool(true);
    bools[1].SetBool(false);
    bools[2].SetBool(false);
    Value rate;
    rate.SetDouble(44100.0);
    const uint32_t latencies[2] = {32, 48};  // input and output, samples
    Value latencyBlob;
    latencyBlob.SetBlob(latencies, sizeof latencies);

    std::map<int32_t, Value> values;
    values[P::kDriverVersion] = TextValue("1.4.0.212");
    values[P::kFirmwareVersion] = TextValue("2.07");
    values[P::kAsioPreferredBufferSize] = Int32Value(256);
    values[P::kAsioBufferSizes] = ListValue(
        {Int32Value(kSmallestBuffer), Int32Value(kLargestBuffer), Int32Value(kBufferStep)});
    values[P::kSampleRate] = rate;
    // [selected index, locked index, rates...]: the rate list is not locked, so the program may
    // choose among the rates.
    values[P::kSampleRatesAvailable] = ListValue({Int32Value(0), Int32Value(-1), rate});
    values[P::kClockSource] = Int32Value(0);
    values[P::kClockSourcesAvailable] =
        ListValue({ListValue({Int32Value(0), Int32Value(kSpdifClockSource)})});
    values[P::kClockValid] = bools[0];
    values[P::kStreamingStatus] = bools[1];
    values[P::kAc3Status] = bools[2];
    values[P::kCommunicationState] = bools[0];
    values[P::kDeviceName] = TextValue(name.c_str());
    values[P::kManufacturer] = TextValue("Corvane");
    values[P::kProduct] = TextValue("Quorvel");
    values[P::kLastReadOnly] = Int32Value(1);
    values[P::kLastReadOnly - 1] = Int32Value(0);
    values[P::kFirstReadOnly] = Int32Value(2);
    values[P::kLatencies] = latencyBlob;
    return values;
}

// Whether the program may write the value to the parameter; only these parameters are writable.
int32_t CheckWrite(int32_t parameterId, const Value& value)
{
    switch (parameterId) {
        case P::kAsioPreferredBufferSize: {
            const int32_t samples = value.GetInt32();
            // Example: 256 passes because 256 - 64 = 192 is a multiple of 32; 100 is refused
            // because 36 is not, and so are 32 and 4128 as out of range.
            if (value.GetType() != kValueInt32 || samples < kSmallestBuffer ||
                samples > kLargestBuffer || (samples - kSmallestBuffer) % kBufferStep != 0) {
                return kUlvaneBadArgument;
            }
            return kUlvaneOk;
        }
        case P::kSampleRate:
            // NaN, infinity, zero and negative rates are refused, and so is a rate given as an
            // int32 rather than a double.
            return value.GetType() == kValueDouble && std::isfinite(value.GetDouble()) &&
                           value.GetDouble() > 0.0
                       ? kUlvaneOk
                       : kUlvaneBadArgument;
        case P::kClockSource:  // the one clock source the device offers
            return value.GetType() == kValueInt32 && value.GetInt32() == 0 ? kUlvaneOk
                                                                           : kUlvaneBadArgument;
        case P::kDeviceName:
            // The size less one byte must be 1 to 63: a one-character name (size 2) passes, a size
            // of 1 or a 64-character name does not.
            return value.GetType() == kValueText && value.GetSize() > 1 &&
                           value.GetSize() - 1 <= kLongestName
                       ? kUlvaneOk
                       : kUlvaneBadArgument;
        default:
            // Every other parameter, the available rates and clock sources included, is refused as
            // read-only.
            return kUlvaneReadOnly;
    }
}

}  // namespace

SimulatedDevice::SimulatedDevice(std::string deviceName, bool isRemote)
    : name(std::move(deviceName)), remote(isRemote), values(FactoryValues(name))
{
}

Value SimulatedDevice::GetId() const
{
    // Built on each call from the name behind a fixed prefix, so two devices with one name share
    // an id.
    return TextValue(("QRV:" + name).c_str());
}

bool SimulatedDevice::IsPresent() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return present;
}

void SimulatedDevice::SetPresent(bool isPresent)
{
    const std::lock_guard<std::mutex> guard(lock);
    present = isPresent;
}

int32_t SimulatedDevice::Attach(IValueSink* sink)
{
    const std::lock_guard<std::mutex> guard(lock);
    // A sink attached earlier stays attached after SetPresent(false); it simply hears nothing
    // while the device is absent.
    if (!present) {
        return kUlvaneDeviceGone;
    }
    sinks.push_back(sink);
    return kUlvaneOk;
}

void SimulatedDevice::Detach(IValueSink* sink)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Removes every entry for the sink, so one attached twice is detached at once; an unknown sink
    // is ignored.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

int32_t SimulatedDevice::ReadValue(const ParamDescriptor& descriptor, Value& value)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!present) {
        return kUlvaneDeviceGone;
    }
    const auto found = values.find(descriptor.id);
    if (found == values.end()) {
        return kUlvaneUnknownParameter;
    }
    if (descriptor.subIndex.IsEmpty()) {
        value = found->second;
        return kUlvaneOk;
    }
    // An entry of a list value, by its index.
    const Value& index = descriptor.subIndex;
    std::vector<Value> entries;
    // Example: the available rates are [0, -1, 44100.0], so sub-index 2 gives the rate, while 3,
    // -1, a non-int32 index or any index on a non-list value clears the output and returns
    // kUlvaneBadArgument.
    if (!found->second.ReadList(entries) || index.GetType() != kValueInt32 ||
        index.GetInt32() < 0 || static_cast<size_t>(index.GetInt32()) >= entries.size()) {
        value.Clear();
        return kUlvaneBadArgument;
    }
    value = entries[static_cast<size_t>(index.GetInt32())];
    return kUlvaneOk;
}

int32_t SimulatedDevice::WriteValue(const ParamDescriptor& descriptor, const Value& value)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!present) {
        return kUlvaneDeviceGone;
    }
    // Checks run in this order, so an unknown parameter is reported before a sub-index or a
    // read-only one.
    if (values.find(descriptor.id) == values.end()) {
        return kUlvaneUnknownParameter;
    }
    if (!descriptor.subIndex.IsEmpty()) {
        return kUlvaneBadArgument;  // entries of list values are only read
    }
    const int32_t allowed = CheckWrite(descriptor.id, value);
    if (allowed != kUlvaneOk) {
        return allowed;
    }
    // The stored value is replaced before the sinks hear it, while the lock is still held.
    values[descriptor.id] = value;
    SendValueLocked(descriptor.id, value);
    return kUlvaneOk;
}

std::vector<int32_t> SimulatedDevice::GetParameterIds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    std::vector<int32_t> ids;
    // The map keeps keys sorted, so ids come out in ascending order; presence is not checked.
    for (const auto& entry : values) {
        ids.push_back(entry.first);
    }
    return ids;
}

int32_t SimulatedDevice::ReadInfo(uint8_t* record)
{
    const std::lock_guard<std::mutex> guard(lock);
    // The record must hold kUlvaneDeviceInfoSize bytes; zeroing it first leaves a zero byte after
    // the name, which is cut to one byte short of its field.
    std::memset(record, 0, kUlvaneDeviceInfoSize);
    const size_t length = std::min<size_t>(name.size(), kUlvaneDeviceInfoNameSize - 1);
    std::memcpy(record + kUlvaneDeviceInfoNameOffset, name.data(), length);
    record[kUlvaneDeviceInfoPresentOffset] = present ? 1 : 0;
    return kUlvaneOk;
}

bool SimulatedDevice::Push(int32_t parameterId, const Value& value)
{
    const std::lock_guard<std::mutex> guard(lock);
    // Any type is taken, with no CheckWrite; only a parameter the device does not have is refused.
    if (values.find(parameterId) == values.end()) {
        return false;
    }
    values[parameterId] = value;
    if (present) {
        SendValueLocked(parameterId, value);
    }
    return true;
}

bool SimulatedDevice::PushList(const Value& list)
{
    const std::lock_guard<std::mutex> guard(lock);
    // The list goes to the sinks unchecked and the call returns true even when the device is
    // absent.
    if (present) {
        SendLocked(list);
    }
    return true;
}

bool SimulatedDevice::Peek(int32_t parameterId, Value& value) const
{
    const std::lock_guard<std::mutex> guard(lock);
    // Ignores presence, so tests can inspect a device that is unplugged.
    const auto found = values.find(parameterId);
    if (found == values.end()) {
        return false;
    }
    value = found->second;
    return true;
}

void SimulatedDevice::SendValueLocked(int32_t parameterId, const Value& value)
{
    ParamDescriptor descriptor;
    descriptor.id = parameterId;
    Value list;
    // Each change travels as a ParamValues list of one item built by MakeValueItem with a
    // descriptor naming only the id.
    list.SetList({MakeValueItem(descriptor, value)});
    SendLocked(list);
}

void SimulatedDevice::SendLocked(const Value& list)
{
    // Runs with the device's lock held by its callers, so sinks are told in the order changes are
    // stored.
    for (IValueSink* sink : sinks) {
        sink->OnDeviceValues(list);
    }
}

}  // namespace Ulvane
