// One request of the panel's client library to the driver-interface process, against its
// physical limit on this machine: the same request's bytes sent over a local stream socket to a
// thread that echoes them back. The request is a read of the preferred buffer size: the library
// sends it, the server (quorvel-host serve's, on a thread) decodes it, asks the driver's control
// filter on the kernel layer in real time, and answers; the library's reader thread hands the
// answer to the waiting caller. ratio = request / echo (medians of one run).
#include <KernelTestApi.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "DeviceServer.h"
#include "DriverConnection.h"
#include "HostMachine.h"
#include "PairedTiming.h"
#include "UlvaneWire/Wire.h"
#include "UlvaneWire/WireSocket.h"

namespace {

namespace Wire = Ulvane::Wire;

// Echoes every byte back on the other end of a socket pair until that end closes.
class Echo
{
public:
    Echo()
    {
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends);
        thread = std::thread([this] {
            uint8_t buffer[4096];
            for (;;) {
                const ssize_t n = recv(ends[1], buffer, sizeof buffer, 0);
                if (n <= 0 || send(ends[1], buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) {
                    return;
                }
            }
        });
    }
    ~Echo()
    {
        shutdown(ends[0], SHUT_RDWR);
        thread.join();
        close(ends[0]);
        close(ends[1]);
    }

    bool RoundTrip(const std::vector<uint8_t>& bytes)
    {
        if (!Wire::SendAll(ends[0], bytes, Wire::kAnswerWithin)) {
            return false;
        }
        std::vector<uint8_t> back(bytes.size());
        size_t got = 0;
        while (got < back.size()) {
            const ssize_t n = recv(ends[0], back.data() + got, back.size() - got, 0);
            if (n <= 0) {
                return false;
            }
            got += static_cast<size_t>(n);
        }
        return back == bytes;
    }

private:
    int ends[2] = {-1, -1};
    std::thread thread;
};

void BM_ServeRequestAgainstSocketEcho(benchmark::State& state)
{
    char pattern[] = "/tmp/quorvel-serve-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no folder for the socket");
        return;
    }
    const std::string endpoint = std::string(pattern) + "/serve.sock";
    Platform::Kernel::ResetKernel();
    Host::HostMachine machine(false);
    std::string error;
    if (!machine.Start(*Host::FindDevice("product"), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    machine.BeginStreaming();
    {
        Host::DeviceServer server(machine.Device());
        if (!server.Listen(endpoint, &error)) {
            state.SkipWithError(error.c_str());
        } else {
            std::thread serving([&server] { server.Run(); });
            {
                auto connection = Ulvane::DriverConnection::Open(endpoint, nullptr, nullptr);
                Echo echo;
                Ulvane::Value parameter;
                parameter.SetInt32(2);
                const std::vector<uint8_t> request = Wire::Encode(Wire::Kind::Read, 1, {parameter});
                bool failed = connection == nullptr;
                BenchSupport::TimeInTurns(
                    state,
                    [&](std::size_t) {
                        const auto start = std::chrono::steady_clock::now();
                        failed = !echo.RoundTrip(request) || failed;
                        return BenchSupport::SecondsSince(start);
                    },
                    [&](std::size_t) {
                        const auto start = std::chrono::steady_clock::now();
                        std::vector<Ulvane::Value> answer;
                        failed = connection == nullptr ||
                                 connection->Request(Wire::Kind::Read, {parameter}, answer) !=
                                     Ulvane::DriverConnection::Outcome::Done ||
                                 answer[0].GetInt32() != 0 || failed;
                        return BenchSupport::SecondsSince(start);
                    })
                    .Report(state, "echo_us", "request_us", 1e6);
                if (failed) {
                    state.SkipWithError("a round trip failed");
                }
            }
            server.Stop();
            serving.join();
        }
    }
    machine.EndStreaming();
    machine.Unplug();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_ServeRequestAgainstSocketEcho)->Iterations(2000)->UseRealTime();

// Sends valid writes (buffer sizes the driver takes, each changing the value) as fast as the
// server reads them, and reads what it is sent, until stopped.
class Flooder
{
public:
    explicit Flooder(const std::string& endpoint) : fd(Wire::ConnectStream(endpoint))
    {
        Ulvane::Value larger;
        larger.SetInt32(512);
        Ulvane::Value smaller;
        smaller.SetInt32(256);
        Ulvane::Value parameter;
        parameter.SetInt32(2);
        pair = Wire::Encode(Wire::Kind::Write, 1, {larger, parameter});
        const auto second = Wire::Encode(Wire::Kind::Write, 2, {smaller, parameter});
        pair.insert(pair.end(), second.begin(), second.end());
        for (int i = 0; i < 1024; ++i) {
            chunk.insert(chunk.end(), pair.begin(), pair.end());
        }
        if (fd >= 0) {
            thread = std::thread([this] { Run(); });
        }
    }
    ~Flooder()
    {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    bool Flooding() const { return fd >= 0 && !broken; }

private:
    void Run()
    {
        uint8_t buffer[65536];
        size_t at = 0;
        while (!stop) {
            pollfd ready = {fd, POLLIN | POLLOUT, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            if ((ready.revents & POLLIN) != 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) {
                broken = true;
                return;
            }
            if ((ready.revents & POLLOUT) != 0) {
                const ssize_t n =
                    send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at = (at + static_cast<size_t>(n)) % chunk.size();
                }
            }
        }
    }

    int fd;
    std::vector<uint8_t> pair;
    std::vector<uint8_t> chunk;
    std::atomic<bool> stop{false};
    std::atomic<bool> broken{false};
    std::thread thread;
};

// The same request while another client floods the server with writes: it waits for the
// flooder's turn (a few requests and one read of every value), not for its flood. Reported
// beside the echo, with the slowest of each in the run ("most_request_us", "most_echo_us": on a
// loaded machine the echo's threads wait for a processor as the server's do).
void BM_ServeRequestBesideAFloodOfWrites(benchmark::State& state)
{
    char pattern[] = "/tmp/quorvel-serve-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no folder for the socket");
        return;
    }
    const std::string endpoint = std::string(pattern) + "/serve.sock";
    Platform::Kernel::ResetKernel();
    Host::HostMachine machine(false);
    std::string error;
    if (!machine.Start(*Host::FindDevice("product"), &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    machine.BeginStreaming();
    {
        Host::DeviceServer server(machine.Device());
        if (!server.Listen(endpoint, &error)) {
            state.SkipWithError(error.c_str());
        } else {
            std::thread serving([&server] { server.Run(); });
            {
                Flooder flooder(endpoint);
                auto connection = Ulvane::DriverConnection::Open(endpoint, nullptr, nullptr);
                Echo echo;
                Ulvane::Value parameter;
                parameter.SetInt32(2);
                const std::vector<uint8_t> request = Wire::Encode(Wire::Kind::Read, 1, {parameter});
                // Under way: the server has answered a good many of the flood's writes.
                const uint64_t answered = server.AnsweredCount();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (server.AnsweredCount() < answered + 1000 &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                bool failed = connection == nullptr || !flooder.Flooding();
                double most = 0;
                double mostEcho = 0;
                BenchSupport::TimeInTurns(
                    state,
                    [&](std::size_t) {
                        const auto start = std::chrono::steady_clock::now();
                        failed = !echo.RoundTrip(request) || failed;
                        const double seconds = BenchSupport::SecondsSince(start);
                        mostEcho = std::max(mostEcho, seconds);
                        return seconds;
                    },
                    [&](std::size_t) {
                        const auto start = std::chrono::steady_clock::now();
                        std::vector<Ulvane::Value> answer;
                        failed = connection == nullptr ||
                                 connection->Request(Wire::Kind::Read, {parameter}, answer) !=
                                     Ulvane::DriverConnection::Outcome::Done ||
                                 answer[0].GetInt32() != 0 || failed;
                        const double seconds = BenchSupport::SecondsSince(start);
                        most = std::max(most, seconds);
                        return seconds;
                    })
                    .Report(state, "echo_us", "request_us", 1e6);
                state.counters["most_request_us"] = most * 1e6;
                state.counters["most_echo_us"] = mostEcho * 1e6;
                state.counters["flood_answers"] =
                    static_cast<double>(server.AnsweredCount() - answered);
                if (failed || !flooder.Flooding()) {
                    state.SkipWithError("a round trip failed, or the flood stopped");
                }
            }
            server.Stop();
            serving.join();
        }
    }
    machine.EndStreaming();
    machine.Unplug();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_ServeRequestBesideAFloodOfWrites)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
