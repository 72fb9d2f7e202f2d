// The media answer of a 4 MiB range in process, against pread of the same bytes into a buffer
// of the same size: what the answer adds to the read (lookup, open, header list, allocation).
// The file sits in the page cache (read once before), as a clip being watched does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/library/clip_id.h"
#include "core/testing/temp_dir.h"
#include "shell/clip_server/range.h"
#include "shell/clip_server/serve.h"

namespace {

using namespace nurvo;

constexpr std::uint64_t clip_size = 64ULL * 1024 * 1024;

struct Fixture {
    testing::TempDir dir;
    std::filesystem::path clip = dir / "clip.mp4";
    Fixture() {
        std::string bytes(clip_size, '\0');
        std::mt19937 random(5);
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        std::ofstream(clip, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

std::uint64_t offset_of(std::int64_t i) {
    return static_cast<std::uint64_t>(i % 15) * media_serving::range_limit;
}

void BM_ServeMediaRange(benchmark::State& state) {
    Fixture& f = fixture();
    media_serving::MediaLookup lookup;
    const std::filesystem::path folder = f.dir.path();
    lookup.clip_path = [folder](std::string_view id) { return library::clip_path(folder, id); };
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::uint64_t first = offset_of(i++);
        const media_serving::MediaResponse answer =
            media_serving::serve_media(lookup,
                                       {"GET", "/clip/clip.mp4",
                                        "bytes=" + std::to_string(first) + "-" +
                                            std::to_string(first + media_serving::range_limit - 1)},
                                       "app://localhost");
        benchmark::DoNotOptimize(answer.body.data());
        if (answer.status != 206) {
            state.SkipWithError("not served");
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * media_serving::range_limit));
}
BENCHMARK(BM_ServeMediaRange)->Unit(benchmark::kMicrosecond);

// The floor: the file opened once, the same bytes read into a buffer allocated per read.
void BM_PreadRange(benchmark::State& state) {
    Fixture& f = fixture();
    const int fd = ::open(f.clip.c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t i = 0;
    for (auto _ : state) {
        std::vector<std::uint8_t> buffer(media_serving::range_limit);
        const ssize_t got =
            ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset_of(i++)));
        benchmark::DoNotOptimize(buffer.data());
        if (got != static_cast<ssize_t>(buffer.size())) {
            state.SkipWithError("short read");
        }
    }
    ::close(fd);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * media_serving::range_limit));
}
BENCHMARK(BM_PreadRange)->Unit(benchmark::kMicrosecond);

}  // namespace
