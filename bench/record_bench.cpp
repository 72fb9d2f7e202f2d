// The session writer at the heaviest settings (120 fps at 150 Mbit/s with two 320 kbit/s AAC
// tracks), one minute of packets per iteration, on tmpfs and on disk. Beside it in the same run,
// the floor: the same payloads through the same 4 MiB buffered file writer, forced to disk at the
// end. Counters give the mean and the worst single push, which the recorder's packet pump waits
// for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/record/recording_writer.h"

namespace {

using namespace nurvo;
using Clock = std::chrono::steady_clock;

// Each iteration carries 60 × 120 = 7,200 video packets plus the interleaved audio.
constexpr int seconds = 60;
constexpr int video_fps = 120;
// The per-frame share of the video bitrate in bytes; the division is exact here, so no byte is
// lost to truncation.
constexpr std::size_t video_frame_bytes = 150'000'000 / 8 / video_fps;  // 156,250
constexpr std::int64_t audio_frame_us = 21'333;                         // 1024 samples at 48 kHz
// 320,000 / 8 = 40,000 bytes per second, times 1024 samples = 40,960,000, divided by 48,000 gives
// 853.33, truncated to 853.
constexpr std::size_t audio_frame_bytes = 320'000 / 8 * 1024 / 48'000;  // 853

// Built once with its total payload size so that each benchmark can report bytes per second
// without summing again.
struct Feed {
    std::vector<MediaPacket> packets;  // in arrival order
    std::uint64_t bytes = 0;
};

// A function-local static built on the first call, which comes before either benchmark's timed
// loop; every packet shares one of three payload buffers, and keyframes are four times an ordinary
// frame.
const Feed& feed() {
    static const Feed built = [] {
        Feed f;
        const auto key = SharedBytes::copy_of(std::vector<std::uint8_t>(video_frame_bytes * 4, 1));
        const auto frame = SharedBytes::copy_of(std::vector<std::uint8_t>(video_frame_bytes, 2));
        const auto sound = SharedBytes::copy_of(std::vector<std::uint8_t>(audio_frame_bytes, 3));
        const std::int64_t frame_us = 1'000'000 / video_fps;
        std::int64_t next_audio_us = 0;
        // After each video frame at t, every audio frame due at or before t is sent for both
        // tracks. Frame 0 at 0 sends the pair at 0; frames at 8,333 and 16,666 send none; the
        // frame at 24,999 sends the pair at 21,333.
        for (int i = 0; i < seconds * video_fps; ++i) {
            const std::int64_t t = i * frame_us;
            const bool keyframe = i % video_fps == 0;
            f.packets.push_back(
                {keyframe ? key : frame, t, t, frame_us, PacketKind::video, 0, keyframe});
            while (next_audio_us <= t) {
                for (std::uint8_t track = 0; track < 2; ++track) {
                    f.packets.push_back({sound, next_audio_us, next_audio_us, audio_frame_us,
                                         PacketKind::audio, track, true});
                }
                next_audio_us += audio_frame_us;
            }
        }
        // Sixty keyframes of 625,000 bytes and 7,140 frames of 156,250 bytes make up most of this
        // total.
        for (const auto& p : f.packets) {
            f.bytes += p.payload.size();
        }
        return f;
    }();
    return built;
}

// Argument 0 picks /dev/shm (tmpfs) and any other value picks the system temporary folder, so
// "disk:1" is the on-disk run.
std::filesystem::path folder_for(int place) {
    return place == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path();
}

// The worst and the total push time accumulate over every iteration, so the counters cover both
// runs of a place. The finish, with its flush, falls outside the push timings but inside the
// iteration time.
void BM_SessionWriter(benchmark::State& state) {
    const Feed& f = feed();
    const std::filesystem::path folder = folder_for(static_cast<int>(state.range(0)));
    double worst_push_us = 0;
    double total_push_us = 0;
    std::uint64_t pushes = 0;
    for (auto _ : state) {
        const auto path = folder / "nurvo-bench-session.mp4";
        // Clears a file left by an interrupted run, so that create starts fresh.
        std::filesystem::remove(path);
        auto writer = record::RecordingWriter::create(
            path, VideoFormat{{1, 0x64, 0, 0x28, 0xFF, 0xE0, 0}, 8333, 1920, 1080},
            {{AudioFormat{{0x11, 0x90}, 48'000, 320'000, 2}, "Game", 0},
             {AudioFormat{{0x11, 0x90}, 48'000, 320'000, 2}, "Mic", 1}});
        for (const auto& packet : f.packets) {
            const auto start = Clock::now();
            auto pushed = packet.kind == PacketKind::video ? writer->push_video(packet)
                                                           : writer->push_audio(packet);
            // Each push is timed alone, because the pump waits on a single push and a mean would
            // hide one slow push.
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            worst_push_us = std::max(worst_push_us, us);
            total_push_us += us;
            ++pushes;
            // The time is recorded before the check, so a failing push still counts; the run then
            // stops with the writer's own message.
            if (!pushed) {
                state.SkipWithError(pushed.error().message.c_str());
                return;
            }
        }
        // The result is nested: both the outer and the inner value must hold before final_path is
        // read.
        auto summary = writer->finish();
        if (!summary || !*summary) {
            state.SkipWithError("finish failed");
            return;
        }
        std::filesystem::remove((*summary)->final_path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
    state.counters["push_mean_us"] = total_push_us / static_cast<double>(pushes);
    state.counters["push_worst_us"] = worst_push_us;
}
BENCHMARK(BM_SessionWriter)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("disk")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Writes only the raw payloads, with no container, through a buffer of the writer's size, so the
// gap to BM_SessionWriter is the cost of the format.
void BM_BufferedWriteFloor(benchmark::State& state) {
    const Feed& f = feed();
    const std::filesystem::path folder = folder_for(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto path = folder / "nurvo-bench-floor.bin";
        auto file = os::OutputFile::create(path);
        os::BufferedFileWriter writer(std::move(*file), record::write_buffer_bytes);
        for (const auto& packet : f.packets) {
            if (!writer.write(packet.payload.bytes())) {
                state.SkipWithError("write failed");
                return;
            }
        }
        if (!writer.finish()) {
            state.SkipWithError("finish failed");
            return;
        }
        std::filesystem::remove(path);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes));
}
BENCHMARK(BM_BufferedWriteFloor)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("disk")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
