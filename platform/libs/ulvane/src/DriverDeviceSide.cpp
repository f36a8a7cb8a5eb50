#include "DriverDeviceSide.h"

#include <algorithm>
#include <cstring>

#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"

namespace Ulvane {

namespace {

// The pseudo parameter of the latencies: the panel reads it on its UI thread, so it is answered
// from the value last heard, never over the wire.
constexpr int32_t kLatencyParameter = UlvaneParams::kLatencies;

// What a device's request gives when it was not answered: only a closed connection takes the
// device with it. A request the process is too far behind to take was not sent, and may be
// made again; one too large for a message is a bad value.
int32_t NotAnswered(DriverConnection::Outcome outcome)
{
    switch (outcome) {
        case DriverConnection::Outcome::Done:
            return kUlvaneOk;
        case DriverConnection::Outcome::TooLarge:
            return kUlvaneBadArgument;
        case DriverConnection::Outcome::Behind:
            return kUlvaneNoDriverInterface;
        case DriverConnection::Outcome::Closed:
            break;
    }
    return kUlvaneDeviceGone;
}

Value CommunicationLost()
{
    ParamDescriptor descriptor;
    descriptor.id = UlvaneParams::kCommunicationState;
    Value list;
    list.SetList({MakeValueItem(descriptor, Value())});
    return list;
}

}  // namespace

std::shared_ptr<DriverDeviceSide> DriverDeviceSide::Make(std::string endpoint,
                                                         std::chrono::milliseconds answerWithin)
{
    return std::shared_ptr<DriverDeviceSide>(
        new DriverDeviceSide(std::move(endpoint), answerWithin));
}

DriverDeviceSide::DriverDeviceSide(std::string endpointPath, std::chrono::milliseconds answerWithin)
    : endpoint(std::move(endpointPath)), answerWithin(answerWithin)
{
}

DriverDeviceSide::~DriverDeviceSide()
{
    std::shared_ptr<DriverConnection> last;
    {
        const std::lock_guard<std::mutex> guard(connectLock);
        last = std::move(connection);
    }
    // Its handlers are this side's: whoever else still holds the connection, none may run once
    // the side is gone.
    if (last != nullptr) {
        last->Finish();
    }
}

std::shared_ptr<DriverConnection> DriverDeviceSide::Live()
{
    const std::lock_guard<std::mutex> guard(connectLock);
    return connection != nullptr && connection->IsOpen() ? connection : nullptr;
}

bool DriverDeviceSide::IsReachable()
{
    return Live() != nullptr;
}

std::shared_ptr<DriverConnection> DriverDeviceSide::Connect()
{
    const std::lock_guard<std::mutex> one(connecting);
    std::shared_ptr<DriverConnection> old;
    {
        const std::lock_guard<std::mutex> guard(connectLock);
        if (connection != nullptr && connection->IsOpen()) {
            return connection;
        }
        old = std::move(connection);
    }
    // The old connection's closing tells the devices they are gone: that must be over before a
    // new connection lists them present again. Its sinks may ask the side meanwhile (Live), so
    // the wait holds `connecting` alone.
    if (old != nullptr) {
        old->Finish();
    }
    std::shared_ptr<DriverConnection> opened = DriverConnection::Open(
        endpoint, [this](const Value& values) { OnPush(values); }, [this] { OnClosed(); },
        answerWithin, [this](DriverConnection& room) { OnRoom(room); });
    const std::lock_guard<std::mutex> guard(connectLock);
    connection = opened;
    return opened;
}

int32_t DriverDeviceSide::ListDevices(bool remote, std::vector<Value>& ids)
{
    ids.clear();
    const std::shared_ptr<DriverConnection> live = Connect();
    std::vector<Value> answer;
    if (live == nullptr ||
        live->Request(Wire::Kind::Devices, {}, answer) != DriverConnection::Outcome::Done) {
        return kUlvaneNoDriverInterface;
    }
    const int32_t result = answer[0].GetInt32();
    if (result < 0) {
        return result;
    }
    if (remote) {
        return kUlvaneOk;  // the process serves the devices of this machine only
    }
    std::vector<Value> listed(answer.begin() + 1, answer.end());
    std::vector<int32_t> parameterIds;
    std::vector<Value> idAnswer;
    if (!listed.empty()) {
        // Without an answer the connection has ended: no device of it may be listed present.
        if (live->Request(Wire::Kind::Ids, {}, idAnswer) != DriverConnection::Outcome::Done) {
            return kUlvaneNoDriverInterface;
        }
    }
    if (!idAnswer.empty() && idAnswer[0].GetInt32() >= 0) {
        for (size_t i = 1; i < idAnswer.size(); ++i) {
            parameterIds.push_back(idAnswer[i].GetInt32());
        }
        std::sort(parameterIds.begin(), parameterIds.end());
        parameterIds.erase(std::unique(parameterIds.begin(), parameterIds.end()),
                           parameterIds.end());
    }
    std::vector<std::shared_ptr<DriverDevice>> gone;
    {
        const std::lock_guard<std::mutex> guard(devicesLock);
        for (const Value& id : listed) {
            const auto known =
                std::find_if(devices.begin(), devices.end(),
                             [&id](const auto& device) { return device->GetId() == id; });
            const std::shared_ptr<DriverDevice> device =
                known != devices.end() ? *known
                                       : devices.emplace_back(std::make_shared<DriverDevice>(
                                             weak_from_this(), id, parameterIds));
            device->SetPresent(parameterIds, heard);
            ids.push_back(id);
        }
        for (const auto& device : devices) {
            if (std::find(listed.begin(), listed.end(), device->GetId()) == listed.end()) {
                gone.push_back(device);
            }
        }
    }
    // A device the process no longer lists was unplugged.
    for (const auto& device : gone) {
        device->OnGone();
    }
    return kUlvaneOk;
}

std::shared_ptr<IDevice> DriverDeviceSide::FindDevice(const Value& id)
{
    const std::lock_guard<std::mutex> guard(devicesLock);
    for (const auto& device : devices) {
        if (device->GetId() == id) {
            return device;
        }
    }
    return nullptr;
}

void DriverDeviceSide::OnPush(const Value& paramValues)
{
    std::vector<std::shared_ptr<DriverDevice>> present;
    {
        const std::lock_guard<std::mutex> guard(devicesLock);
        std::vector<Value> items;
        paramValues.ReadList(items);
        for (const Value& item : items) {
            ParamDescriptor descriptor;
            Value value;
            if (ReadValueItem(item, descriptor, value) && descriptor.subIndex.IsEmpty()) {
                heard[descriptor.id] = value;
            }
        }
        present = devices;
    }
    for (const auto& device : present) {
        if (device->IsPresent()) {
            device->OnValues(paramValues);
        }
    }
}

void DriverDeviceSide::OnClosed()
{
    std::vector<std::shared_ptr<DriverDevice>> gone;
    {
        const std::lock_guard<std::mutex> guard(devicesLock);
        heard.clear();
        gone = devices;
    }
    for (const auto& device : gone) {
        device->OnGone();
    }
}

void DriverDeviceSide::OnRoom(DriverConnection& connection)
{
    std::vector<std::shared_ptr<DriverDevice>> present;
    {
        const std::lock_guard<std::mutex> guard(devicesLock);
        present = devices;
    }
    for (const auto& device : present) {
        device->AskKept(connection);
    }
}

DriverDevice::DriverDevice(std::weak_ptr<DriverDeviceSide> side, const Value& id,
                           std::vector<int32_t> parameterIds)
    : side(std::move(side)), id(id), parameterIds(std::move(parameterIds))
{
}

bool DriverDevice::IsPresent() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return present;
}

void DriverDevice::SetPresent(std::vector<int32_t> ids, const std::map<int32_t, Value>& heard)
{
    const std::lock_guard<std::mutex> guard(lock);
    present = true;
    parameterIds = std::move(ids);
    for (const auto& [parameter, value] : heard) {
        lastValues[parameter] = value;
    }
}

int32_t DriverDevice::Attach(IValueSink* sink)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!present) {
        return kUlvaneDeviceGone;
    }
    sinks.push_back(sink);
    return kUlvaneOk;
}

void DriverDevice::Detach(IValueSink* sink)
{
    const std::lock_guard<std::mutex> guard(lock);
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

int32_t DriverDevice::Ask(Wire::Kind kind, const std::vector<Value>& arguments,
                          std::vector<Value>& answer)
{
    if (!IsPresent()) {
        return kUlvaneDeviceGone;
    }
    // Held to the end of the request: the side closing meanwhile waits for it.
    const std::shared_ptr<DriverDeviceSide> owner = side.lock();
    const std::shared_ptr<DriverConnection> live = owner != nullptr ? owner->Live() : nullptr;
    if (live == nullptr) {
        return kUlvaneDeviceGone;
    }
    const DriverConnection::Outcome outcome = live->Request(kind, arguments, answer);
    return outcome == DriverConnection::Outcome::Done ? answer[0].GetInt32() : NotAnswered(outcome);
}

void DriverDevice::Remember(int32_t parameterId, const Value& value)
{
    const std::lock_guard<std::mutex> guard(lock);
    lastValues[parameterId] = value;
}

int32_t DriverDevice::ReadValue(const ParamDescriptor& descriptor, Value& value)
{
    Value whole;
    if (descriptor.id == kLatencyParameter) {
        const std::lock_guard<std::mutex> guard(lock);
        if (!present) {
            return kUlvaneDeviceGone;
        }
        const auto found = lastValues.find(descriptor.id);
        if (found == lastValues.end()) {
            return kUlvaneUnknownParameter;
        }
        whole = found->second;
    } else {
        Value parameter;
        parameter.SetInt32(descriptor.id);
        std::vector<Value> answer;
        const int32_t result = Ask(Wire::Kind::Read, {parameter}, answer);
        if (result < 0) {
            return result;
        }
        whole = answer[1];
        Remember(descriptor.id, whole);
    }
    if (descriptor.subIndex.IsEmpty()) {
        value = whole;
        return kUlvaneOk;
    }
    // An entry of a list value, by its index.
    const Value& index = descriptor.subIndex;
    std::vector<Value> entries;
    if (!whole.ReadList(entries) || index.GetType() != kValueInt32 || index.GetInt32() < 0 ||
        static_cast<size_t>(index.GetInt32()) >= entries.size()) {
        value.Clear();
        return kUlvaneBadArgument;
    }
    value = entries[static_cast<size_t>(index.GetInt32())];
    return kUlvaneOk;
}

int32_t DriverDevice::WriteValue(const ParamDescriptor& descriptor, const Value& value)
{
    if (!descriptor.subIndex.IsEmpty()) {
        return IsPresent() ? kUlvaneBadArgument : kUlvaneDeviceGone;  // entries are only read
    }
    Value parameter;
    parameter.SetInt32(descriptor.id);
    std::vector<Value> answer;
    return Ask(Wire::Kind::Write, {value, parameter}, answer);
}

int32_t DriverDevice::SendValue(const ParamDescriptor& descriptor, const Value& value)
{
    if (!IsPresent()) {
        return kUlvaneDeviceGone;
    }
    if (!descriptor.subIndex.IsEmpty()) {
        return kUlvaneBadArgument;  // entries are only read
    }
    const std::shared_ptr<DriverDeviceSide> owner = side.lock();
    const std::shared_ptr<DriverConnection> live = owner != nullptr ? owner->Live() : nullptr;
    if (live == nullptr) {
        return kUlvaneDeviceGone;
    }
    Value parameter;
    parameter.SetInt32(descriptor.id);
    const std::weak_ptr<DriverDevice> self = weak_from_this();
    const int32_t id = descriptor.id;
    const std::weak_ptr<DriverConnection> via = live;
    const DriverConnection::Outcome outcome = live->Post(
        Wire::Kind::Write, {value, parameter}, [self, id, via](const std::vector<Value>& answer) {
            const std::shared_ptr<DriverDevice> device = self.lock();
            if (device != nullptr && answer[0].GetInt32() < 0) {
                device->ConfirmKept(id, via);
            }
        });
    if (outcome == DriverConnection::Outcome::TooLarge ||
        outcome == DriverConnection::Outcome::Behind) {
        // The panel shows a value it sends before the device confirms it: one never sent is
        // confirmed as a refused one is, with the value the device kept.
        ConfirmKept(id, via);
    }
    return NotAnswered(outcome);
}

void DriverDevice::ConfirmKept(int32_t parameterId, const std::weak_ptr<DriverConnection>& via)
{
    // The connection the refusal came on, not the side: the side's last reference dropped on the
    // reader thread would wait there for that very thread. Released after the device's lock.
    const std::shared_ptr<DriverConnection> live = via.lock();
    const std::lock_guard<std::mutex> guard(lock);
    if (!present) {
        return;
    }
    const auto found = lastValues.find(parameterId);
    if (found != lastValues.end()) {
        ConfirmLocked(parameterId, found->second);
        return;
    }
    // Nothing heard of it yet: the sinks would go on showing the refused value, so the process is
    // asked for the one kept. On the reader thread, the read is posted, not waited for.
    if (live != nullptr) {
        owed.insert(parameterId);
        AskKeptLocked(*live);
    }
}

void DriverDevice::AskKept(DriverConnection& via)
{
    const std::lock_guard<std::mutex> guard(lock);
    if (present) {
        AskKeptLocked(via);
    }
}

void DriverDevice::AskKeptLocked(DriverConnection& via)
{
    const std::weak_ptr<DriverDevice> self = weak_from_this();
    for (auto next = owed.begin(); next != owed.end();) {
        const int32_t parameterId = *next;
        Value parameter;
        parameter.SetInt32(parameterId);
        const DriverConnection::Outcome outcome = via.Post(
            Wire::Kind::Read, {parameter}, [self, parameterId](const std::vector<Value>& answer) {
                const std::shared_ptr<DriverDevice> device = self.lock();
                if (device == nullptr || answer[0].GetInt32() < 0) {
                    return;
                }
                const std::lock_guard<std::mutex> guard(device->lock);
                if (device->present) {
                    device->lastValues[parameterId] = answer[1];
                    device->ConfirmLocked(parameterId, answer[1]);
                }
            });
        if (outcome == DriverConnection::Outcome::Behind) {
            return;  // still owed: the connection tells when it has room
        }
        // Asked; or the connection closed, and its closing tells the sinks the device is gone.
        next = owed.erase(next);
    }
}

void DriverDevice::ConfirmLocked(int32_t parameterId, const Value& value)
{
    ParamDescriptor descriptor;
    descriptor.id = parameterId;
    Value list;
    list.SetList({MakeValueItem(descriptor, value)});
    for (IValueSink* sink : sinks) {
        sink->OnDeviceValues(list);
    }
}

std::vector<int32_t> DriverDevice::GetParameterIds() const
{
    const std::lock_guard<std::mutex> guard(lock);
    return parameterIds;
}

int32_t DriverDevice::ReadInfo(uint8_t* record)
{
    std::vector<Value> answer;
    const int32_t result = Ask(Wire::Kind::Info, {}, answer);
    if (result < 0) {
        return result;
    }
    // The answer fits its request: a blob of the record's size.
    int32_t size = 0;
    std::memcpy(record, answer[1].GetBytes(size), kUlvaneDeviceInfoSize);
    return kUlvaneOk;
}

void DriverDevice::OnValues(const Value& paramValues)
{
    std::vector<Value> items;
    if (!paramValues.ReadList(items)) {
        return;
    }
    const std::lock_guard<std::mutex> guard(lock);
    for (const Value& item : items) {
        ParamDescriptor descriptor;
        Value value;
        if (ReadValueItem(item, descriptor, value) && descriptor.subIndex.IsEmpty()) {
            lastValues[descriptor.id] = value;
            owed.erase(descriptor.id);  // the sinks hear it now
        }
    }
    for (IValueSink* sink : sinks) {
        sink->OnDeviceValues(paramValues);
    }
}

void DriverDevice::OnGone()
{
    const std::lock_guard<std::mutex> guard(lock);
    if (!present) {
        return;
    }
    present = false;
    lastValues.clear();
    owed.clear();
    const Value lost = CommunicationLost();
    for (IValueSink* sink : sinks) {
        sink->OnDeviceValues(lost);
    }
}

}  // namespace Ulvane
