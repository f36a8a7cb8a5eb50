#pragma once
// LRootModuleEngine: the device parameter engine as the panels see it. It owns the channel to the
// device, the parameter cache and the root module; finds the devices and connects the first;
// keeps a connection state; scans for remote devices when asked; and turns every value that
// changes into a notification of the "application" center. The panels read and write values
// through it, or ask for a change with "NID_PARAM_MODULE_CHANGE_REQ".
//
// Threads: the UI thread (start-up, the panels' calls, the change-request handler at idle time),
// the engine thread (a RetriggerableThreader running Run in 1500 ms cycles only while there is
// something to watch) and the receive thread (through the root into PublishValues).
//
// Nothing the UI thread calls waits on the driver-interface process: the library calls that may
// wait for it (lists, device information, connects) run on the engine thread, and the UI thread's
// reads (the connection state, the device list and whether it could be read) answer what the
// engine holds.
//
// Locks: the engine lock guards the current device id, the connection state's changes and the
// connect-requested flag; it comes before the channel's locks and is never held together with the
// root's store lock (PublishValues runs under the store lock and takes no engine lock; the root is
// called without the engine lock except for Connect, which takes no root lock). No library call
// that may wait for the process is made under it but Connect's. The list lock guards the device
// list alone and is held for no call. Notifications are posted with no engine lock held.
//
// Lifetime: the application holds the engine. A running engine pass holds it as a back
// reference, so that releasing the last plain reference stops the pass (DropBackReferences).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "DeviceCommunicationInterface.h"
#include "Notification/NotificationCenter.h"
#include "Notification/NotificationClient.h"
#include "Notification/NotificationHandler.h"
#include "ObjectBase/Holder.h"
#include "ObjectBase/Mutex.h"
#include "ObjectBase/Pair.h"
#include "ObjectBase/Wrapper.h"
#include "ParamCache.h"
#include "RootModule.h"
#include "System/RetriggerableThreader.h"
#include "System/ThreadWorker.h"

class LRootModuleEngine : public Orv::LNotificationClient, public Orv::LThreadWorker
{
public:
    enum DeviceConnectionState : int32_t
    {
        kDisconnected = 0,
        kConnecting = 1,  // a failed connect waits to be retried by the engine thread
        kConnected = 3,
    };

    // The parameters of the engine's notifications.
    using ValueChange =
        Orv::LPair<Orv::ParamDescriptor, Orv::Variant, &Orv::ParamDescriptorToString>;
    using ValueList = Orv::LWrapper<Orv::ParamValues>;
    using StateHolder = Orv::LHolder<DeviceConnectionState>;
    using DeviceCountHolder = Orv::LHolder<unsigned int>;

    static constexpr uint32_t kCycleMilliseconds = 1500;
    // Waiting polls of the device list between two one-shot scans.
    static constexpr uint32_t kPollsPerScan = 8;
    static constexpr uint32_t kStopPolls = 10000;

    // Throws a runtime error when the engine thread cannot be created.
    static Orv::RCPtr<LRootModuleEngine> Create();
    ~LRootModuleEngine() override;

    // Binds the change request at the "application" center (a refusal throws a failed result),
    // makes channel, cache and root, publishes the 11 starting values in one notification and has
    // the engine thread find the devices and connect the first (the library may wait for its
    // process). 0, or E_FAIL when the handler cannot be made.
    Orv::ORVRESULT Initialize(int32_t firstId);
    // Connects a device (the previous one is disconnected). A failed connect with retry to a
    // present device leaves the state connecting, and the engine thread retries it.
    Orv::ORVRESULT ConnectDevice(const Orv::Variant& deviceId, bool retry);
    Orv::ORVRESULT DisconnectDevice();
    // Switches the background scan; the first switch on has the engine thread poll the library
    // once (at once when no library is loaded), and a failure of that poll turns the scan off and
    // is the answer of every later switch on.
    Orv::ORVRESULT EnableRemoteDeviceScan(bool on);
    // The device list the engine holds, and whether its last look at the library could read one
    // (negative when not: out is then left as it was). Never asks the library.
    Orv::ORVRESULT GetRemoteDeviceList(Orv::Array<Orv::Variant>& out);
    // Only while connected (E_FAIL otherwise); a failed write re-evaluates the state.
    Orv::ORVRESULT SetParamValue(const Orv::ParamDescriptor& descriptor, const Orv::Variant& value);
    Orv::ORVRESULT GetParamValue(const Orv::ParamDescriptor& descriptor, Orv::Variant& value);
    int32_t GetRootFirstParamID() const;
    Orv::ORVRESULT PostNamedNotification(const Orv::RCPtr<Orv::LNotificationCenter>& center,
                                         const char16_t* idText,
                                         const Orv::RCPtr<Orv::LRefCountedObject>& parameter);
    // Three or more values: one notification carrying them all; fewer: one per value. Any thread.
    void PublishValues(const Orv::Array<Orv::ParamValue>& values);

    DeviceConnectionState GetConnectionState() const;
    bool IsEngineThreadRunning() const { return threader && threader->IsRunning(); }

    // LNotificationReceiver
    int OnNotification(const Orv::RCPtr<Orv::LNotificationDistributor>& sender,
                       const Orv::RCPtr<Orv::LNotification>& notification) override;
    Orv::ORVRESULT Unregister(const Orv::RCPtr<Orv::LNotificationDistributor>& source,
                              const char16_t* idText) override;
    // LThreadWorker: one pass of the engine thread.
    int Run(Orv::RCPtr<Orv::LRefCountedObject>& parameters) override;
    // Stops the engine thread, then unregisters everywhere.
    Orv::ORVRESULT DropBackReferences() override;

private:
    LRootModuleEngine();

    static void PublishFromRoot(void* context, const Orv::Array<Orv::ParamValue>& values);
    int OnChangeRequest(const Orv::RCPtr<Orv::LNotificationDistributor>& sender,
                        const Orv::RCPtr<Orv::LNotification>& notification);
    // Asks the library, which may wait for its process: never under the engine lock.
    bool IsDevicePresent(const Orv::Variant& deviceId) const;
    Orv::Variant CopyCurrentDeviceId() const;
    // The result of a look at the device list; a failure after a success while the scan runs is
    // said to the panels as -2 without a value, unless the library's own word is waiting for it.
    void NoteListResult(Orv::ORVRESULT result);
    // The library's -2 without a value waits for the engine thread's next look at the device list,
    // so that the panel that checks the list on it finds that look's result: true when it was held
    // back. Any thread; takes no lock.
    bool HoldBackCommunicationUnknown(const Orv::Array<Orv::ParamValue>& values);
    // The engine thread: the held-back word, after a fresh look at the list.
    void ReleaseCommunicationUnknown(bool lookFirst);
    // Computes the state afresh and posts a change; a state that leaves 3 also publishes -2 =
    // false. Takes the engine lock itself.
    void UpdateConnectionState();
    // The same, only when the current device is no longer present.
    void UpdateConnectionStateIfDeviceGone();
    void PublishCommunicationLost();
    // -2 with that value (true, false, or none when the library cannot answer).
    void PublishCommunicationState(const Orv::Variant& state);
    // Posts as PublishValues does, holding nothing back.
    void PostValues(const Orv::Array<Orv::ParamValue>& values);
    void PostConnectionState(DeviceConnectionState state);
    void PostDeviceCount(unsigned int count);
    Orv::ORVRESULT StartEngineThread();
    void StopEngineThreadIfIdle();
    bool StopAndWait();
    // One cycle's scan step; rescan and counter are the pass's.
    void ScanCycle(uint32_t& counter, bool& rescan);
    // The engine thread's part of the start-up and of the first switch on of the scan.
    void FindAndConnect();
    void RunFirstScan();

    Orv::RCPtr<Orv::LNotificationHandler<LRootModuleEngine>> handler;
    Orv::RCPtr<Orv::LNotificationCenter> center;
    std::atomic<bool> initialised{false};
    bool libraryFailed = false;
    std::atomic<bool> stop{true};
    std::atomic<bool> busy{false};
    std::atomic<bool> scanEnabled{false};
    bool firstScanDone = false;  // UI thread
    std::atomic<Orv::ORVRESULT> firstScanResult{S_OK};
    std::atomic<bool> startUpPending{false};    // for the engine thread: find and connect
    std::atomic<bool> firstScanPending{false};  // for the engine thread: the first poll
    std::atomic<bool> firstScanTold{false};     // the switch on told -2 true itself
    // -2 without a value was posted, and no look at the list has succeeded since.
    std::atomic<bool> unknownSaid{false};
    // Whether the word is held or said is decided under it; taken after the root's store lock,
    // and nothing is called under it.
    std::mutex unknownLock;
    // Guarded by the engine lock.
    bool connectRequested = false;
    // Changed under the engine lock; read without it.
    std::atomic<DeviceConnectionState> connectionState{kDisconnected};
    Orv::Variant currentDeviceId;
    Orv::Array<Orv::Variant> deviceList;  // guarded by the list lock
    // The last look at the device list: 0, or why it could not be read.
    std::atomic<Orv::ORVRESULT> listResult{S_OK};
    // The library said -2 without a value and the engine thread has not looked at the list since.
    std::atomic<bool> unknownHeld{false};

    Orv::RCPtr<LDeviceCommunicationInterface> communication;
    Orv::RCPtr<LParamCache> cache;
    Orv::RCPtr<LRootModule> root;
    std::unique_ptr<Orv::RetriggerableThreader> threader;
    mutable Orv::Mutex lock;
    mutable Orv::Mutex listLock;
};
