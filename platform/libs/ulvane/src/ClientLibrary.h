#pragma once
// The state behind the exports: the open connections, the callback thread and the device side.
// One per loaded library; every operation may be called from any thread.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "CallHold.h"
#include "CallbackThread.h"
#include "DeviceSide.h"
#include "DriverDeviceSide.h"
#include "SimulatedDeviceSide.h"
#include "Ulvane.h"
#include "UlvaneTest/UlvaneControl.h"

namespace Ulvane {

class TestControl;

class ClientLibrary
{
public:
    static ClientLibrary& Instance();
    ~ClientLibrary();

    int32_t FindDevices(const _GUID* filter, uint32_t filterCount, Value* ids, bool remote,
                        bool oneShotScan);
    int32_t ConnectDevice(const Value* id, UlvaneReceiveCallbackFn callback, void* context);
    // Reads the listed parameters and sends them through the callback as one batch.
    int32_t RequestValues(const Value* id, const Value* list, bool listIsRanges);
    // Reads the listed parameters into a ParamValues list.
    int32_t GetValues(const Value* id, const Value* list, bool listIsRanges, Value* values);
    int32_t GetParamValue(const Value* id, const ParamDescriptor* descriptor, Value* value);
    int32_t SetParamValue(const Value* id, const ParamDescriptor* descriptor, const Value* value);
    // Writes in list order and stops at the first value the device refuses.
    int32_t SetParamValues(const Value* id, const Value* values);
    int32_t DisconnectDevice(const Value* id);
    int32_t IsDeviceConnected(const Value* id);
    int32_t GetDeviceInfo(const Value* id, uint8_t* record);
    void ReleaseAll();

    void Count(UlvaneTest::Export which);
    UlvaneTest::IUlvaneControl& Control();

    // For the control side.
    SimulatedDeviceSide& Simulation() { return simulation; }
    CallbackThread& Callbacks() { return callbacks; }
    CallHold& Reads() { return reads; }
    CallHold& Writes() { return writes; }
    uint64_t GetCallCount(UlvaneTest::Export which) const;
    int32_t GetOpenConnectionCount();
    // Tells every open connection to a present device whether the device side can be reached
    // (-2 true) or not (-2 without a value), as the library does when that changes.
    void ReportCommunicationState();
    void ResetCounts();

private:
    struct Connection;

    ClientLibrary();
    std::shared_ptr<Connection> FindConnection(const Value* id);
    // The descriptors a list names: a ParamDescriptors list as it is, a ParamRanges list as the
    // device's ids inside its ranges.
    int32_t ListedDescriptors(IDevice& device, const Value& list, bool listIsRanges,
                              std::vector<ParamDescriptor>& descriptors);
    int32_t ReadListed(const Value* id, const Value* list, bool listIsRanges,
                       std::shared_ptr<Connection>& connection, Value& values);
    void Close(const std::shared_ptr<Connection>& connection);

    // The side every call goes to: the simulation until the driver key names an endpoint, the
    // driver's side from then on. It switches once and never back; both sides live as long as the
    // library, so a call that took the simulation just before the switch finishes on it, and the
    // connections made to simulated devices stay as they are.
    class SideSwitch final : public IDeviceSide
    {
    public:
        explicit SideSwitch(IDeviceSide& first) : current(&first) {}
        void SwitchTo(IDeviceSide& side) { current.store(&side, std::memory_order_release); }

        int32_t ListDevices(bool remote, std::vector<Value>& ids) override
        {
            return Current().ListDevices(remote, ids);
        }
        std::shared_ptr<IDevice> FindDevice(const Value& id) override
        {
            return Current().FindDevice(id);
        }
        int32_t RemoteScanResult() override { return Current().RemoteScanResult(); }
        bool IsReachable() override { return Current().IsReachable(); }

    private:
        IDeviceSide& Current() const { return *current.load(std::memory_order_acquire); }

        std::atomic<IDeviceSide*> current;
    };
    struct EndpointWatch;

    // While the library serves the simulation, looks whether the driver key names an endpoint by
    // now and switches to the driver's side if so. The driver-interface process writes its keys
    // when it starts serving, and writes them back after another process set a broken registry
    // file aside: either may come after this library loaded.
    void LookForDriverSide();

    SimulatedDeviceSide simulation;
    // The driver's side once the driver key names its endpoint; set once, under endpointLock.
    std::shared_ptr<DriverDeviceSide> driverSide;
    SideSwitch devices;
    std::atomic<bool> onDriverSide{false};
    std::mutex endpointLock;
    std::unique_ptr<EndpointWatch> endpointWatch;  // guarded by endpointLock
    CallbackThread callbacks;
    CallHold reads;
    CallHold writes;
    std::mutex lock;
    std::vector<std::shared_ptr<Connection>> connections;  // guarded by lock
    uint64_t nextSerial = 1;                               // guarded by lock
    std::atomic<bool> connectFails{false};
    std::array<std::atomic<uint64_t>, static_cast<size_t>(UlvaneTest::Export::Count)> calls{};
    std::unique_ptr<TestControl> control;

    friend class TestControl;
};

}  // namespace Ulvane
