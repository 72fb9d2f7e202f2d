// The audio test's WAV file: 60 s of mix (the longest test the command line runs) converted to
// 16-bit PCM and written through the 8192-byte buffered writer; beside its floor in the same
// run, the same conversion into one buffer written with a single call. Both produce the same
// bytes in a fresh file under the temporary folder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "media/audio/pcm.h"
#include "media/audio/wav_file.h"

namespace {

constexpr std::size_t sixty_seconds = 60 * 48000 * 2;

const std::vector<float>& mix() {
    static const std::vector<float> samples = [] {
        std::vector<float> out(sixty_seconds);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = 0.7f * std::sin(static_cast<float>(i / 2) * 0.0575f);
        }
        return out;
    }();
    return samples;
}

std::filesystem::path bench_file() {
    return std::filesystem::temp_directory_path() / "nurvo_bench_audio_test.wav";
}

void BM_WavWriter(benchmark::State& state) {
    for (auto _ : state) {
        if (!nurvo::audio::write_wav(bench_file(), mix())) {
            state.SkipWithError("write failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sixty_seconds * 2));
}

void BM_FloorOneWrite(benchmark::State& state) {
    std::vector<std::int16_t> pcm(sixty_seconds);
    for (auto _ : state) {
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            pcm[i] = nurvo::pcm::to_s16(mix()[i]);
        }
        const auto header = nurvo::audio::wav_header(static_cast<std::uint32_t>(pcm.size() * 2));
        std::FILE* file = std::fopen(bench_file().c_str(), "wb");
        if (file == nullptr) {
            state.SkipWithError("open failed");
            break;
        }
        std::fwrite(header.data(), 1, header.size(), file);
        std::fwrite(pcm.data(), 2, pcm.size(), file);
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sixty_seconds * 2));
}

BENCHMARK(BM_WavWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorOneWrite)->Unit(benchmark::kMillisecond);

}  // namespace
