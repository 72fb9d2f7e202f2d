// The MP4 reader at its limits, each beside a floor measured in the same run:
// - read_track_samples on a moov of 20,000,000 samples (a size table, one sample per chunk, the
//   largest table a file may hold) against filling a result of that many samples with
//   constants, which is the allocation and memory traffic any reader must pay;
// - read_file over many small clips (the first listing of a clips folder) against opening,
//   sizing and closing the same files.
// Peak resident memory is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/readable_file.h"
#include "core/testing/temp_dir.h"
#include "mux/mp4read/reader.h"
#include "mux/mp4read/tests/mp4_builder.h"

namespace {

using namespace nurvo::mp4read;
using namespace nurvo::mp4read::testing;

constexpr std::uint32_t sample_count = 20'000'000;

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

const ByteVec& big_moov() {
    static const ByteVec payload = [] {
        TrackSpec spec;
        spec.sizes.resize(sample_count);
        spec.chunk_offsets.resize(sample_count);
        std::uint64_t offset = 48;
        for (std::uint32_t i = 0; i < sample_count; ++i) {
            spec.sizes[i] = 1000 + (i % 500);
            spec.chunk_offsets[i] = offset;
            offset += spec.sizes[i];
        }
        spec.co64 = true;
        spec.stts = {{sample_count, 1500}};
        spec.stss = std::vector<std::uint32_t>();
        for (std::uint32_t i = 1; i <= sample_count; i += 120) {
            spec.stss->push_back(i);
        }
        spec.stsc = {{1, 1}};
        return moov_payload({trak(spec)});
    }();
    return payload;
}

void BM_ReadTrackSamples20M(benchmark::State& state) {
    const ByteVec& moov = big_moov();
    for (auto _ : state) {
        auto tracks = read_all_track_samples(moov);
        if (!tracks || tracks->front().samples.size() != sample_count) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(tracks->front().samples.data());
    }
    state.counters["moov_mb"] = static_cast<double>(moov.size()) / 1e6;
    state.counters["s_per_sample"] = benchmark::Counter(
        static_cast<double>(sample_count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_ReadTrackSamples20M)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the result alone, reserved once and filled.
void BM_FillSamples20M(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<Mp4SourceSample> samples;
        samples.reserve(sample_count);
        for (std::uint32_t i = 0; i < sample_count; ++i) {
            samples.push_back({i, 1000, 1500, 0, true});
        }
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_FillSamples20M)->Unit(benchmark::kMillisecond)->Iterations(3);

struct ClipFolder {
    nurvo::testing::TempDir dir;
    std::vector<std::filesystem::path> files;

    explicit ClipFolder(int count) {
        const auto source = nurvo::testing::source_dir() / "testdata" / "mp4read" / "default.mp4";
        for (int i = 0; i < count; ++i) {
            files.push_back(dir / ("clip " + std::to_string(i) + ".mp4"));
            std::filesystem::copy_file(source, files.back());
        }
    }
};

void BM_ReadFileSmallClips(benchmark::State& state) {
    static ClipFolder folder(2000);
    for (auto _ : state) {
        for (const auto& file : folder.files) {
            auto info = read_file(file);
            benchmark::DoNotOptimize(info);
        }
    }
    state.counters["s_per_file"] = benchmark::Counter(
        static_cast<double>(folder.files.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadFileSmallClips)->Unit(benchmark::kMillisecond);

void BM_OpenAndSizeSmallClips(benchmark::State& state) {
    static ClipFolder folder(2000);
    for (auto _ : state) {
        for (const auto& file : folder.files) {
            auto opened = nurvo::os::ReadableFile::open(file);
            benchmark::DoNotOptimize(opened->size());
        }
    }
    state.counters["s_per_file"] = benchmark::Counter(
        static_cast<double>(folder.files.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenAndSizeSmallClips)->Unit(benchmark::kMillisecond);

}  // namespace
