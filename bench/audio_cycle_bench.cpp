// One 10 ms cycle of an audio track's mixing: a 480-frame packet of 48 kHz float stereo and a
// 441-frame packet of 44.1 kHz 16-bit mono pushed onto the timeline, mixed with the limiter and
// converted to 16-bit PCM; beside its floor in the same run, a plain loop that reads the same
// samples and writes as many 16-bit samples, without timeline, resampling or limiter.
// The counter "allocations" is the number of operator new calls per cycle at steady state (it
// must be 0); "budget_percent" is the cycle's share of its 10 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/testing/allocation_counter.h"
#include "media/audio/mixer.h"

namespace {

using nurvo::audio::SourceKind;
using nurvo::mix::CapturedPacket;
using nurvo::mix::Mixer;

std::vector<std::uint8_t> float_stereo_packet() {
    std::vector<float> samples(960);
    for (std::size_t i = 0; i < 480; ++i) {
        samples[2 * i] = samples[2 * i + 1] = 0.5f * std::sin(static_cast<float>(i) * 0.13f);
    }
    std::vector<std::uint8_t> bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> s16_mono_packet() {
    std::vector<std::uint8_t> bytes(441 * 2);
    for (std::size_t i = 0; i < 441; ++i) {
        const auto value = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.2)));
        bytes[2 * i] = static_cast<std::uint8_t>(value & 0xff);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}

void to_pcm(const std::vector<float>& mixed, std::vector<std::uint8_t>& pcm) {
    pcm.clear();
    for (const float sample : mixed) {
        const auto value = static_cast<std::uint16_t>(nurvo::pcm::to_s16(sample));
        pcm.push_back(static_cast<std::uint8_t>(value & 0xff));
        pcm.push_back(static_cast<std::uint8_t>(value >> 8));
    }
}

void BM_MixingCycle(benchmark::State& state) {
    const auto system = float_stereo_packet();
    const auto microphone = s16_mono_packet();
    Mixer mixer;
    mixer.add_input({2, 8, 48000, 32, true}, 1.0f, SourceKind::system);
    mixer.add_input({1, 2, 44100, 16, false}, 1.0f, SourceKind::microphone);
    std::vector<float> mixed;
    mixed.reserve(48000);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(192000);
    std::int64_t now_us = 0;
    auto cycle = [&] {
        mixer.push(0, CapturedPacket{true, now_us, system, 480, false});
        mixer.push(1, CapturedPacket{true, now_us, microphone, 441, false});
        now_us += 10'000;
        mixed.clear();
        mixer.mix(mixed);
        to_pcm(mixed, pcm);
        benchmark::DoNotOptimize(pcm.data());
    };
    for (int warm = 0; warm < 200; ++warm) {
        cycle();
    }
    const auto allocations_before = nurvo::testing::allocation_count();
    for (auto _ : state) {
        cycle();
    }
    state.counters["allocations"] = benchmark::Counter(
        static_cast<double>(nurvo::testing::allocation_count() - allocations_before),
        benchmark::Counter::kAvgIterations);
    state.counters["budget_percent"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 10000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixingCycle);

// The floor: read the same 921 input frames and write 960 stereo 16-bit frames.
void BM_PlainConversionFloor(benchmark::State& state) {
    const auto system = float_stereo_packet();
    const auto microphone = s16_mono_packet();
    std::vector<float> mixed(960);
    std::vector<std::uint8_t> pcm;
    pcm.reserve(192000);
    for (auto _ : state) {
        for (std::size_t i = 0; i < 480; ++i) {
            float left = 0;
            float right = 0;
            std::memcpy(&left, system.data() + 8 * i, 4);
            std::memcpy(&right, system.data() + 8 * i + 4, 4);
            const auto mono =
                static_cast<float>(static_cast<std::int16_t>(
                    microphone[2 * (i * 441 / 480)] | (microphone[2 * (i * 441 / 480) + 1] << 8))) /
                32768.0f;
            mixed[2 * i] = left + mono;
            mixed[2 * i + 1] = right + mono;
        }
        to_pcm(mixed, pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_PlainConversionFloor);

}  // namespace
