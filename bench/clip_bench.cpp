// Saving a 60 s, 40 Mbit/s clip (1280x720 at 60 fps and one 48 kHz AAC track) from packets held in
// a replay ring, each measured beside its reference in the same run and the same folder:
// - on tmpfs (/dev/shm): our clip writer against `ffmpeg -c copy` of the same source file, and
//   against writing the same number of bytes from memory (the floor);
// - on disk (NURVO_BENCH_DISK, default /var/tmp/nurvo-bench), every file forced to disk: our
//   writer against `ffmpeg -c copy` followed by `sync` of its file, and against writing the
//   same number of bytes from memory plus fsync (the floor);
// - building the moov twice for the clip's sample tables, without any file.
// The source is made once with ffmpeg (testsrc2 with noise, libx264, native AAC) and kept in
// /dev/shm/nurvo-bench-clip. Every file benchmark first runs once untimed: on this virtual
// machine the first writes after the set-up pay for fresh pages several times over.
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

#include "core/os/file.h"
#include "core/ring/replay_ring.h"
#include "core/support/ticks.h"
#include "mux/clip/clip_writer.h"
#include "mux/clip/save_clip.h"
#include "mux/mp4/moov_first.h"

namespace {

namespace fs = std::filesystem;
using namespace nurvo;

const fs::path tmpfs_dir = "/dev/shm/nurvo-bench-clip";

fs::path disk_dir() {
    const char* configured = std::getenv("NURVO_BENCH_DISK");
    return configured != nullptr ? fs::path(configured) : fs::path("/var/tmp/nurvo-bench");
}

std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return output;
}

std::vector<std::uint8_t> extradata(const std::string& path, const char* stream) {
    // ffprobe prints it as a hex dump: "00000000: 0164 001f ...  ascii".
    std::istringstream lines(run(std::string("ffprobe -v error -select_streams ") + stream +
                                 " -show_entries stream=extradata -show_data -of default=nw=1 '" +
                                 path + "'"));
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon != 8) {
            continue;
        }
        std::string hex = line.substr(colon + 2, 39);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

struct Source {
    fs::path path;
    std::uint64_t file_bytes = 0;
    ring::ReplayRing ring{3'600'000'000, 1ull << 40};
    VideoFormat format;
    AudioFormat audio;
};

const Source& source() {
    static const Source* made = [] {
        auto* s = new Source;
        fs::create_directories(tmpfs_dir);
        s->path = tmpfs_dir / "source.mp4";
        if (!fs::exists(s->path)) {
            run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=60 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000 -t 60 -map 0:v -map 1:a "
                "-vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M "
                "-bufsize 40M -g 60 -bf 0 -c:a aac -b:a 160k -video_track_timescale 90000 '" +
                (tmpfs_dir / "making.mp4").string() + "'");
            fs::rename(tmpfs_dir / "making.mp4", s->path);
        }
        s->file_bytes = fs::file_size(s->path);
        std::string file(s->file_bytes, '\0');
        std::ifstream(s->path, std::ios::binary).read(file.data(), file.size());

        s->format = {extradata(s->path, "v:0"), 16667, 1280, 720};
        s->audio = {extradata(s->path, "a:0"), 48000, 160000, 2};
        std::istringstream lines(
            run("ffprobe -v error -show_entries "
                "packet=stream_index,pts,dts,duration,size,pos,flags -of csv=p=0 '" +
                s->path.string() + "'"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty()) {
                continue;  // side data (the AAC priming frame's) leaves an empty line
            }
            std::istringstream fields(line);
            std::string f[7];
            for (std::string& field : f)
                std::getline(fields, field, ',');
            const bool audio = f[0] == "1";
            const std::uint32_t rate = audio ? 48000 : 90000;
            auto us = [&](const std::string& ticks) {
                return saturate_i64(scale_rounded(std::stoll(ticks), 1'000'000, rate));
            };
            const std::uint64_t size = std::stoull(f[4]);
            const std::uint64_t position = std::stoull(f[5]);
            const std::span<const std::uint8_t> payload(
                reinterpret_cast<const std::uint8_t*>(file.data()) + position, size);
            s->ring.push(MediaPacket{SharedBytes::copy_of(payload), us(f[1]), us(f[2]), us(f[3]),
                                     audio ? PacketKind::audio : PacketKind::video, 0,
                                     f[6].starts_with("K")});
        }
        return s;
    }();
    return *made;
}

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
