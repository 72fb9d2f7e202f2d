// The replay ring at its worst settings (120 fps, 150 Mbit/s, two 320 kbit/s AAC tracks, a 130 s
// window plus a 4 s keyframe interval, the matching byte budget), each measured beside its floor
// in the same run:
// - push (with its trim) against appending the same packet handles to a plain std::deque;
// - clone_segments of a full ring against copying as many shared handles into a vector.
// Allocations are counted through a replaced operator new (nurvo_allocation_counter).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <deque>
#include <memory>
#include <vector>

#include "core/ring/replay_ring.h"
#include "core/testing/allocation_counter.h"

namespace {

using nurvo::MediaPacket;
using nurvo::PacketKind;
using nurvo::SharedBytes;
using nurvo::ring::ReplayRing;
using nurvo::ring::RingSegment;

constexpr std::int64_t fps = 120;
constexpr std::int64_t keyframe_interval_frames = 4 * fps;
constexpr std::int64_t video_bits_per_second = 150'000'000;
constexpr std::int64_t audio_bits_per_second = 320'000;
constexpr int audio_tracks = 2;
constexpr std::int64_t audio_frame_us = 21'333;  // 1024 samples at 48 kHz
constexpr std::int64_t window_us = 130'000'000;  // 120 s buffer + 10 s kept after
// (120 + 10 + 4) s × (150,000 + 2 × 320) kbit/s × 125 bytes per kbit.
constexpr std::uint64_t budget_bytes = 134ull * (150'000 + audio_tracks * 320) * 125;
constexpr std::int64_t simulated_us = 600'000'000;  // 10 minutes
// Distinct payload buffers, cycled: more than a full ring holds, so the reference counts touched
// are spread as in real use. Their pages are never written, so they cost address space only.
constexpr std::size_t distinct_payloads = 32'768;

// Freed memory stays with the allocator between iterations, so no measurement pays the page
// faults of taking it back from the system (costly on this virtual machine); both sides of each
// comparison run under the same allocator settings.
const bool allocator_keeps_memory = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// The packet stream in arrival order: video frames with the audio of both tracks interleaved.
const std::vector<MediaPacket>& worst_stream() {
    static const std::vector<MediaPacket> stream = [] {
        const std::size_t frame_bytes = video_bits_per_second / 8 / fps;
        const std::size_t keyframe_bytes = 4 * frame_bytes;
        const std::size_t audio_bytes =
            audio_bits_per_second / 8 * audio_frame_us / 1'000'000;  // 853
        auto payload = [](std::size_t size) {
            return SharedBytes::make(size, [](std::span<std::uint8_t>) {});
        };
        std::vector<SharedBytes> keyframes, frames, audio;
        for (std::size_t i = 0; i < distinct_payloads / 8; ++i) {
            keyframes.push_back(payload(keyframe_bytes));
        }
        for (std::size_t i = 0; i < distinct_payloads; ++i) {
            frames.push_back(payload(frame_bytes));
            audio.push_back(payload(audio_bytes));
        }
        std::vector<MediaPacket> packets;
        std::int64_t next_audio_us = 0;
        std::size_t audio_index = 0;
        for (std::int64_t frame = 0; frame * 1'000'000 / fps < simulated_us; ++frame) {
            const std::int64_t pts_us = frame * 1'000'000 / fps;
            const bool key = frame % keyframe_interval_frames == 0;
            packets.push_back(
                MediaPacket{key ? keyframes[static_cast<std::size_t>(frame) % keyframes.size()]
                                : frames[static_cast<std::size_t>(frame) % frames.size()],
                            pts_us, pts_us, 1'000'000 / fps, PacketKind::video, 0, key});
            while (next_audio_us <= pts_us) {
                for (int track = 0; track < audio_tracks; ++track) {
                    packets.push_back(MediaPacket{audio[audio_index++ % audio.size()],
                                                  next_audio_us, next_audio_us, audio_frame_us,
                                                  PacketKind::audio,
                                                  static_cast<std::uint8_t>(track), false});
                }
                next_audio_us += audio_frame_us;
            }
        }
        return packets;
    }();
    return stream;
}

void report_per_packet(benchmark::State& state, std::uint64_t allocations_counted) {
    const auto packets = static_cast<double>(worst_stream().size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(packets));
    state.counters["ns_per_push"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * packets,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_push"] = static_cast<double>(allocations_counted) /
                                        (static_cast<double>(state.iterations()) * packets);
}

// 10 simulated minutes pushed into a fresh ring per iteration; the ring's release of what it
// still holds at the end is not timed.
void BM_RingPush(benchmark::State& state) {
    const std::vector<MediaPacket>& stream = worst_stream();
    std::uint64_t counted = 0;
    std::uint64_t held_packets = 0;
    for (auto _ : state) {
        auto ring = std::make_unique<ReplayRing>(window_us, budget_bytes);
        const std::uint64_t before = nurvo::testing::allocation_count();
        for (const MediaPacket& packet : stream) {
            ring->push(packet);
        }
        counted += nurvo::testing::allocation_count() - before;
        state.PauseTiming();
        held_packets = 0;
        for (const RingSegment& segment : ring->segments()) {
            held_packets += segment.video.size() + segment.audio.size();
        }
        if (ring->total_bytes() > budget_bytes && ring->segments().size() > 1) {
            state.SkipWithError("the ring holds more than its budget");
        }
        state.counters["held_packets"] = static_cast<double>(held_packets);
        state.counters["held_MB"] = static_cast<double>(ring->total_bytes()) / 1e6;
        state.counters["span_s"] = static_cast<double>(ring->buffered_span_us()) / 1e6;
        ring.reset();
        state.ResumeTiming();
    }
    report_per_packet(state, counted);
}
BENCHMARK(BM_RingPush)->Unit(benchmark::kMillisecond);

// The floor of push: the same handles appended to a plain deque, no segments, no trim.
void BM_PlainDequeAppend(benchmark::State& state) {
    const std::vector<MediaPacket>& stream = worst_stream();
    std::uint64_t counted = 0;
    for (auto _ : state) {
        auto deque = std::make_unique<std::deque<MediaPacket>>();
        const std::uint64_t before = nurvo::testing::allocation_count();
        for (const MediaPacket& packet : stream) {
            deque->push_back(packet);
        }
        counted += nurvo::testing::allocation_count() - before;
        state.PauseTiming();
        deque.reset();
        state.ResumeTiming();
    }
    report_per_packet(state, counted);
}
BENCHMARK(BM_PlainDequeAppend)->Unit(benchmark::kMillisecond);

const ReplayRing& full_ring() {
    static const ReplayRing ring = [] {
        ReplayRing filled(window_us, budget_bytes);
        for (const MediaPacket& packet : worst_stream()) {
            filled.push(packet);
        }
        return filled;
    }();
    return ring;
}

std::size_t packets_in(const ReplayRing& ring) {
    std::size_t count = 0;
    for (const RingSegment& segment : ring.segments()) {
        count += segment.video.size() + segment.audio.size();
    }
    return count;
}

// What clip saving holds the ring's lock for: cloning every segment.
void BM_RingCloneFull(benchmark::State& state) {
    const ReplayRing& ring = full_ring();
    std::uint64_t counted = 0;
    for (auto _ : state) {
        std::vector<RingSegment> clone;
        const std::uint64_t before = nurvo::testing::allocation_count();
        ring.clone_segments(0, ring.segments().size(), clone);
        counted += nurvo::testing::allocation_count() - before;
        benchmark::DoNotOptimize(clone.data());
        state.PauseTiming();
        clone = {};
        state.ResumeTiming();
    }
    state.counters["packets"] = static_cast<double>(packets_in(ring));
    state.counters["segments"] = static_cast<double>(ring.segments().size());
    state.counters["allocs"] =
        static_cast<double>(counted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RingCloneFull)->Unit(benchmark::kMicrosecond);

// The floor of clone: as many shared handles copied into one reserved vector.
void BM_SharedHandleCopy(benchmark::State& state) {
    const ReplayRing& ring = full_ring();
    std::vector<SharedBytes> handles;
    for (const RingSegment& segment : ring.segments()) {
        for (const auto* list : {&segment.video, &segment.audio}) {
            for (const MediaPacket& packet : *list) {
                handles.push_back(packet.payload);
            }
        }
    }
    for (auto _ : state) {
        std::vector<SharedBytes> copy;
        copy.reserve(handles.size());
        for (const SharedBytes& handle : handles) {
            copy.push_back(handle);
        }
        benchmark::DoNotOptimize(copy.data());
        state.PauseTiming();
        copy = {};
        state.ResumeTiming();
    }
    state.counters["packets"] = static_cast<double>(handles.size());
}
BENCHMARK(BM_SharedHandleCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
