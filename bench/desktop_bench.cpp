// The window listing under a private Xvfb with openbox, warm, beside the plainest honest floor:
// one read of the stacking list plus one synchronous window-attributes query per window.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/xvfb_server.h"
#include "media/linux/x11/connection.h"

namespace {

using namespace nurvo;
using namespace std::chrono_literals;

// Windows are spread over this many client processes, each asked for windows / processes of them.
// 30 gives 3 each and 100 gives 10 each; a count not divisible by it would show fewer windows.
constexpr int processes = 10;

// The desktop, made on first use and changed to the window count a benchmark asks for.
class Desktop {
  public:
    // Exits the whole run if Xvfb or openbox cannot start, since nothing can be measured without
    // them. DISPLAY is set before openbox starts, so the session and later connections use the
    // private server.
    Desktop() {
        auto server = testing::XvfbServer::start();
        if (!server) {
            std::fprintf(stderr, "%s\n", server.error().message.c_str());
            std::exit(1);
        }
        server_ = std::move(*server);
        ::setenv("DISPLAY", server_->display().c_str(), 1);
        auto openbox = testing::OpenboxSession::start(server_->display(), home_.path().string());
        if (!openbox) {
            std::fprintf(stderr, "%s\n", openbox.error().message.c_str());
            std::exit(1);
        }
        openbox_ = std::move(*openbox);
    }

    void show(int windows) {
        if (windows == shown_) {
            return;
        }
        // Clients from an earlier count are dropped before the new ones spawn.
        clients_.clear();
        for (int p = 0; p < processes; ++p) {
            testing::SpawnOptions spawn;
            spawn.pipe_stdin = true;
            spawn.pipe_stdout = true;
            auto child = testing::ChildProcess::spawn(
                {NURVO_TEST_WINDOW, "--count", std::to_string(windows / processes)}, spawn);
            // Reads one line per window, with a 5 s timeout each and the result ignored, before
            // spawning the next client.
            for (int w = 0; w < windows / processes; ++w) {
                (void)child->read_line(5s);
            }
            clients_.push_back(std::move(*child));
        }
        media::LinuxPlatform platform;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls the platform's own listing every 20 ms until it reaches the asked count or 10 s
        // pass. shown_ is set either way, so a desktop that came up short is not retried for the
        // same count.
        while (platform.top_windows().windows.size() < static_cast<std::size_t>(windows) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        shown_ = windows;
    }

  private:
    // Declared in this order so home_ exists before openbox uses its path. On destruction clients_
    // go first, then openbox_, then the server.
    testing::TempDir home_;
    std::unique_ptr<testing::XvfbServer> server_;
    std::unique_ptr<testing::OpenboxSession> openbox_;
    std::vector<testing::ChildProcess> clients_;
    int shown_ = 0;
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

void BM_TopWindows(benchmark::State& state) {
    desktop().show(static_cast<int>(state.range(0)));
    media::LinuxPlatform platform;
    // listed is overwritten on each iteration, so the counter reports the size of the last
    // listing.
    std::size_t listed = platform.top_windows().windows.size();  // warm: connection and cache
    for (auto _ : state) {
        benchmark::DoNotOptimize(listed = platform.top_windows().windows.size());
    }
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_TopWindows)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_FloorStackingAndAttributes(benchmark::State& state) {
    desktop().show(static_cast<int>(state.range(0)));
    const std::unique_ptr<x11::Connection> connection = x11::Connection::open(nullptr);
    xcb_connection_t* c = connection->get();
    const xcb_atom_t stacking = connection->atom("_NET_CLIENT_LIST_STACKING");
    std::size_t viewable = 0;
    for (auto _ : state) {
        const x11::Property list =
            x11::take_property(c, x11::request_property(c, connection->root(), stacking));
        viewable = 0;
        for (const std::uint32_t window : list.items()) {
            const auto attributes = x11::reply(c, xcb_get_window_attributes_reply,
                                               xcb_get_window_attributes(c, window));
            // A failed attributes reply counts as not viewable. viewable restarts at zero each
            // iteration, so the counter reports a single listing.
            viewable += attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        }
        benchmark::DoNotOptimize(viewable);
    }
    state.counters["viewable"] = static_cast<double>(viewable);
}
BENCHMARK(BM_FloorStackingAndAttributes)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
