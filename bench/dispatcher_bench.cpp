// Request round trips over the pipe through the real dispatcher: `status` of a Daemon with a
// running (scripted) pipeline and a full replay ring, against `ping` on the same server, one
// connection per request as the command line makes them.
//
// BM_StatusAgainstPing interleaves the two in rounds (the order alternating), so a busy machine
// slows both alike; it reports the median round-trip times of the rounds, their median ratio
// (the label) and, beside them, the time of service::status alone on this thread.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/buffered.h"
#include "core/games/carried_list.h"
#include "core/testing/packet_builders.h"
#include "ipc/request_client.h"
#include "ipc/request_server.h"
#include "media/testing/fake_platform.h"
#include "service/daemon.h"
#include "service/requests.h"

namespace {

using namespace nurvo;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view pipe_name = "nurvo-bench-dispatcher";

struct Instance {
    std::shared_ptr<media::testing::FakePlatform> platform;
    std::shared_ptr<service::Daemon> daemon;
    ipc::IpcServer server;
};

// 60 s of 1080p video at 60 fps, one keyframe a second, as a capture's video source sends it;
// `bytes` is what the packets weigh.
std::vector<media::CaptureMessage> sixty_seconds_of_video(std::uint64_t& bytes) {
    VideoFormat format;
    format.width = 1920;
    format.height = 1080;
    std::vector<media::CaptureMessage> messages{format};
    for (std::int64_t frame = 0; frame < 3600; ++frame) {
        const std::int64_t pts = frame * 16'667;
        MediaPacket packet = frame % 60 == 0 ? nurvo::testing::keyframe(pts, 16'667, 60'000)
                                             : nurvo::testing::video(pts, 16'667, 20'000);
        bytes += packet.size_bytes();
        messages.emplace_back(std::move(packet));
    }
    return messages;
}

// A Daemon capturing on a scripted platform, its ring filled with 60 s of 60 fps video by the
// pump, as a capture fills it (the 60 s window of the default settings may trim its oldest
// second).
Instance& instance() {
    static Instance* made = [] {
        std::string pattern = (fs::temp_directory_path() / "nurvo-bench-dispatch-XXXXXX").string();
        const char* folder = ::mkdtemp(pattern.data());
        ::setenv("XDG_RUNTIME_DIR", folder, 1);
        media::testing::PlatformScript script;
        script.name = "linux";
        script.data_dir = fs::path(folder) / "data";
        script.default_clips_dir = fs::path(folder) / "clips";
        script.audio_tracks = {media::testing::ScriptedSource{}, media::testing::ScriptedSource{}};
        std::uint64_t filled_bytes = 0;
        script.video.messages = sixty_seconds_of_video(filled_bytes);
        auto* instance = new Instance;
        instance->platform = std::make_shared<media::testing::FakePlatform>(script);
        config::Config settings;
        games::GameDbFile db = games::carried_db();
        games::GameTable table = games::build_table(db, {}, {});
        instance->daemon =
            std::make_shared<service::Daemon>(service::DaemonSetup{instance->platform,
                                                                   {},
                                                                   script.data_dir / "config.toml",
                                                                   settings,
                                                                   std::move(db),
                                                                   std::move(table),
                                                                   {},
                                                                   {}});
        if (!instance->daemon->recorder().start_capture(video::CaptureTarget{}) ||
            !bench::wait_until_buffered(*instance->daemon, filled_bytes * 9 / 10)) {
            std::abort();
        }
        auto daemon = instance->daemon;
        auto handler = std::make_shared<const ipc::RequestHandler>(
            [daemon](ipc::Request request) { return service::handle_request(*daemon, request); });
        auto served = ipc::serve(pipe_name, handler);
        if (!served) {
            std::abort();
        }
        instance->server = std::move(*served);
        return instance;
    }();
    return *made;
}

double round_trip_us(const ipc::Request& request, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto answer = ipc::request(pipe_name, request);
        if (!answer) {
            std::abort();
        }
        benchmark::DoNotOptimize(answer);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StatusAgainstPing(benchmark::State& state) {
    Instance& served = instance();
    const ipc::Request ping{ipc::Request::Ping{}};
    const ipc::Request status{ipc::Request::Status{}};
    constexpr int per_round = 100;
    std::vector<double> pings;
    std::vector<double> statuses;
    std::vector<double> ratios;
    std::vector<double> own;
    for (auto _ : state) {
        const bool ping_first = pings.size() % 2 == 0;
        const double first = round_trip_us(ping_first ? ping : status, per_round);
        const double second = round_trip_us(ping_first ? status : ping, per_round);
        pings.push_back(ping_first ? first : second);
        statuses.push_back(ping_first ? second : first);
        ratios.push_back(statuses.back() / pings.back());
        const auto start = Clock::now();
        for (int i = 0; i < per_round; ++i) {
            benchmark::DoNotOptimize(service::status(*served.daemon));
        }
        own.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                      per_round);
    }
    state.counters["ping_us"] = median(pings);
    state.counters["status_us"] = median(statuses);
    state.counters["ratio"] = median(ratios);
    state.counters["status_call_us"] = median(own);
    state.SetLabel(fmt::format("status/ping {:.2f}, service::status {:.1f} us of {:.1f} us",
                               median(ratios), median(own), median(statuses)));
}
BENCHMARK(BM_StatusAgainstPing)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
