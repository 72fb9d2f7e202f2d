// Round trips per second over the pipe (one connection per request, as the command line makes
// them) beside a raw Unix-socket line echo that also opens one connection per round trip, in
// the same run. The pipe's extra work: the peer checks both ways, the hand-over of each
// connection from the accepting thread to a connection thread, the handler call, and reading
// on until the client closes. The echo runs twice: answering on its accepting thread, and
// handing each connection to a second thread as the pipe does.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/client.h"
#include "ipc/server.h"

namespace {

using namespace nurvo::ipc;
namespace fs = std::filesystem;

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

void BM_PipeRoundTrip(benchmark::State& state) {
    runtime_folder();
    auto server = serve("nurvo-bench", std::make_shared<const LineHandler>(
                                           [](std::string_view) -> nurvo::Result<std::string> {
                                               return std::string(pong);
                                           }));
    if (!server) {
        state.SkipWithError(server.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto answer = request_line("nurvo-bench", ping);
        if (!answer) {
            state.SkipWithError(answer.error().message.c_str());
            break;
        }
        benchmark::DoNotOptimize(answer->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipeRoundTrip)->UseRealTime();

// Where the raw echo answers: on the accepting thread itself, or on a second thread that the
// accepting thread hands each connection to (as the pipe does, so requests can run long).
enum class EchoThread { accepting, handed_over };

// The plainest line echo: accept, read a line, write it back, close.
class RawEcho {
  public:
    explicit RawEcho(EchoThread where) : path_(runtime_folder() / "raw-echo.sock"), where_(where) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = address_of(path_);
        ::unlink(path_.c_str());
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, SOMAXCONN);
        thread_ = std::thread([this] { serve(); });
        if (where_ == EchoThread::handed_over) {
            worker_ = std::thread([this] { work(); });
        }
    }
    ~RawEcho() {
        stop_.store(true);
        int wake = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = address_of(path_);
        ::connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(wake);
        thread_.join();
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

    static sockaddr_un address_of(const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return address;
    }
    const fs::path& path() const { return path_; }

  private:
    void serve() {
        while (!stop_.load()) {
            const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            if (where_ == EchoThread::accepting) {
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
        char buffer[8192];
        ssize_t got = 0;
        while (line.find('\n') == std::string::npos &&
               (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0) {
            line.append(buffer, static_cast<std::size_t>(got));
        }
        ::send(peer, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(peer);
    }

    fs::path path_;
    int listener_ = -1;
    EchoThread where_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> handed_;
};

void BM_RawEchoRoundTrip(benchmark::State& state) {
    RawEcho echo(static_cast<EchoThread>(state.range(0)));
    const sockaddr_un address = RawEcho::address_of(echo.path());
    const std::string request = std::string(ping) + "\n";
    for (auto _ : state) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            state.SkipWithError("connect failed");
            break;
        }
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[8192];
        ssize_t got = 0;
        while (answer.find('\n') == std::string::npos &&
               (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawEchoRoundTrip)
    ->ArgName("handed_over")
    ->Arg(static_cast<int>(EchoThread::accepting))
    ->Arg(static_cast<int>(EchoThread::handed_over))
    ->UseRealTime();

}  // namespace
