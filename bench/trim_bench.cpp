// The export's stream copy and re-encode, each measured beside its reference in the same run and
// the same folder:
// - on tmpfs (/dev/shm), seconds 10 to 50 of the clip benchmark's 60 s, 40 Mbit/s 720p60 + AAC
//   source: trim::copy_range against `ffmpeg -ss 10 -to 50 -i SRC -map 0 -c copy`, against the
//   same with `-movflags +faststart` (the same moov-first layout), and the worker process end to
//   end (`nurvo export JOB`);
// - on disk (NURVO_BENCH_DISK, default /var/tmp/nurvo-bench), every file forced to disk:
//   trim::copy_range against `cp` of a file of the same size followed by `sync` of the copy;
// - the compact mode: 20 s of a 1080p60 source re-encoded to its plan (1920x1080, 60 fps,
//   7,232,000 bit/s CBR, 128 kbit/s AAC) against ffmpeg with the same scale, frame rate, libx264
//   preset, Main profile, CBR bitrate and AAC bitrate, in alternating rounds; wall time and CPU
//   seconds (user + system, of this process or of ffmpeg) as ratios.
// Every file benchmark first runs once untimed (fresh pages cost several times over here).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/clip_source.h"
#include "export/pause_state.h"
#include "export/run.h"
#include "export/trim/copy_range.h"

namespace {

namespace fs = std::filesystem;
using namespace nurvo;
using bench::disk_dir;
using bench::run;
using bench::tmpfs_dir;

const fs::path& source_path() {
    static const fs::path path = bench::source().path;
    return path;
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::uint64_t copy(const fs::path& out) {
    auto copied = exporter::trim::copy_range(source_path(), out, 10'000, 50'000, [](float) {});
    if (!copied) {
        throw std::runtime_error(copied.error().message);
    }
    return copied->bytes;
}

void BM_CopyRange(benchmark::State& state, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path out = folder / "trim.mp4";
    std::uint64_t bytes = copy(out);
    fs::remove(out);
    for (auto _ : state) {
        bytes = copy(out);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void timed_command(benchmark::State& state, const std::string& command, const fs::path& out) {
    run(command);
    fs::remove(out);
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        run(command);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = (cpu_seconds(RUSAGE_CHILDREN) - cpu_before) / state.iterations();
}

void BM_FfmpegTrim(benchmark::State& state, const fs::path& folder, const std::string& flags) {
    fs::create_directories(folder);
    const fs::path out = folder / "ffmpeg.mp4";
    timed_command(state,
                  "ffmpeg -nostdin -v error -ss 10 -to 50 -i '" + source_path().string() +
                      "' -map 0 -c copy " + flags + " -y '" + out.string() + "'",
                  out);
}

void BM_WorkerTrim(benchmark::State& state) {
    fs::create_directories(tmpfs_dir / "out");
    const fs::path out = tmpfs_dir / "out" / "worker.mp4";
    const std::string job = R"({"input":")" + source_path().string() + R"(","output":")" +
                            out.string() + R"(","start_ms":10000,"end_ms":50000,"mode":"full"})";
    timed_command(state, std::string("'") + NURVO_PROGRAM + "' export '" + job + "' > /dev/null",
                  out);
}

// The floor on disk: `cp` of a file of the copy's size, then `sync` of the copy.
void BM_CpSync(benchmark::State& state) {
    const fs::path folder = disk_dir();
    fs::create_directories(folder);
    const fs::path sized = tmpfs_dir / "sized.bin";
    const std::uint64_t bytes = copy(tmpfs_dir / "sized.mp4");
    fs::rename(tmpfs_dir / "sized.mp4", sized);
    const fs::path out = folder / "cp.bin";
    timed_command(
        state, "cp '" + sized.string() + "' '" + out.string() + "' && sync '" + out.string() + "'",
        out);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

// 25 s at 1080p60 with sound, made once.
const fs::path& hd_source() {
    static const fs::path path = [] {
        fs::create_directories(tmpfs_dir);
        const fs::path made = tmpfs_dir / "source1080.mp4";
        if (!fs::exists(made)) {
            run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000 -t 25 -map 0:v -map 1:a "
                "-vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast -b:v 30M -g 60 -bf 0 "
                "-c:a aac -b:a 160k '" +
                (tmpfs_dir / "making1080.mp4").string() + "'");
            fs::rename(tmpfs_dir / "making1080.mp4", made);
        }
        return made;
    }();
    return path;
}

struct Timed {
    double wall_s = 0;
    double cpu_s = 0;
};

Timed time_compact(const fs::path& out, std::string& detail) {
    const exporter::Job job{hd_source().string(),          out.string(), 2'000, 22'000,
                            exporter::ExportMode::compact, std::nullopt};
    exporter::PauseState pause;
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    auto outcome = exporter::run(
        job, [](float) {}, pause);
    const Timed timed{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        cpu_seconds(RUSAGE_SELF) - cpu_before};
    if (!outcome) {
        throw std::runtime_error(outcome.error().message);
    }
    detail = outcome->detail.value_or("");
    fs::remove(out);
    return timed;
}

// The plan of the export above: 1080 rows kept, 60 fps, 7,232,000 bit/s, one second of VBV,
// 2 B-frames, a keyframe every 2 s, x264's "ultrafast" above 1080p30 as the export's binding
// chooses; AAC at 16,000 bytes/s.
Timed time_ffmpeg_compact(const fs::path& out) {
    const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    run("ffmpeg -nostdin -v error -ss 2 -to 22 -i '" + hd_source().string() +
        "' -map 0:v -map 0:a -vf scale=1920:1080 -r 60 -c:v libx264 -preset ultrafast "
        "-profile:v main -b:v 7232000 -maxrate 7232000 -bufsize 7232000 -bf 2 -g 120 "
        "-x264-params nal-hrd=cbr:scenecut=0 -c:a aac -b:a 128k -y '" +
        out.string() + "'");
    const Timed timed{
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
        cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
    fs::remove(out);
    return timed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The export and ffmpeg in rounds, the order alternating so that a busy machine slows both
// alike; the label gives the medians of the rounds' ratios, wall time first.
void BM_CompactAgainstFfmpeg(benchmark::State& state) {
    fs::create_directories(tmpfs_dir / "out");
    const fs::path out = tmpfs_dir / "out" / "compact.mp4";
    const fs::path ffmpeg_out = tmpfs_dir / "out" / "ffmpeg_compact.mp4";
    std::string detail;
    (void)time_compact(out, detail);
    (void)time_ffmpeg_compact(ffmpeg_out);
    std::vector<Timed> ours;
    std::vector<Timed> theirs;
    std::vector<double> wall_ratios;
    std::vector<double> cpu_ratios;
    for (auto _ : state) {
        if (ours.size() % 2 == 0) {
            ours.push_back(time_compact(out, detail));
            theirs.push_back(time_ffmpeg_compact(ffmpeg_out));
        } else {
            theirs.push_back(time_ffmpeg_compact(ffmpeg_out));
            ours.push_back(time_compact(out, detail));
        }
        wall_ratios.push_back(ours.back().wall_s / theirs.back().wall_s);
        cpu_ratios.push_back(ours.back().cpu_s / theirs.back().cpu_s);
    }
    auto medians = [](const std::vector<Timed>& runs, double Timed::*field) {
        std::vector<double> values;
        for (const Timed& timed : runs) {
            values.push_back(timed.*field);
        }
        return median(values);
    };
    state.counters["wall_ratio"] = median(wall_ratios);
    state.counters["cpu_ratio"] = median(cpu_ratios);
    state.counters["wall_s"] = medians(ours, &Timed::wall_s);
    state.counters["ffmpeg_wall_s"] = medians(theirs, &Timed::wall_s);
    state.counters["cpu_s"] = medians(ours, &Timed::cpu_s);
    state.counters["ffmpeg_cpu_s"] = medians(theirs, &Timed::cpu_s);
    state.SetLabel(fmt::format("wall {:.2f}x, CPU {:.2f}x ffmpeg's ({})", median(wall_ratios),
                               median(cpu_ratios), detail));
}

BENCHMARK_CAPTURE(BM_CopyRange, tmpfs, tmpfs_dir / "out")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_FfmpegTrim, tmpfs, tmpfs_dir / "out", "")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_FfmpegTrim, tmpfs_faststart, tmpfs_dir / "out", "-movflags +faststart")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_WorkerTrim)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_CopyRange, disk_fsync, disk_dir())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_CpSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CompactAgainstFfmpeg)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(5);

}  // namespace
