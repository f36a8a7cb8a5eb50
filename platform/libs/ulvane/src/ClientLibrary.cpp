#include "ClientLibrary.h"

#include <Registry/MachineRegistry.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TestControl.h"
#include "UlvaneWire/ParamItems.h"
#include "ValueMakers.h"

namespace Ulvane {

namespace {

// The communication state (-2) as the library reports it: true once the device side answers for
// the device, no value while it cannot be reached.
Value CommunicationStateList(bool reachable)
{
    Value state;
    if (reachable) {
        state.SetBool(true);
    }
    ParamDescriptor descriptor;
    descriptor.id = UlvaneParams::kCommunicationState;
    return ListValue({MakeValueItem(descriptor, state)});
}

// The driver key as the installation leaves it, in the view of the 32-bit program that loads the
// library, and the value that names where the driver-interface process listens.
constexpr char16_t kDriverKey[] =
    u"Software\\Tervolt\\Audio\\Drivers\\{6242F6B0-04E7-497F-AE8D-287E12D19420}";
constexpr char16_t kEndpointValue[] = u"DeviceInterfaceEndpoint";

// The endpoint the driver key names; empty when it names none. The library reads the machine's
// registry file itself, as it stands at the look; path is the file the look read (empty when the
// registry is in memory only).
std::string EndpointFromRegistry(std::filesystem::path& path)
{
    namespace Registry = Platform::Registry;
    Registry::MachineRegistry registry;
    const std::string opened = registry.OpenFromEnvironment();
    path = registry.FilePath();
    if (!opened.empty()) {
        return {};
    }
    Registry::Value value;
    if (registry.GetValue(Registry::Hive::LocalMachine, kDriverKey, kEndpointValue,
                          Registry::View::Wow32, &value) != Registry::Result::Ok ||
        value.type != Registry::kRegSz || value.data.size() % 2 != 0) {
        return {};
    }
    std::u16string text;
    for (size_t i = 0; i < value.data.size(); i += 2) {
        const auto c = static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return Registry::Utf16ToUtf8(text);
}

// A file as stat tells it; a missing one is all zero.
struct FileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    constexpr int64_t kNs = 1'000'000'000;
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * kNs + info.st_mtim.tv_nsec,
            static_cast<int64_t>(info.st_ctim.tv_sec) * kNs + info.st_ctim.tv_nsec};
}

}  // namespace

// The endpoint looked up again while the library has none. A look reads the whole registry file,
// which may be tens of megabytes, so it is taken only when the file or the lock file beside it
// changed since the last look: every write replaces the file and counts itself in the lock file,
// and a file set aside leaves its place. A scan that finds neither changed costs two stats.
struct ClientLibrary::EndpointWatch
{
    std::string Look()
    {
        if (looked && file.empty()) {
            return {};  // memory only: nothing another process writes reaches it
        }
        // Stamped before the read: a write while the file is read shows at the next look.
        const FileStamp nowFile = StampOf(file);
        const FileStamp nowLock = StampOf(LockFile());
        if (looked && stamped && nowFile == fileStamp && nowLock == lockStamp) {
            return {};
        }
        std::filesystem::path read;
        std::string endpoint = EndpointFromRegistry(read);
        stamped = read == file;  // when the guess of the path was wrong, the next look reads
        looked = true;
        file = std::move(read);
        fileStamp = nowFile;
        lockStamp = nowLock;
        return endpoint;
    }

    std::filesystem::path LockFile() const
    {
        return file.empty() ? file : std::filesystem::path(file.string() + ".lock");
    }

    bool looked = false;
    bool stamped = false;
    // The file the registry of this process's environment is kept in; a look that finds the
    // store names another takes that one.
    std::filesystem::path file = [] {
        const char* root = std::getenv("QUORVEL_ROOT");
        return root != nullptr && *root != 0 ? std::filesystem::path(root) / "Registry.reg"
                                             : std::filesystem::path();
    }();
    FileStamp fileStamp;
    FileStamp lockStamp;
};

struct ClientLibrary::Connection final : IValueSink
{
    Connection(uint64_t serial, const Value& deviceId, std::shared_ptr<IDevice> device,
               UlvaneReceiveCallbackFn callback, void* context, CallbackThread& callbacks)
        : serial(serial),
          deviceId(deviceId),
          device(std::move(device)),
          callback(callback),
          context(context),
          callbacks(callbacks)
    {
    }

    void OnDeviceValues(const Value& values) override
    {
        callbacks.Post(serial, callback, context, values);
    }

    const uint64_t serial;
    const Value deviceId;
    const std::shared_ptr<IDevice> device;
    const UlvaneReceiveCallbackFn callback;
    void* const context;
    CallbackThread& callbacks;
};

ClientLibrary& ClientLibrary::Instance()
{
    static ClientLibrary library;
    return library;
}

ClientLibrary::ClientLibrary()
    : devices(simulation),
      endpointWatch(std::make_unique<EndpointWatch>()),
      control(std::make_unique<TestControl>(*this))
{
    LookForDriverSide();
}

void ClientLibrary::LookForDriverSide()
{
    // A caller that finds another looking goes on with the side there is: a look may read a large
    // file, and the UI thread is not to wait for the engine's.
    const std::unique_lock<std::mutex> guard(endpointLock, std::try_to_lock);
    if (!guard.owns_lock() || onDriverSide.load(std::memory_order_acquire)) {
        return;
    }
    const std::string endpoint = endpointWatch->Look();
    if (endpoint.empty()) {
        return;
    }
    driverSide = DriverDeviceSide::Make(endpoint);
    devices.SwitchTo(*driverSide);
    onDriverSide.store(true, std::memory_order_release);
}

ClientLibrary::~ClientLibrary()
{
    ReleaseAll();
}

void ClientLibrary::Count(UlvaneTest::Export which)
{
    calls[static_cast<size_t>(which)].fetch_add(1, std::memory_order_relaxed);
}

uint64_t ClientLibrary::GetCallCount(UlvaneTest::Export which) const
{
    return calls[static_cast<size_t>(which)].load(std::memory_order_relaxed);
}

void ClientLibrary::ResetCounts()
{
    for (auto& count : calls) {
        count.store(0, std::memory_order_relaxed);
    }
}

UlvaneTest::IUlvaneControl& ClientLibrary::Control()
{
    return *control;
}

int32_t ClientLibrary::GetOpenConnectionCount()
{
    const std::lock_guard<std::mutex> guard(lock);
    return static_cast<int32_t>(connections.size());
}

int32_t ClientLibrary::FindDevices(const _GUID* filter, uint32_t filterCount, Value* ids,
                                   bool remote, bool oneShotScan)
{
    if (ids == nullptr || (filter == nullptr && filterCount != 0)) {
        return kUlvaneBadArgument;
    }
    if (!onDriverSide.load(std::memory_order_acquire)) {
        LookForDriverSide();
    }
    std::vector<Value> found;
    const int32_t result = devices.ListDevices(remote, found);
    if (result < 0) {
        return result;
    }
    ids->SetList(found);
    return remote && oneShotScan ? devices.RemoteScanResult() : kUlvaneOk;
}

std::shared_ptr<ClientLibrary::Connection> ClientLibrary::FindConnection(const Value* id)
{
    if (id == nullptr) {
        return nullptr;
    }
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [id](const auto& c) { return c->deviceId == *id; });
    return found != connections.end() ? *found : nullptr;
}

int32_t ClientLibrary::ConnectDevice(const Value* id, UlvaneReceiveCallbackFn callback,
                                     void* context)
{
    if (id == nullptr || callback == nullptr) {
        return kUlvaneBadArgument;
    }
    if (connectFails) {
        return kUlvaneConnectFailed;
    }
    std::shared_ptr<IDevice> device = devices.FindDevice(*id);
    if (device == nullptr) {
        return kUlvaneNoSuchDevice;
    }
    // Connecting again replaces the earlier connection and its callback.
    if (const std::shared_ptr<Connection> earlier = FindConnection(id)) {
        Close(earlier);
    }
    uint64_t serial = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        serial = nextSerial++;
    }
    auto connection =
        std::make_shared<Connection>(serial, *id, device, callback, context, callbacks);
    callbacks.Open(serial);
    const int32_t attached = device->Attach(connection.get());
    if (attached < 0) {
        callbacks.Close(serial);
        return attached;
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        connections.push_back(connection);
    }
    // The connection's first word is whether the device can be reached at all.
    connection->OnDeviceValues(CommunicationStateList(devices.IsReachable()));
    return kUlvaneOk;
}

void ClientLibrary::ReportCommunicationState()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard<std::mutex> guard(lock);
        open = connections;
    }
    const Value state = CommunicationStateList(devices.IsReachable());
    for (const std::shared_ptr<Connection>& connection : open) {
        // An unplugged device's connection stays open but hears nothing more.
        if (connection->device->IsPresent()) {
            connection->OnDeviceValues(state);
        }
    }
}

int32_t ClientLibrary::ListedDescriptors(IDevice& device, const Value& list, bool listIsRanges,
                                         std::vector<ParamDescriptor>& descriptors)
{
    std::vector<Value> items;
    if (!list.ReadList(items) || items.empty()) {
        return kUlvaneBadList;
    }
    const std::vector<int32_t> ids =
        listIsRanges ? device.GetParameterIds() : std::vector<int32_t>();
    for (const Value& item : items) {
        if (!listIsRanges) {
            if (!ReadDescriptorItem(item, descriptors.emplace_back())) {
                return kUlvaneBadList;
            }
            continue;
        }
        int32_t first = 0;
        int32_t length = 0;
        if (!ReadRangeItem(item, first, length) || length < 0) {
            return kUlvaneBadList;
        }
        for (const int32_t id : ids) {
            if (id >= first && int64_t{id} < int64_t{first} + length) {
                descriptors.emplace_back().id = id;
            }
        }
    }
    return kUlvaneOk;
}

int32_t ClientLibrary::ReadListed(const Value* id, const Value* list, bool listIsRanges,
                                  std::shared_ptr<Connection>& connection, Value& values)
{
    connection = FindConnection(id);
    if (connection == nullptr) {
        return kUlvaneNotConnected;
    }
    if (list == nullptr) {
        return kUlvaneBadArgument;
    }
    std::vector<ParamDescriptor> descriptors;
    const int32_t listed = ListedDescriptors(*connection->device, *list, listIsRanges, descriptors);
    if (listed < 0) {
        return listed;
    }
    std::vector<Value> items;
    for (const ParamDescriptor& descriptor : descriptors) {
        Value read;
        const int32_t result = connection->device->ReadValue(descriptor, read);
        if (result < 0) {
            return result;
        }
        items.push_back(MakeValueItem(descriptor, read));
    }
    values.SetList(items);
    return kUlvaneOk;
}

int32_t ClientLibrary::RequestValues(const Value* id, const Value* list, bool listIsRanges)
{
    std::shared_ptr<Connection> connection;
    Value values;
    const int32_t result = ReadListed(id, list, listIsRanges, connection, values);
    if (result < 0) {
        return result;
    }
    if (values.GetSize() != 0) {  // an empty list has no bytes
        callbacks.Post(connection->serial, connection->callback, connection->context, values);
    }
    return kUlvaneOk;
}

int32_t ClientLibrary::GetValues(const Value* id, const Value* list, bool listIsRanges,
                                 Value* values)
{
    if (values == nullptr) {
        return kUlvaneBadArgument;
    }
    std::shared_ptr<Connection> connection;
    Value read;
    const int32_t result = ReadListed(id, list, listIsRanges, connection, read);
    if (result >= 0) {
        *values = read;
    }
    return result;
}

int32_t ClientLibrary::GetParamValue(const Value* id, const ParamDescriptor* descriptor,
                                     Value* value)
{
    const std::shared_ptr<Connection> connection = FindConnection(id);
    if (connection == nullptr) {
        return kUlvaneNotConnected;
    }
    if (descriptor == nullptr || value == nullptr) {
        return kUlvaneBadArgument;
    }
    const int32_t result = connection->device->ReadValue(*descriptor, *value);
    reads.Pass();
    return result;
}

int32_t ClientLibrary::SetParamValue(const Value* id, const ParamDescriptor* descriptor,
                                     const Value* value)
{
    const std::shared_ptr<Connection> connection = FindConnection(id);
    if (connection == nullptr) {
        return kUlvaneNotConnected;
    }
    if (descriptor == nullptr || value == nullptr) {
        return kUlvaneBadArgument;
    }
    writes.Pass();
    // The caller is the panel's UI thread: the device's answer comes through the callback.
    return connection->device->SendValue(*descriptor, *value);
}

int32_t ClientLibrary::SetParamValues(const Value* id, const Value* values)
{
    const std::shared_ptr<Connection> connection = FindConnection(id);
    if (connection == nullptr) {
        return kUlvaneNotConnected;
    }
    if (values == nullptr) {
        return kUlvaneBadArgument;
    }
    std::vector<Value> listed;
    if (!values->ReadList(listed) || listed.empty()) {
        return kUlvaneBadList;
    }
    std::vector<std::pair<ParamDescriptor, Value>> items(listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
        if (!ReadValueItem(listed[i], items[i].first, items[i].second)) {
            return kUlvaneBadList;
        }
    }
    for (const auto& [descriptor, value] : items) {
        const int32_t result = connection->device->WriteValue(descriptor, value);
        if (result < 0) {
            return result;
        }
    }
    return kUlvaneOk;
}

void ClientLibrary::Close(const std::shared_ptr<Connection>& connection)
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        connections.erase(std::remove(connections.begin(), connections.end(), connection),
                          connections.end());
    }
    connection->device->Detach(connection.get());
    callbacks.Close(connection->serial);
}

int32_t ClientLibrary::DisconnectDevice(const Value* id)
{
    const std::shared_ptr<Connection> connection = FindConnection(id);
    if (connection == nullptr) {
        return kUlvaneNotConnected;
    }
    Close(connection);
    return kUlvaneOk;
}

int32_t ClientLibrary::IsDeviceConnected(const Value* id)
{
    const std::shared_ptr<Connection> connection = FindConnection(id);
    return connection != nullptr && connection->device->IsPresent() ? 0 : 1;
}

int32_t ClientLibrary::GetDeviceInfo(const Value* id, uint8_t* record)
{
    if (id == nullptr || record == nullptr) {
        return kUlvaneBadArgument;
    }
    const std::shared_ptr<IDevice> device = devices.FindDevice(*id);
    if (device == nullptr) {
        return kUlvaneNoSuchDevice;
    }
    return device->ReadInfo(record);
}

void ClientLibrary::ReleaseAll()
{
    std::vector<std::shared_ptr<Connection>> open;
    {
        const std::lock_guard<std::mutex> guard(lock);
        open = connections;
    }
    for (const auto& connection : open) {
        Close(connection);
    }
    callbacks.Stop();
}

}  // namespace Ulvane
