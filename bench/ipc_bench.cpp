// Round trips per second over the pipe (one connection per request, as the command line makes
// them) beside a raw Unix-socket line echo doing the same observable work: one connection per
// round trip, one line each way, the client ending its sending side after the request (as the
// pipe's client does) and reading the whole answer line, the server reading on until the end of
// the stream. The pipe's extra work: the peer checks both ways, its connection threads' book-
// keeping (two of them wait in accept, and the one that accepts serves), and the handler call.
//
// The echo runs in three forms:
// - inline: one thread accepts and answers each connection itself, the plainest server there
//   is (and one that a long request would block);
// - two accepting: two threads wait in accept on the same socket, each answering what it
//   accepts, as the pipe's threads do while idle; the kernel hands each client to one of them;
// - handed over: the accepting thread hands each connection to a second thread through a queue
//   and a condition variable, what a server with one accept thread and connection threads
//   costs (a thread woken between a client's arrival and its answer).
//
// A fifth variant sends the plain echo's client to the pipe's server, which shows the server's
// share apart from the pipe client's own checks (its non-blocking connect and the server's
// user read before anything is written: two calls into the kernel the plain client lacks).
//
// BM_PipeAgainstRawEcho is the comparison: all five in the same run, interleaved in rounds
// (the order rotating from round to round), reporting the median rates of the rounds and the
// medians of the per-round ratios, so that a busy machine slows all alike. Its headline,
// `ratio` (also the label), is the pipe against the inline echo; the other ratios are reported
// beside it only. The single benchmarks are for profiling one alone.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc/client.h"
#include "ipc/posix/socket_place.h"
#include "ipc/posix/user_id.h"
#include "ipc/server.h"

namespace {

using namespace nurvo::ipc;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view pipe_name = "nurvo-bench";
constexpr std::string_view ping = R"({"cmd":"ping"})";
constexpr std::string_view pong = R"({"kind":"pong","version":"1.1.0","protocol":1})";

// A runtime folder of this run, so the pipe's socket lands there.
const fs::path& runtime_folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "nurvo-bench-ipc-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        ::setenv("XDG_RUNTIME_DIR", made, 1);
        return fs::path(made);
    }();
    return folder;
}

std::optional<IpcServer> serve_pong(benchmark::State& state) {
    runtime_folder();
    auto server = serve(pipe_name, std::make_shared<const LineHandler>(
                                       [](std::string_view) -> nurvo::Result<std::string> {
                                           return std::string(pong);
                                       }));
    if (!server) {
        state.SkipWithError(server.error().message.c_str());
        return std::nullopt;
    }
    return std::move(*server);
}

bool pipe_round_trip() {
    auto answer = request_line(pipe_name, ping);
    benchmark::DoNotOptimize(answer);
    return answer.has_value();
}

sockaddr_un address_of(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Reads up to and including the first line feed into `line`; false at the end of the stream
// before one came.
bool read_line(int fd, std::string& line) {
    line.clear();
    char buffer[8192];
    while (line.find('\n') == std::string::npos) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool raw_round_trip(const sockaddr_un& address) {
    static const std::string request = std::string(ping) + "\n";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    std::string answer;
    const bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(request.size());
    // As the pipe's client does: one request per connection.
    ::shutdown(fd, SHUT_WR);
    const bool answered = sent && read_line(fd, answer);
    ::close(fd);
    benchmark::DoNotOptimize(answer.data());
    return answered;
}

// Where the raw echo answers: on its one accepting thread itself, on whichever of two threads
// accepting at once took the connection, or on a second thread that the accepting thread hands
// each connection to.
enum class EchoThread { accepting, handed_over, two_accepting };

// The plainest line echo: accept, read a line, write it back, read on until the client closes,
// close.
class RawEcho {
  public:
    RawEcho(EchoThread where, const char* file_name)
        : path_(runtime_folder() / file_name), where_(where) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = address_of(path_);
        ::unlink(path_.c_str());
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(listener_, SOMAXCONN);
        thread_ = std::thread([this] { serve(); });
        if (where_ == EchoThread::handed_over) {
            worker_ = std::thread([this] { work(); });
        }
        if (where_ == EchoThread::two_accepting) {
            second_ = std::thread([this] { serve(); });
        }
    }
    ~RawEcho() {
        stop_.store(true);
        // One wake-up per accepting thread.
        for (int thread = 0; thread < (second_.joinable() ? 2 : 1); ++thread) {
            const int wake = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = address_of(path_);
            ::connect(wake, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            ::close(wake);
        }
        thread_.join();
        if (second_.joinable()) {
            second_.join();
        }
        if (worker_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                handed_.push_back(-1);
            }
            changed_.notify_one();
            worker_.join();
        }
        ::close(listener_);
        ::unlink(path_.c_str());
    }
    RawEcho(const RawEcho&) = delete;
    RawEcho& operator=(const RawEcho&) = delete;

    sockaddr_un address() const { return address_of(path_); }

  private:
    void serve() {
        while (!stop_.load()) {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            if (where_ != EchoThread::handed_over) {
                echo(peer);
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                handed_.push_back(peer);
            }
            changed_.notify_one();
        }
    }

    void work() {
        for (;;) {
            int peer = -1;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !handed_.empty(); });
                peer = handed_.front();
                handed_.pop_front();
            }
            if (peer < 0) {
                return;
            }
            echo(peer);
        }
    }

    static void echo(int peer) {
        std::string line;
        if (read_line(peer, line)) {
            ::send(peer, line.data(), line.size(), MSG_NOSIGNAL);
            char rest[8192];
            while (::recv(peer, rest, sizeof rest, 0) > 0) {
            }
        }
        ::close(peer);
    }

    fs::path path_;
    int listener_ = -1;
    EchoThread where_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread second_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> handed_;
};

void BM_PipeRoundTrip(benchmark::State& state) {
    auto server = serve_pong(state);
    if (!server) {
        return;
    }
    for (auto _ : state) {
        if (!pipe_round_trip()) {
            state.SkipWithError("the pipe's round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipeRoundTrip)->UseRealTime();

void BM_RawEchoRoundTrip(benchmark::State& state) {
    RawEcho echo(static_cast<EchoThread>(state.range(0)), "raw-echo.sock");
    const sockaddr_un address = echo.address();
    for (auto _ : state) {
        if (!raw_round_trip(address)) {
            state.SkipWithError("the echo's round trip failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawEchoRoundTrip)
    ->ArgName("echo")  // 0 inline, 1 handed over, 2 two accepting
    ->Arg(static_cast<int>(EchoThread::accepting))
    ->Arg(static_cast<int>(EchoThread::handed_over))
    ->Arg(static_cast<int>(EchoThread::two_accepting))
    ->UseRealTime();

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_PipeAgainstRawEcho(benchmark::State& state) {
    constexpr int rounds = 15;
    constexpr int round_trips_per_turn = 1000;
    constexpr int warm_up_round_trips = 200;
    auto server = serve_pong(state);
    if (!server) {
        return;
    }
    const auto place = nurvo::ipc::posix::socket_place(runtime_folder() / "nurvo", pipe_name,
                                                       *nurvo::ipc::posix::user_id_text());
    if (!place) {
        state.SkipWithError(place.error().message.c_str());
        return;
    }
    const sockaddr_un pipe_address = address_of(place->socket);
    RawEcho inline_echo(EchoThread::accepting, "raw-echo-inline.sock");
    RawEcho two_echo(EchoThread::two_accepting, "raw-echo-two.sock");
    RawEcho handed_echo(EchoThread::handed_over, "raw-echo-handed.sock");
    const sockaddr_un inline_address = inline_echo.address();
    const sockaddr_un two_address = two_echo.address();
    const sockaddr_un handed_address = handed_echo.address();
    enum Variant { pipe, raw_inline, raw_two_accepting, raw_handed_over, plain_to_pipe, variants };
    const auto round_trip = [&](int variant) {
        switch (variant) {
            case pipe:
                return pipe_round_trip();
            case plain_to_pipe:
                return raw_round_trip(pipe_address);
            case raw_inline:
                return raw_round_trip(inline_address);
            case raw_two_accepting:
                return raw_round_trip(two_address);
            default:
                return raw_round_trip(handed_address);
        }
    };
    std::array<std::vector<double>, variants> per_second;
    std::vector<double> inline_ratios;
    std::vector<double> two_ratios;
    std::vector<double> handed_ratios;
    std::vector<double> two_vs_inline;
    std::vector<double> handed_vs_inline;
    std::vector<double> server_ratios;
    for (auto _ : state) {
        for (int variant = 0; variant < variants; ++variant) {
            for (int i = 0; i < warm_up_round_trips; ++i) {
                round_trip(variant);
            }
        }
        for (int round = 0; round < rounds; ++round) {
            std::array<double, variants> rate{};
            for (int turn = 0; turn < variants; ++turn) {
                const int variant = (round + turn) % variants;
                const auto started = Clock::now();
                for (int i = 0; i < round_trips_per_turn; ++i) {
                    if (!round_trip(variant)) {
                        state.SkipWithError("a round trip failed");
                        return;
                    }
                }
                const std::chrono::duration<double> took = Clock::now() - started;
                rate[variant] = round_trips_per_turn / took.count();
                per_second[variant].push_back(rate[variant]);
            }
            inline_ratios.push_back(rate[pipe] / rate[raw_inline]);
            two_ratios.push_back(rate[pipe] / rate[raw_two_accepting]);
            handed_ratios.push_back(rate[pipe] / rate[raw_handed_over]);
            two_vs_inline.push_back(rate[raw_two_accepting] / rate[raw_inline]);
            handed_vs_inline.push_back(rate[raw_handed_over] / rate[raw_inline]);
            server_ratios.push_back(rate[plain_to_pipe] / rate[raw_inline]);
        }
    }
    // The headline: the pipe against the plain echo answering on its accepting thread.
    const double ratio = median(inline_ratios);
    state.counters["pipe_per_s"] = median(per_second[pipe]);
    state.counters["ratio"] = ratio;
    state.counters["raw_inline_per_s"] = median(per_second[raw_inline]);
    // Beside it only: the other echoes, and what their threading alone costs the echo against
    // answering inline.
    state.counters["raw_two_per_s"] = median(per_second[raw_two_accepting]);
    state.counters["raw_handed_per_s"] = median(per_second[raw_handed_over]);
    state.counters["ratio_vs_two_echo"] = median(two_ratios);
    state.counters["ratio_vs_handed_echo"] = median(handed_ratios);
    state.counters["raw_two_vs_inline"] = median(two_vs_inline);
    state.counters["raw_handed_vs_inline"] = median(handed_vs_inline);
    // The pipe's server with the plain client, against the inline echo.
    state.counters["server_ratio"] = median(server_ratios);
    state.SetLabel(fmt::format("pipe / plain echo = {:.2f}x", ratio));
}
BENCHMARK(BM_PipeAgainstRawEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
