// Saving a 60 s, 40 Mbit/s clip (1280x720 at 60 fps and one 48 kHz AAC track) from packets held in
// a replay ring, each measured beside its reference in the same run and the same folder:
// - on tmpfs (/dev/shm): our clip writer against `ffmpeg -c copy` of the same source file, and
//   against writing the same number of bytes from memory (the floor);
// - on disk (NURVO_BENCH_DISK, default /var/tmp/nurvo-bench), every file forced to disk: our
//   writer against `ffmpeg -c copy` followed by `sync` of its file, and against writing the
//   same number of bytes from memory plus fsync (the floor);
// - building the moov twice for the clip's sample tables, without any file.
// The source is bench/clip_source.h's. Every file benchmark first runs once untimed: on this
// virtual machine the first writes after the set-up pay for fresh pages several times over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/clip_source.h"
#include "core/os/file.h"
#include "core/ring/replay_ring.h"
#include "core/support/ticks.h"
#include "mux/clip/clip_writer.h"
#include "mux/clip/save_clip.h"
#include "mux/mp4/moov_first.h"

namespace {

namespace fs = std::filesystem;
using namespace nurvo;

using bench::disk_dir;
using bench::run;
using bench::source;
using bench::Source;
using bench::tmpfs_dir;

// What clip saving does after choosing its range: copy the segments, then save them.
clip::ClipFileStats save_clip(const fs::path& path) {
    const Source& s = source();
    std::vector<ring::RingSegment> segments;
    s.ring.clone_segments(0, s.ring.segments().size(), segments);
    const clip::ClipAudioTrackDescription descriptions[] = {{s.audio, "System audio", 0}};
    Result<clip::SavedClip> saved = clip::save_clip_file(segments, {s.format, descriptions}, path);
    if (!saved) {
        throw std::runtime_error(saved.error().message);
    }
    return saved->file;
}

void BM_ClipSave(benchmark::State& state, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path out = folder / "clip.mp4";
    std::uint64_t bytes = 0;
    save_clip(out);  // warm-up, untimed, as in every file benchmark here (see the top)
    fs::remove(out);
    for (auto _ : state) {
        bytes = save_clip(out).bytes;
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_FfmpegStreamCopy(benchmark::State& state, const fs::path& folder, bool sync) {
    fs::create_directories(folder);
    const Source& s = source();
    const fs::path out = folder / "ffmpeg.mp4";
    const std::string command = "ffmpeg -nostdin -v error -y -i '" + s.path.string() +
                                "' -map 0 -c copy '" + out.string() + "'" +
                                (sync ? " && sync '" + out.string() + "'" : "");
    run(command);
    fs::remove(out);
    for (auto _ : state) {
        run(command);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.file_bytes * state.iterations()));
}

// The floor: the same number of bytes from memory in 1 MiB writes, then fsync.
void raw_write(const fs::path& out, std::uint64_t bytes) {
    static const std::vector<std::uint8_t> block(clip::write_buffer_bytes, 0x5A);
    auto file = os::OutputFile::create(out);
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        (void)file->write_all(std::span(block).first(n));
        left -= n;
    }
    (void)file->sync();
    (void)file->close();
}

void BM_RawWriteFsync(benchmark::State& state, const fs::path& folder) {
    fs::create_directories(folder);
    const Source& s = source();
    const fs::path out = folder / "raw.bin";
    raw_write(out, s.file_bytes);
    fs::remove(out);
    for (auto _ : state) {
        raw_write(out, s.file_bytes);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(s.file_bytes * state.iterations()));
}

void BM_BuildMoovTwice(benchmark::State& state) {
    const Source& s = source();
    std::vector<ring::RingSegment> segments;
    s.ring.clone_segments(0, s.ring.segments().size(), segments);
    const clip::ClipAudioTrackDescription descriptions[] = {{s.audio, "System audio", 0}};
    const clip::GatheredClip gathered = clip::gather_clip(segments, {s.format, descriptions});
    const std::vector<mp4::Mp4Track> tracks =
        clip::clip_tracks({s.format, gathered.video.samples, gathered.audio});
    const std::vector<mp4::SampleRef> order = mp4::interleave(tracks);
    std::size_t head = 0;
    for (auto _ : state) {
        auto layout = mp4::lay_out_moov_first(tracks, order, mp4::ChunkOffsets::bits32);
        head = layout->head.size();
        benchmark::DoNotOptimize(layout);
    }
    state.counters["samples"] = static_cast<double>(order.size());
    state.counters["head_bytes"] = static_cast<double>(head);
}

BENCHMARK_CAPTURE(BM_ClipSave, tmpfs, tmpfs_dir / "out")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_FfmpegStreamCopy, tmpfs, tmpfs_dir / "out", false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_RawWriteFsync, tmpfs, tmpfs_dir / "out")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_ClipSave, disk_fsync, disk_dir())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_FfmpegStreamCopy, disk_fsync, disk_dir(), true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RawWriteFsync, disk, disk_dir())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_BuildMoovTwice)->Unit(benchmark::kMicrosecond);

}  // namespace
