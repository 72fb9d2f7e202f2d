// The library store: library.json written and read at the index sizes the listing allows
// (20,000 clips listed, pruning above 100,000 entries), a whole save with its flush to disk, and
// clip-name parsing as the listing does it for every file.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "core/library/clip_name.h"
#include "core/library/library.h"
#include "core/library/state_json.h"
#include "core/testing/temp_dir.h"

namespace {

using namespace nurvo;

// Index ids come from i: day 1 + i % 28, hour i / 3600 % 24, minute i / 60 % 60, second i % 60;
// for example, i = 3661 gives day 22 (3661 % 28 = 21), hour 1, minute 1, second 1.
library::State state_with(std::int64_t clips) {
    library::State state;
    for (std::int64_t i = 0; i < clips; ++i) {
        const std::string id = fmt::format("Nurvo 2026-03-{:02} {:02}-{:02}-{:02} Hollow Peak.mp4",
                                           1 + i % 28, i / 3600 % 24, i / 60 % 60, i % 60);
        library::IndexEntry entry;
        // Size and modification time grow with i, so each entry's numbers differ while the other
        // fields stay fixed.
        entry.bytes = 150'000'000 + static_cast<std::uint64_t>(i);
        entry.modified_ms = 1'772'000'000'000 + i;
        entry.duration_ms = 60'000;
        entry.width = 1920;
        entry.height = 1080;
        entry.fps = 59.94f;
        entry.audio_tracks = 2;
        entry.game = "Hollow Peak";
        entry.kind = library::ClipKind::clip;
        entry.recorded = "2026-03-07T09:05:02";
        state.index.emplace(id, entry);
        // Every tenth clip (i = 0, 10, 20, ...) becomes a favourite with three markers, so 20,000
        // clips give 2,000 favourites and 2,000 marker lists.
        if (i % 10 == 0) {
            state.favorites.insert(id);
            state.markers[id] = {1000, 15000, 42000};
        }
    }
    state.collections.push_back(library::Collection{"c1", "Best", {}, 1, 2});
    // The collection takes ids in the index's own iteration order, and the size check stops it at
    // 500 however many clips there are.
    for (const auto& [id, entry] : state.index) {
        if (state.collections[0].clips.size() < 500) {
            state.collections[0].clips.push_back(id);
        }
    }
    return state;
}

void BM_WriteLibraryJson(benchmark::State& bench) {
    const library::State state = state_with(bench.range(0));
    // Holds the last write's length, which feeds both the file_bytes counter and the
    // bytes-processed rate.
    std::size_t bytes = 0;
    for (auto _ : bench) {
        std::string text = library::state_to_json(state);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    bench.counters["file_bytes"] = static_cast<double>(bytes);
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
}
BENCHMARK(BM_WriteLibraryJson)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadLibraryJson(benchmark::State& bench) {
    // The text is built once before the loop, so only state_from_json is timed.
    const std::string text = library::state_to_json(state_with(bench.range(0)));
    for (auto _ : bench) {
        auto state = library::state_from_json(text);
        benchmark::DoNotOptimize(state);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * text.size()));
}
BENCHMARK(BM_ReadLibraryJson)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One favourite toggle as the user sees it: the change, the whole file written, flushed to the
// disk and renamed into place (in the system's temporary folder).
void BM_FavouriteToggleWithSave(benchmark::State& bench) {
    testing::TempDir dir;
    library::Library library(dir.path());
    library.state() = state_with(bench.range(0));
    const std::string id = library.state().index.begin()->first;
    // on flips on every pass, so add and remove alternate, starting with add, and each save writes
    // a changed state.
    bool on = false;
    for (auto _ : bench) {
        on = !on;
        auto saved =
            library.set_favorite({id}, on ? library::Change::add : library::Change::remove);
        // A failed save records its error message and ends the loop, so no timing is reported
        // after a failure.
        if (!saved) {
            bench.SkipWithError(saved.error().message.c_str());
            break;
        }
    }
}
BENCHMARK(BM_FavouriteToggleWithSave)->Arg(20'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseClipName(benchmark::State& bench) {
    // Two names follow the two clip-name patterns and one follows neither; items processed counts
    // these three per iteration.
    const std::string names[] = {"Nurvo 2025-01-02 20-15-03 Some Game (2).mp4",
                                 "Nurvo Session 2025-01-02 20-15-03 (part 3).mp4", "holiday.mp4"};
    for (auto _ : bench) {
        for (const std::string& name : names) {
            auto parsed = library::parse_clip_name(name);
            benchmark::DoNotOptimize(parsed);
        }
    }
    bench.SetItemsProcessed(static_cast<std::int64_t>(bench.iterations() * 3));
}
BENCHMARK(BM_ParseClipName);

}  // namespace
