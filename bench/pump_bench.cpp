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
#include "service/capture/pump.h"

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
        f.video_format =
            VideoFormat{video_track.config, 8'333, video_track.width, video_track.height};
        f.audio_format = AudioFormat{audio_track.config, audio_track.timescale, audio_track.bitrate,
                                     audio_track.channels};
        const std::int64_t frame_us = 1'000'000 / video_fps;
        std::int64_t next_audio_us = 0;
        std::size_t sound = 0;
        for (int i = 0; i < minutes * 60 * video_fps; ++i) {
            const std::int64_t t = i * frame_us;
            const bool keyframe = i % video_fps == 0;
            const SharedBytes& payload = keyframe
                                             ? keyframes[(i / video_fps) % keyframes.size()]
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

service::capture::pipeline::PumpLinks fresh_links() {
    using namespace service;
    service::capture::pipeline::PumpLinks links{
        std::make_shared<Guarded<ring::ReplayRing>>(LockRank::ring, fresh_ring()),
        std::make_shared<Guarded<std::optional<std::string>>>(LockRank::last_error),
        std::make_shared<std::atomic<bool>>(false),
        std::make_shared<Guarded<capture::SessionRecording>>(
            LockRank::session, capture::session::Requested{session_path}),
        std::make_shared<Guarded<capture::TrackNames>>(
            LockRank::audio_track_names,
            capture::TrackNames{{0, "System audio"}, {1, "Microphone"}}),
        std::make_shared<std::atomic<bool>>(true),
        std::make_shared<Subscribers>(LockRank::alone),
        os::create_disk_file};
    return links;
}

void finish_session(service::capture::pipeline::PumpLinks& links, benchmark::State& state) {
    auto slot = links.session->lock();
    auto* running = std::get_if<service::capture::session::Running>(&*slot);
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
            service::capture::pipeline::pump(std::move(receiver), std::move(links));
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

// A session part of 1 GiB rolls over (its 11 h 55 min are up) while capture goes on: finishing
// it writes its index and forces the gigabyte to the disk. The folder is on the disk of the
// system's temporary folder, not tmpfs, so the disk's real time is in the finish. A watcher
// looks every 50 µs: the longest stretch in which nothing new reached the ring once the rollover
// keyframe was sent (the pump stalled), and its longest wait for the session lock (what status
// and capture control wait). Messages are queued first, so any stall is the pump's own.
void BM_RolloverOfAGigabytePart(benchmark::State& state) {
    constexpr int big_frames = 1024;
    constexpr std::size_t big_bytes = 1 << 20;
    constexpr int frames_after = 2400;  // 20 s at 120 fps
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "nurvo-bench-rollover";
    const SharedBytes big = SharedBytes::copy_of(std::vector<std::uint8_t>(big_bytes, 0x5A));
    const SharedBytes small = SharedBytes::copy_of(std::vector<std::uint8_t>(1024, 0x33));
    const std::int64_t big_step_us = service::capture::pipeline::part_rollover_us / big_frames;
    const std::int64_t frame_us = 1'000'000 / video_fps;
    const VideoFormat format = feed().video_format;
    double longest_gap_us = 0;
    double longest_lock_wait_us = 0;
    for (auto _ : state) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        auto links = fresh_links();
        links.session->replace(service::capture::session::Requested{folder / "Session.mp4"});
        links.track_names->replace({});
        auto [sender, receiver] = media::make_service_channel();
        (void)sender.try_send(VideoFormat(format));
        for (int i = 0; i < big_frames; ++i) {
            const std::int64_t t = i * big_step_us;
            (void)sender.try_send(MediaPacket{big, t, t, big_step_us, PacketKind::video, 0, true});
        }
        const std::int64_t rollover_us = service::capture::pipeline::part_rollover_us;
        for (int i = 0; i < frames_after; ++i) {
            const std::int64_t t = rollover_us + i * frame_us;
            (void)sender.try_send(
                MediaPacket{small, t, t, frame_us, PacketKind::video, 0, i % video_fps == 0});
        }
        sender.reset();
        std::thread pump([receiver = std::move(receiver), links]() mutable {
            os::set_current_thread_name("bench-pump");
            service::capture::pipeline::pump(std::move(receiver), std::move(links));
        });
        // Two watchers, so that one waiting for the session lock does not hide the ring's
        // progress from the other.
        std::atomic<bool> all_in_ring{false};
        std::thread ring_watcher([&] {
            std::int64_t last_end = -1;
            auto last_change = Clock::now();
            const auto give_up = Clock::now() + std::chrono::minutes(5);
            while (Clock::now() < give_up) {
                const std::int64_t end =
                    links.ring->with([](const auto& ring) { return ring.newest_end_us(); });
                const auto now = Clock::now();
                if (end != last_end) {
                    if (last_end >= rollover_us - big_step_us) {
                        longest_gap_us = std::max(
                            longest_gap_us,
                            std::chrono::duration<double, std::micro>(now - last_change).count());
                    }
                    last_end = end;
                    last_change = now;
                }
                if (end >= rollover_us + (frames_after - 1) * frame_us) {
                    break;  // everything after the rollover reached the ring
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            all_in_ring = true;
        });
        std::thread lock_watcher([&] {
            while (!all_in_ring.load()) {
                const auto asked = Clock::now();
                { auto slot = links.session->lock(); }
                longest_lock_wait_us = std::max(
                    longest_lock_wait_us,
                    std::chrono::duration<double, std::micro>(Clock::now() - asked).count());
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        ring_watcher.join();
        lock_watcher.join();
        pump.join();  // and with it the finish of the first part
        finish_session(links, state);
        if (!std::filesystem::exists(folder / "Session.mp4")) {
            state.SkipWithError("the first part was not finished");
        }
        std::filesystem::remove_all(folder);
    }
    state.counters["ring_push_gap_max_ms"] = longest_gap_us / 1000;
    state.counters["session_lock_wait_max_ms"] = longest_lock_wait_us / 1000;
}
BENCHMARK(BM_RolloverOfAGigabytePart)->Unit(benchmark::kMillisecond)->Iterations(3);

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
