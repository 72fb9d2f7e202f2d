// The packet pump carrying ten minutes of 120 fps video and two audio tracks (payloads taken
// from the "bframes" fixture) into the replay ring and a session file on tmpfs. The messages are
// queued on the channel first and the pump thread then drains them, so the time is the pump's
// own work (receive, formats, session slot, file, ring) and not the senders'. Beside it in the
// same run, the floor: the same packets pushed straight into a ReplayRing and a RecordingWriter
// on one thread. A watcher takes the ring lock every 50 µs while the pump runs; its longest wait
// bounds the longest hold from above (on a busy machine it also counts preemption).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/os/thread_name.h"
#include "mux/testing/media_fixtures.h"
#include "service/pump.h"

namespace {

using namespace nurvo;
using Clock = std::chrono::steady_clock;

constexpr int minutes = 10;
constexpr int video_fps = 120;
constexpr std::int64_t audio_frame_us = 21'333;

struct Feed {
    VideoFormat video_format;
    AudioFormat audio_format;
    std::vector<MediaPacket> packets;  // in arrival order
};

const Feed& feed() {
    static const Feed built = [] {
        Feed f;
        const auto clip = mux_testing::load_clip("bframes");
        std::vector<SharedBytes> keyframes;
        std::vector<SharedBytes> frames;
        std::vector<SharedBytes> sounds;
        for (const auto& p : clip.packets) {
            const MediaPacket packet = mux_testing::media_packet(clip, p);
            auto& list = packet.kind == PacketKind::audio ? sounds
                         : packet.keyframe                ? keyframes
                                                          : frames;
            list.push_back(packet.payload);
        }
        const auto& video_track = clip.tracks.at(0);
        const auto& audio_track = clip.tracks.at(1);
        f.video_format = VideoFormat{video_track.config, 8'333, video_track.width,
                                     video_track.height};
        f.audio_format = AudioFormat{audio_track.config, audio_track.timescale,
                                     audio_track.bitrate, audio_track.channels};
        const std::int64_t frame_us = 1'000'000 / video_fps;
        std::int64_t next_audio_us = 0;
        std::size_t sound = 0;
        for (int i = 0; i < minutes * 60 * video_fps; ++i) {
            const std::int64_t t = i * frame_us;
            const bool keyframe = i % video_fps == 0;
            const SharedBytes& payload = keyframe ? keyframes[(i / video_fps) % keyframes.size()]
                                                  : frames[static_cast<std::size_t>(i) % frames.size()];
            f.packets.push_back({payload, t, t, frame_us, PacketKind::video, 0, keyframe});
            while (next_audio_us <= t) {
                for (std::uint8_t track = 0; track < 2; ++track) {
                    f.packets.push_back({sounds[sound++ % sounds.size()], next_audio_us,
                                         next_audio_us, audio_frame_us, PacketKind::audio, track,
                                         true});
                }
                next_audio_us += audio_frame_us;
            }
        }
        return f;
    }();
    return built;
}

// CPU seconds of the calling thread: on a shared machine wall time mostly measures waiting.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

const std::filesystem::path session_path = "/dev/shm/nurvo-bench-pump/Session.mp4";

ring::ReplayRing fresh_ring() {
    return ring::ReplayRing(60'000'000, 512ULL * 1024 * 1024);
}

service::pipeline::PumpLinks fresh_links() {
    using namespace service;
    service::pipeline::PumpLinks links{
        std::make_shared<Guarded<ring::ReplayRing>>(LockRank::ring, fresh_ring()),
        std::make_shared<Guarded<std::optional<std::string>>>(LockRank::last_error),
        std::make_shared<std::atomic<bool>>(false),
        std::make_shared<Guarded<SessionRecording>>(LockRank::session,
                                                    session::Requested{session_path}),
        std::make_shared<Guarded<TrackNames>>(LockRank::audio_track_names,
                                              TrackNames{{0, "System audio"}, {1, "Microphone"}}),
        std::make_shared<std::atomic<bool>>(true),
        std::make_shared<Subscribers>(LockRank::alone),
        os::create_disk_file};
    return links;
}

void finish_session(service::pipeline::PumpLinks& links, benchmark::State& state) {
    auto slot = links.session->lock();
    auto* running = std::get_if<service::session::Running>(&*slot);
    if (running == nullptr) {
        state.SkipWithError("no session file");
        return;
    }
    auto finished = running->writer->finish();
    if (!finished || !*finished) {
        state.SkipWithError("finish failed");
        return;
    }
    std::filesystem::remove((*finished)->final_path);
}

void BM_PumpIntoRingAndSession(benchmark::State& state) {
    const Feed& f = feed();
    double longest_wait_us = 0;
    double pump_cpu_seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(session_path.parent_path());
        auto links = fresh_links();
        auto [sender, receiver] = media::make_service_channel();
        (void)sender.try_send(VideoFormat(f.video_format));
        (void)sender.try_send(TrackAudioFormat{0, f.audio_format});
        (void)sender.try_send(TrackAudioFormat{1, f.audio_format});
        for (const MediaPacket& packet : f.packets) {
            (void)sender.try_send(MediaPacket(packet));
        }
        sender.reset();
        const auto start = Clock::now();
        std::thread pump([receiver = std::move(receiver), links, &pump_cpu_seconds]() mutable {
            os::set_current_thread_name("bench-pump");
            const double cpu_start = thread_cpu_seconds();
            service::pipeline::pump(std::move(receiver), std::move(links));
            pump_cpu_seconds += thread_cpu_seconds() - cpu_start;
        });
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done.load()) {
                const auto asked = Clock::now();
                { auto ring = links.ring->lock(); }
                longest_wait_us = std::max(
                    longest_wait_us,
                    std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        pump.join();
        const auto elapsed = Clock::now() - start;
        done = true;
        watcher.join();
        finish_session(links, state);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["packets"] = static_cast<double>(f.packets.size());
    state.counters["ring_lock_wait_max_us"] = longest_wait_us;
    state.counters["pump_cpu_ms"] =
        pump_cpu_seconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PumpIntoRingAndSession)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// The floor's one thread is a fresh thread per iteration, like the pump's, so that both pay the
// same for a new thread's first allocations.
void BM_RingAndWriterFloor(benchmark::State& state) {
    const Feed& f = feed();
    double cpu_seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(session_path.parent_path());
        std::filesystem::create_directories(session_path.parent_path());
        const char* failure = nullptr;
        const auto start = Clock::now();
        std::thread floor([&] {
            os::set_current_thread_name("bench-floor");
            const double cpu_start = thread_cpu_seconds();
            ring::ReplayRing ring = fresh_ring();
            ring.video_format = f.video_format;
            auto writer = record::RecordingWriter::create(
                session_path, f.video_format,
                {{f.audio_format, "System audio", 0}, {f.audio_format, "Microphone", 1}});
            if (!writer) {
                failure = "create failed";
                return;
            }
            for (const MediaPacket& packet : f.packets) {
                auto pushed = packet.kind == PacketKind::video ? writer->push_video(packet)
                                                               : writer->push_audio(packet);
                ring.push(MediaPacket(packet));
                if (!pushed) {
                    failure = "write failed";
                    return;
                }
            }
            cpu_seconds += thread_cpu_seconds() - cpu_start;
            auto finished = writer->finish();
            if (!finished || !*finished) {
                failure = "finish failed";
                return;
            }
            std::filesystem::remove((*finished)->final_path);
        });
        floor.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (failure != nullptr) {
            state.SkipWithError(failure);
            return;
        }
    }
    state.counters["packets"] = static_cast<double>(f.packets.size());
    state.counters["floor_cpu_ms"] = cpu_seconds * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RingAndWriterFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace
