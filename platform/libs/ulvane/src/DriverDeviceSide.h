#pragma once
// The devices as the driver serves them: through the driver-interface process (quorvel-host serve)
// listening at the endpoint the driver key names. While nothing answers there the devices cannot
// be listed (kUlvaneNoDriverInterface); each list call tries to connect again. When the process
// goes, its devices go with it: they are no longer present, their requests fail with
// kUlvaneDeviceGone, and their sinks hear the communication state (-2) without a value. A device
// that a later list leaves out has gone the same way. A process too far behind to take a request
// (its connection's queue full) leaves its devices present: that request fails with
// kUlvaneNoDriverInterface, and one too large for the wire with kUlvaneBadArgument. A value so
// refused is confirmed with the one the device kept; when that is not known yet and the process
// cannot take the question either, it is asked once the connection has room again.
//
// Lifetime: the side is shared (Make); its devices refer to it weakly, so a request on another
// thread keeps it alive to the end and a device outliving it answers kUlvaneDeviceGone. The
// connection's handlers run on its reader thread with no lock of the side held, but a device tells
// its sinks under its own lock, which a list takes inside the side's: a sink may ask the side
// whether it is reachable (IsReachable), but not find or list its devices, which would take the
// side's lock after the device's, or wait for that very thread.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DeviceSide.h"
#include "DriverConnection.h"

namespace Ulvane {

class DriverDevice;

class DriverDeviceSide : public IDeviceSide, public std::enable_shared_from_this<DriverDeviceSide>
{
public:
    // Every request to the process is to be answered within `answerWithin`.
    static std::shared_ptr<DriverDeviceSide> Make(
        std::string endpoint, std::chrono::milliseconds answerWithin = Wire::kAnswerWithin);
    // Closes the connection and waits until its closed handler has run: no handler runs after.
    ~DriverDeviceSide() override;
    DriverDeviceSide(const DriverDeviceSide&) = delete;
    DriverDeviceSide& operator=(const DriverDeviceSide&) = delete;

    int32_t ListDevices(bool remote, std::vector<Value>& ids) override;
    std::shared_ptr<IDevice> FindDevice(const Value& id) override;
    int32_t RemoteScanResult() override { return 0; }
    bool IsReachable() override;

    const std::string& Endpoint() const { return endpoint; }
    // The open connection, or null; for the devices' requests.
    std::shared_ptr<DriverConnection> Live();

private:
    DriverDeviceSide(std::string endpoint, std::chrono::milliseconds answerWithin);
    std::shared_ptr<DriverConnection> Connect();
    void OnPush(const Value& paramValues);
    void OnClosed();
    void OnRoom(DriverConnection& connection);

    const std::string endpoint;
    const std::chrono::milliseconds answerWithin;
    // One Connect at a time, held while an old connection finishes closing (connectLock is not).
    std::mutex connecting;
    std::mutex connectLock;
    std::shared_ptr<DriverConnection> connection;  // guarded by connectLock
    std::mutex devicesLock;
    std::vector<std::shared_ptr<DriverDevice>> devices;  // guarded by devicesLock
    // What the process pushed on this connection, by parameter: it pushes every value as a
    // connection opens, before any device is listed, and a device listed later starts from them.
    std::map<int32_t, Value> heard;  // guarded by devicesLock
};

class DriverDevice : public IDevice, public std::enable_shared_from_this<DriverDevice>
{
public:
    DriverDevice(std::weak_ptr<DriverDeviceSide> side, const Value& id,
                 std::vector<int32_t> parameterIds);

    Value GetId() const override { return id; }
    bool IsPresent() const override;
    int32_t Attach(IValueSink* sink) override;
    void Detach(IValueSink* sink) override;
    int32_t ReadValue(const ParamDescriptor& descriptor, Value& value) override;
    int32_t WriteValue(const ParamDescriptor& descriptor, const Value& value) override;
    // The answer comes on the connection's reader thread; a refusal has the sinks hear the value
    // the device kept, as the process's own confirmation also says, and so does a value that
    // could not be sent. Unanswered within the limit, the connection ends and the device is gone.
    int32_t SendValue(const ParamDescriptor& descriptor, const Value& value) override;
    std::vector<int32_t> GetParameterIds() const override;
    int32_t ReadInfo(uint8_t* record) override;

    // From the side: listed (again) over a live connection with the values heard on it, values
    // it sent, the connection gone.
    void SetPresent(std::vector<int32_t> ids, const std::map<int32_t, Value>& heard);
    void OnValues(const Value& paramValues);
    void OnGone();
    // The connection has room again: the kept values owed to the sinks are asked for.
    void AskKept(DriverConnection& via);

private:
    // The answer's values, result first; when no answer came, kUlvaneDeviceGone with the
    // connection closed, or why the request was not sent.
    int32_t Ask(Wire::Kind kind, const std::vector<Value>& arguments, std::vector<Value>& answer);
    void Remember(int32_t parameterId, const Value& value);
    // The sinks hear the value last heard of the parameter, or, when none was, the process's.
    void ConfirmKept(int32_t parameterId, const std::weak_ptr<DriverConnection>& via);
    // The sinks hear the value; lock held.
    void ConfirmLocked(int32_t parameterId, const Value& value);
    // Posts the reads of the owed parameters until the connection refuses one; lock held, so
    // that a parameter is asked for once however many threads find it owed (the connection never
    // calls into a device with its own locks held).
    void AskKeptLocked(DriverConnection& via);

    const std::weak_ptr<DriverDeviceSide> side;
    const Value id;
    mutable std::mutex lock;
    bool present = true;                  // guarded by lock
    std::vector<int32_t> parameterIds;    // guarded by lock
    std::map<int32_t, Value> lastValues;  // guarded by lock: every whole value read or pushed
    std::vector<IValueSink*> sinks;       // guarded by lock
    // Guarded by lock: parameters whose sinks are owed the value kept, their read refused as the
    // process being behind. Dropped when the device goes, whose sinks hear that instead.
    std::set<int32_t> owed;
};

}  // namespace Ulvane
