// Recorder::save_clip(60) from a full replay ring (bench/clip_source.h: 60 s at 40 Mbit/s,
// 1280x720 at 60 fps, one AAC track) into a folder on tmpfs and one on disk, each iteration
// followed in the same folder by its floor: one write of the clip's byte count from memory,
// then fsync. The reported time is the save's; "floor_ms" and "ratio" (save / floor, over the
// run) sit beside it. Goals: at most 1.5x on tmpfs, 1.15x on disk.
//
// The ring lock is held only while the range is copied (ReplayRing::clone_segments with the
// range choice): BM_RangeCopy measures that hold for this ring and for the worst one the
// settings allow (130 s at 120 fps with two audio tracks).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "bench/buffered.h"
#include "bench/clip_source.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "media/testing/fake_platform.h"
#include "mux/clip/clip_writer.h"
#include "service/capture/clips.h"
#include "service/daemon.h"
#include "service/tests/daemon_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace nurvo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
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

// A Daemon capturing on the scripted platform, its video source and audio track sending the
// source's packets (payloads shared), which the pump files into the ring as a capture does. The
// settings' 90 s window and budget hold all 60 s.
std::shared_ptr<service::Daemon> daemon_saving_to(const fs::path& folder,
                                                  const nurvo::testing::TempDir& data) {
    config::Config settings;
    settings.storage.clips_dir = os::path_to_utf8(folder);
    settings.overlay.enabled = false;
    settings.overlay.sound = false;
    settings.buffer.seconds = 90;
    settings.buffer.max_ram_mib = 4096;
    settings.video.max_bitrate_kbps = 100'000;
    settings.audio.system_audio = true;
    settings.audio.microphone = false;
    const bench::Source& s = bench::source();
    std::shared_ptr<media::testing::FakePlatform> platform = service::testing::fake_platform(data);
    platform->change_script([&](media::testing::PlatformScript& script) {
        script.video.messages = {s.format};
        media::testing::ScriptedSource track;
        track.messages = {TrackAudioFormat{0, s.audio}};
        for (const ring::RingSegment& segment : s.ring.segments()) {
            script.video.messages.insert(script.video.messages.end(), segment.video.begin(),
                                         segment.video.end());
            track.messages.insert(track.messages.end(), segment.audio.begin(), segment.audio.end());
        }
        script.audio_tracks = {std::move(track)};
    });
    auto daemon = service::testing::make_daemon(platform, settings);
    // The audio after the last picture stays held for video that never comes: a few frames.
    const std::uint64_t nearly_all = s.ring.total_bytes() - s.ring.total_bytes() / 100;
    if (!daemon->recorder().start_capture(video::CaptureTarget{}) ||
        !bench::wait_until_buffered(*daemon, nearly_all)) {
        std::abort();
    }
    return daemon;
}

void BM_SaveClipAgainstWriteFsync(benchmark::State& state, const fs::path& folder) {
    fs::create_directories(folder);
    nurvo::testing::TempDir data;
    auto daemon = daemon_saving_to(folder, data);
    double save_ms = 0;
    double floor_ms = 0;
    std::uint64_t bytes = 0;
    auto one_round = [&](bool timed) {
        auto started = Clock::now();
        Result<ipc::ClipEntry> saved = daemon->recorder().save_clip(60, false);
        const double took = ms_since(started);
        if (!saved) {
            state.SkipWithError(saved.error().message.c_str());
            return;
        }
        bytes = saved->bytes;
        fs::remove(saved->path);
        const fs::path raw = folder / "floor.bin";
        started = Clock::now();
        raw_write(raw, bytes);
        const double floor_took = ms_since(started);
        fs::remove(raw);
        if (timed) {
            save_ms += took;
            floor_ms += floor_took;
            state.SetIterationTime(took / 1000.0);
        }
    };
    one_round(false);  // the first writes after the set-up pay for fresh pages
    for (auto _ : state) {
        one_round(true);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["save_ms"] = save_ms / n;
    state.counters["floor_ms"] = floor_ms / n;
    state.counters["ratio"] = floor_ms > 0 ? save_ms / floor_ms : 0;
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

// A ring of `seconds` at `fps` with `audio_tracks` AAC tracks (1024 samples at 48 kHz), one
// keyframe a second; small shared payloads, since the copy shares them.
ring::ReplayRing made_up_ring(int seconds, int fps, int audio_tracks) {
    ring::ReplayRing ring(std::int64_t{1} << 50, std::uint64_t{1} << 50);
    const SharedBytes payload = SharedBytes::copy_of(std::vector<std::uint8_t>(64, 1));
    const std::int64_t frame_us = 1'000'000 / fps;
    const std::int64_t aac_us = 21'333;
    std::int64_t next_audio_us = 0;
    for (std::int64_t frame = 0; frame < std::int64_t{seconds} * fps; ++frame) {
        const std::int64_t pts = frame * frame_us;
        ring.push(MediaPacket{payload, pts, pts, frame_us, PacketKind::video, 0, frame % fps == 0});
        for (; next_audio_us < pts + frame_us; next_audio_us += aac_us) {
            for (int track = 0; track < audio_tracks; ++track) {
                ring.push(MediaPacket{payload, next_audio_us, next_audio_us, aac_us,
                                      PacketKind::audio, static_cast<std::uint8_t>(track), true});
            }
        }
    }
    return ring;
}

// What save_clip does under the ring lock for a range of `seconds`: choose and copy.
void BM_RangeCopy(benchmark::State& state, const ring::ReplayRing* given, int seconds) {
    static const ring::ReplayRing worst = made_up_ring(130, 120, 2);
    const ring::ReplayRing& ring = given != nullptr ? *given : worst;
    std::size_t packets = 0;
    for (auto _ : state) {
        std::vector<ring::RingSegment> segments;
        const auto first = service::capture::clips::first_clip_segment(
            ring, ring.newest_end_us(), std::int64_t{seconds} * 1'000'000);
        ring.clone_segments(*first, ring.segments().size() - *first, segments);
        packets = 0;
        for (const auto& segment : segments) {
            packets += segment.video.size() + segment.audio.size();
        }
        benchmark::DoNotOptimize(segments);
    }
    state.counters["packets"] = static_cast<double>(packets);
}

BENCHMARK_CAPTURE(BM_SaveClipAgainstWriteFsync, tmpfs, bench::tmpfs_dir / "save")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_SaveClipAgainstWriteFsync, disk, bench::disk_dir() / "save")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_RangeCopy, source_60s, &bench::source().ring, 60)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RangeCopy, worst_130s_120fps_2tracks, nullptr, 130)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
