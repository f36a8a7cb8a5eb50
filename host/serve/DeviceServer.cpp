#include "DeviceServer.h"

#include <fcntl.h>
#include <ksmedia.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <syncstream>

#include "ControlFilterParameters.h"
#include "ControlRequester.h"
#include "HostMachine.h"
#include "Ulvane.h"
#include "UlvaneWire/ParamItems.h"
#include "UlvaneWire/WireSocket.h"

namespace Host {

namespace Wire = Ulvane::Wire;
using Ulvane::Value;

namespace {

// How often the clients' events are looked at when no message comes.
constexpr int kLookMs = 10;
constexpr size_t kReceiveBytes = 16 * 1024;
// What a client may leave unread before it counts as not taking what it is sent.
constexpr size_t kMostUnsent = 1024 * 1024;
Value Int32Value(int32_t number)
{
    Value value;
    value.SetInt32(number);
    return value;
}

}  // namespace

struct DeviceServer::Client
{
    int fd = -1;
    Clock::time_point connected;
    Clock::time_point heard;  // its bytes last came
    bool requested = false;   // has sent a whole request
    Wire::MessageReader reader{Wire::Side::Process};
    // Its turn's share was used up: whole requests may wait in the reader, and nothing more is
    // read from it until they are handled.
    bool backlog = false;
    bool holdingPart = false;
    Clock::time_point partSince;
    // The ids written since its values were last read back, and the answers held behind them.
    std::vector<int32_t> readBack;
    std::vector<uint8_t> held;
    std::vector<uint8_t> unsent;
    Clock::time_point unsentSince;
    std::unique_ptr<ControlRequester> control;
    std::unique_ptr<ControlFilterParameters> parameters;
    HANDLE event = nullptr;
    void* eventCookie = nullptr;
    bool left = false;               // ended its stream between messages: it went, it broke nothing
    std::map<int32_t, Value> shown;  // the values last sent
};

DeviceServer::DeviceServer(Platform::Ks::Device& device)
    : device_(device),
      controlLink_(device.FindInterface(KSCATEGORY_TOPOLOGY,
                                        Platform::Ks::GuidText(kControlFilterReference)))
{
}

DeviceServer::~DeviceServer()
{
    if (listen_ >= 0) {
        close(listen_);
        unlink(path_.c_str());
    }
    for (const int fd : wake_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool DeviceServer::Listen(const std::string& path, std::string* error)
{
    if (controlLink_.empty()) {
        *error = "the driver offers no control filter";
        return false;
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "no pipe for the server's wake-up";
        return false;
    }
    listen_ = Wire::ListenStream(path, error);
    if (listen_ < 0) {
        return false;
    }
    path_ = path;
    return true;
}

void DeviceServer::Stop()
{
    stopping_ = true;
    if (wake_[1] >= 0) {
        const char one = 1;
        [[maybe_unused]] const ssize_t ignored = write(wake_[1], &one, 1);
    }
}

bool DeviceServer::Accept(Clock::time_point now)
{
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    if (clients_.size() >= kMostClients && !MakeRoom(now)) {
        ++refused_;
        log_.Add(ClientEnd::Full, now);
        close(fd);
        return true;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->connected = now;
    client->heard = now;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    auto handle = Platform::Ks::FilterHandle::Open(process_, device_, controlLink_, &status);
    if (handle == nullptr) {
        close(fd);  // the device went: nothing to serve
        return true;
    }
    client->control = std::make_unique<ControlRequester>(process_, std::move(handle));
    client->parameters = std::make_unique<ControlFilterParameters>(*client->control);
    client->event = process_.CreateEvent(false, false);
    NTSTATUS enabled = STATUS_UNSUCCESSFUL;
    if (client->event != nullptr) {
        enabled = client->control->Handle().EnableEvent(kPropSetControlGeneral, 0, client->event,
                                                        &client->eventCookie);
    }
    if (enabled != STATUS_SUCCESS) {
        // Served without its event, the client would show the values it was first sent as
        // current for ever: closed now, it reports the driver interface as absent instead.
        client->eventCookie = nullptr;
        if (!toldNoEvent_ && notes_ != nullptr) {
            std::osyncstream(*notes_)
                << program_ << ": the driver's general event could not be "
                << (client->event == nullptr ? "created"
                                             : "enabled (status " + StatusText(enabled) + ")")
                << ": a client that would never hear of a change is refused\n"
                << std::flush;
        }
        toldNoEvent_ = true;
        clients_.push_back(std::move(client));
        Drop(clients_.size() - 1, End::NoEvent);
        return true;
    }
    clients_.push_back(std::move(client));
    clientCount_ = clients_.size();
    // The client starts with every value, so that nothing it is later asked for on its UI
    // thread (the latencies) needs a round trip.
    if (!PushChanges(*clients_.back(), {})) {
        Drop(clients_.size() - 1, End::Broke);
    }
    return true;
}

bool DeviceServer::MakeRoom(Clock::time_point now)
{
    const size_t none = clients_.size();
    size_t oldest = none;
    size_t quietest = none;
    for (size_t i = 0; i < clients_.size(); ++i) {
        const Client& client = *clients_[i];
        if (!client.requested) {
            if (oldest == none || client.connected < clients_[oldest]->connected) {
                oldest = i;
            }
        } else if (!client.backlog && now - client.heard >= kQuietBeforeMakingRoom &&
                   (quietest == none || client.heard < clients_[quietest]->heard)) {
            // A client with requests still waiting is not quiet: the server is behind, not it.
            quietest = i;
        }
    }
    if (oldest != none) {
        Drop(oldest, End::MadeRoom);
        return true;
    }
    if (quietest != none) {
        Drop(quietest, End::Quiet);
        return true;
    }
    return false;
}

void DeviceServer::Drop(size_t index, End end)
{
    std::unique_ptr<Client> client = std::move(clients_[index]);
    clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(index));
    clientCount_ = clients_.size();
    const auto now = now_();
    switch (end) {
        case End::Left:
            ++closed_;
            break;
        case End::Stopped:
            break;
        case End::Broke:
            ++dropped_;
            log_.Add(ClientEnd::Broke, now);
            break;
        case End::Silent:
            ++silent_;
            log_.Add(ClientEnd::Silent, now);
            break;
        case End::MadeRoom:
            ++silent_;
            log_.Add(ClientEnd::MadeRoom, now);
            break;
        case End::Quiet:
            ++quiet_;
            log_.Add(ClientEnd::Quiet, now);
            break;
        case End::NoEvent:
            ++refused_;
            log_.Add(ClientEnd::NoEvent, now);
            break;
    }
    if (client->eventCookie != nullptr) {
        client->control->Handle().DisableEvent(client->eventCookie);
    }
    if (client->control != nullptr) {
        client->control->Close();
    }
    if (client->event != nullptr) {
        process_.CloseHandle(client->event);
    }
    close(client->fd);
}

bool DeviceServer::Send(Client& client, const std::vector<uint8_t>& frame)
{
    if (frame.empty()) {
        return false;
    }
    if (client.unsent.empty()) {
        client.unsentSince = now_();
    }
    client.unsent.insert(client.unsent.end(), frame.begin(), frame.end());
    return client.unsent.size() <= kMostUnsent && Flush(client);
}

bool DeviceServer::Flush(Client& client)
{
    while (!client.unsent.empty()) {
        const ssize_t n = send(client.fd, client.unsent.data(), client.unsent.size(),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            client.unsent.erase(client.unsent.begin(), client.unsent.begin() + n);
            client.unsentSince = now_();
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool DeviceServer::PushChanges(Client& client, const std::vector<int32_t>& always)
{
    std::vector<Value> items;
    for (const auto& [id, value] : client.parameters->ReadAll()) {
        const auto shown = client.shown.find(id);
        if (std::find(always.begin(), always.end(), id) != always.end() ||
            shown == client.shown.end() || !(shown->second == value)) {
            Ulvane::ParamDescriptor descriptor;
            descriptor.id = id;
            items.push_back(Ulvane::MakeValueItem(descriptor, value));
            client.shown[id] = value;
        }
    }
    if (items.empty()) {
        return true;
    }
    Value list;
    list.SetList(items);
    return Send(client, Wire::Encode(Wire::Kind::Push, 0, {list}));
}

bool DeviceServer::Handle(Client& client, const Wire::Message& message)
{
    ControlFilterParameters& parameters = *client.parameters;
    std::vector<Value> answer;
    switch (message.kind) {
        case Wire::Kind::Devices: {
            answer.push_back(Int32Value(kUlvaneOk));
            const Value id = parameters.DeviceId();
            if (!id.IsEmpty()) {
                answer.push_back(id);
            }
            break;
        }
        case Wire::Kind::Read: {
            Value value;
            answer.push_back(Int32Value(parameters.Read(message.arguments[0].GetInt32(), value)));
            answer.push_back(value);
            break;
        }
        case Wire::Kind::Write: {
            const int32_t id = message.arguments[1].GetInt32();
            const int32_t result = parameters.Write(id, message.arguments[0]);
            // The value the driver kept goes out before the answer, whatever the answer is: the
            // answer waits for the turn's read-back.
            if (result != kUlvaneUnknownParameter &&
                std::find(client.readBack.begin(), client.readBack.end(), id) ==
                    client.readBack.end()) {
                client.readBack.push_back(id);
            }
            answer.push_back(Int32Value(result));
            break;
        }
        case Wire::Kind::Info: {
            std::array<uint8_t, kUlvaneDeviceInfoSize> record{};
            const int32_t result = parameters.ReadInfo(record);
            answer.push_back(Int32Value(result));
            if (result >= 0) {
                answer.emplace_back().SetBlob(record.data(), kUlvaneDeviceInfoSize);
            }
            break;
        }
        case Wire::Kind::Ids:
            answer.push_back(Int32Value(kUlvaneOk));
            for (const int32_t id : ControlFilterParameters::Ids()) {
                answer.push_back(Int32Value(id));
            }
            break;
        default:
            return false;  // the reader lets no other kind through
    }
    ++answered_;
    return Answer(client, Wire::Encode(Wire::Kind::Answer, message.serial, answer));
}

bool DeviceServer::Answer(Client& client, const std::vector<uint8_t>& frame)
{
    if (client.readBack.empty()) {
        return Send(client, frame);
    }
    if (frame.empty() || client.held.size() + frame.size() > kMostUnsent) {
        return false;
    }
    client.held.insert(client.held.end(), frame.begin(), frame.end());
    return true;
}

bool DeviceServer::PayReadBack(Client& client)
{
    if (client.readBack.empty()) {
        return true;
    }
    const bool pushed = PushChanges(client, client.readBack);
    client.readBack.clear();
    std::vector<uint8_t> held;
    held.swap(client.held);
    return pushed && (held.empty() || Send(client, held));
}

bool DeviceServer::Receive(Client& client, Clock::time_point now)
{
    uint8_t buffer[kReceiveBytes];
    const ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (n == 0) {
        client.left = !client.reader.HoldsPart() && client.reader.GetFault() == Wire::Fault::None;
        return false;
    }
    client.heard = now;
    return client.reader.Feed(buffer, static_cast<size_t>(n));
}

bool DeviceServer::Serve(Client& client)
{
    size_t handled = 0;
    Wire::Message message;
    while (handled < kMostRequestsPerTurn && client.reader.Next(message)) {
        // A read after a write answers the value the write left: the read-back the write's
        // answer waits for goes first, so the client never hears an older value after a newer.
        if (message.kind == Wire::Kind::Read && !PayReadBack(client)) {
            return false;
        }
        if (!Handle(client, message)) {
            return false;
        }
        ++handled;
        client.requested = true;
        // The limit is on one message: the next one's part, if any, is timed from now.
        client.holdingPart = false;
    }
    client.backlog = handled == kMostRequestsPerTurn;
    return client.reader.GetFault() == Wire::Fault::None;
}

void DeviceServer::Run()
{
    while (!stopping_) {
        std::vector<pollfd> waiting = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
        bool backlog = false;
        for (const auto& client : clients_) {
            // One with requests waiting from its last turn is not read until they are handled.
            short events = client->backlog ? 0 : POLLIN;
            if (!client->unsent.empty()) {
                events |= POLLOUT;
            }
            backlog = backlog || client->backlog;
            waiting.push_back({client->fd, events, 0});
        }
        if (poll(waiting.data(), waiting.size(), backlog ? 0 : kLookMs) < 0 && errno != EINTR) {
            break;
        }
        if (waiting[0].revents != 0) {
            char drained[16];
            while (read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        const auto now = now_();
        // From the last client back, so that a drop leaves the indexes before it as they were.
        for (size_t i = clients_.size(); i-- > 0;) {
            Client& client = *clients_[i];
            const short revents = waiting[2 + i].revents;
            bool keep = true;
            if (!client.backlog && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                keep = Receive(client, now);
            }
            keep = keep && Serve(client);
            if (keep && (revents & POLLOUT) != 0) {
                keep = Flush(client);
            }
            if (keep && client.reader.HoldsPart()) {
                if (!client.holdingPart) {
                    client.holdingPart = true;
                    client.partSince = now;
                }
                keep = now - client.partSince <= Wire::kAnswerWithin;
            } else {
                client.holdingPart = false;
            }
            if (keep && !client.unsent.empty()) {
                keep = now - client.unsentSince <= Wire::kAnswerWithin;
            }
            // One read of every value per turn: the read-back of the turn's writes, which also
            // carries what the driver's event tells of, or the event's changes alone.
            const bool changed =
                keep && client.event != nullptr && process_.ConsumeEvent(client.event);
            if (keep && !client.readBack.empty()) {
                keep = PayReadBack(client);
            } else if (changed) {
                keep = PushChanges(client, {});
            }
            if (!keep) {
                Drop(i, client.left ? End::Left : End::Broke);
            } else if (!client.requested && !client.holdingPart &&
                       now - client.connected > kFirstRequestWithin) {
                // A client partway into its first message is judged by the limit on a message
                // left unfinished, so that its end is counted as a broken wire, not as silence.
                Drop(i, End::Silent);
            }
        }
        log_.Flush(now);
        if ((waiting[1].revents & POLLIN) != 0) {
            // A few per round, so that clients taken are read before a flood of new ones could
            // make room by closing them as never having asked.
            for (size_t taken = 0; taken < kMostClients / 4 && Accept(now); ++taken) {
            }
        }
    }
    while (!clients_.empty()) {
        Drop(clients_.size() - 1, End::Stopped);
    }
    log_.Flush(now_(), true);
}

}  // namespace Host
