// Export control: seconds 10 to 50 of the clip benchmark's 60 s, 40 Mbit/s source, exported by
// export_clip to the library target on tmpfs, side by side through the worker process the
// recorder starts (nurvo-export beside it where built), through the recorder's own "export"
// command, and in this process. The goal: the worker adds at most 50 ms per export. Each runs
// once untimed first (fresh pages cost several times over here).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "bench/clip_source.h"
#include "media/testing/fake_platform.h"
#include "service/daemon.h"
#include "service/export/export.h"
#include "service/export/worker_program.h"

namespace {

namespace fs = std::filesystem;
using namespace nurvo;

const fs::path folder = bench::tmpfs_dir / "export-control";

std::shared_ptr<service::Daemon> make_daemon(std::optional<fs::path> worker) {
    fs::create_directories(folder / "Clips");
    const fs::path clip = folder / "Clips" / "bench.mp4";
    if (!fs::exists(clip)) {
        fs::copy_file(bench::source().path, clip);
    }
    media::testing::PlatformScript script;
    script.data_dir = folder;
    script.default_clips_dir = folder / "Clips";
    config::Config settings;
    settings.storage.clips_dir = (folder / "Clips").string();
    service::Environment environment;
    environment.export_worker = std::move(worker);
    games::GameDbFile db;
    games::GameTable table;
    return std::make_shared<service::Daemon>(
        service::DaemonSetup{std::make_shared<media::testing::FakePlatform>(std::move(script)),
                             {},
                             folder / "config.toml",
                             settings,
                             std::move(db),
                             std::move(table),
                             std::move(environment),
                             {}});
}

std::uint64_t export_once(service::Daemon& daemon) {
    service::exporter::ExportRequest request;
    request.id = "bench.mp4";
    request.start_ms = 10'000;
    request.end_ms = 50'000;
    auto exported = daemon.exports().export_clip("bench", request, [](float) {});
    if (!exported) {
        throw std::runtime_error(exported.error().message);
    }
    fs::remove(fs::path(exported->path));
    return exported->outcome.bytes;
}

void BM_Export(benchmark::State& state, std::optional<fs::path> worker) {
    auto daemon = make_daemon(std::move(worker));
    std::uint64_t bytes = export_once(*daemon);
    for (auto _ : state) {
        bytes = export_once(*daemon);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK_CAPTURE(BM_Export, in_process, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, worker, service::exporter::worker_beside(NURVO_PROGRAM))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, recorder_as_worker, fs::path(NURVO_PROGRAM))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Export, in_process_again, std::nullopt)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
