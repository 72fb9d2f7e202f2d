// The library listing over 2,000 and 20,000 clip files: cold (no library.json, every file
// probed) and warm (every probe cached), beside its floor, a bare walk that reads each name with
// readdir and stats it once with fstatat (following links, as the listing does), keeping name,
// size and modification time; and the clip probe per file beside libavformat opening the same
// files in this process (avformat_open_input and avformat_find_stream_info).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/library/library.h"
#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/probe/clip_probe.h"
#include "mux/probe/listing_probe.h"

namespace {

using namespace nurvo;

// A folder of `count` clip files: hard links to one real clip (52 KB, one video and two sound
// tracks), so 20,000 files cost no disk space and every probe reads a real container.
class ClipFolder {
  public:
    explicit ClipFolder(std::int64_t count) {
        const auto source = testing::source_dir() / "testdata" / "media" / "two_audio.mp4";
        std::filesystem::copy_file(source, dir_ / "source.bin");
        std::filesystem::create_directories(dir_ / "clips");
        for (std::int64_t i = 0; i < count; ++i) {
            std::filesystem::create_hard_link(
                dir_ / "source.bin",
                dir_ / "clips" /
                    fmt::format("Nurvo 2026-03-{:02} {:02}-{:02}-{:02} Hollow Peak.mp4",
                                1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60));
        }
    }
    std::filesystem::path clips() const { return dir_ / "clips"; }

  private:
    testing::TempDir dir_;
};

const ClipFolder& folder_of(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<ClipFolder>> folders;
    auto& folder = folders[count];
    if (!folder) {
        folder = std::make_unique<ClipFolder>(count);
    }
    return *folder;
}

library::Listing list(library::Library& library) {
    const library::FolderScan scan = library::scan_folder(library.clips_folder());
    std::vector<library::ProbedClip> probed;
    for (const library::ScanEntry& entry : library.entries_to_probe(scan.entries)) {
        probed.push_back(library::probe_scanned(library.clips_folder(), entry));
    }
    return library.listing(library.clips_folder(), scan, std::move(probed), library::probe_scanned);
}

struct WalkedFile {
    std::string name;
    std::int64_t bytes = 0;
    std::int64_t modified_ns = 0;
};

struct CloseDirectory {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The plainest walk that observes what the listing needs: one readdir pass, one fstatat per
// name, nothing else.
std::vector<WalkedFile> bare_walk(const std::filesystem::path& folder) {
    std::vector<WalkedFile> files;
    const std::unique_ptr<DIR, CloseDirectory> directory(::opendir(folder.c_str()));
    if (!directory) {
        return files;
    }
    const int descriptor = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        struct stat info {};
        if (::fstatat(descriptor, entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            files.push_back({entry->d_name, static_cast<std::int64_t>(info.st_size),
                             info.st_mtim.tv_sec * 1'000'000'000 + info.st_mtim.tv_nsec});
        }
    }
    return files;
}

void BM_BareWalk(benchmark::State& state) {
    const auto clips = folder_of(state.range(0)).clips();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bare_walk(clips));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListingWarm(benchmark::State& state) {
    const auto clips = folder_of(state.range(0)).clips();
    library::Library library(clips);
    list(library);  // every probe cached
    for (auto _ : state) {
        benchmark::DoNotOptimize(list(library));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListingCold(benchmark::State& state) {
    const auto clips = folder_of(state.range(0)).clips();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(clips / "library.json");
        state.ResumeTiming();
        library::Library library(clips);
        benchmark::DoNotOptimize(list(library));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ProbeClip(benchmark::State& state) {
    const auto clips = folder_of(2000).clips();
    const library::FolderScan scan = library::scan_folder(clips);
    for (auto _ : state) {
        for (const library::ScanEntry& entry : scan.entries) {
            benchmark::DoNotOptimize(library::probe_clip(clips / os::path_from_utf8(entry.name),
                                                         entry.name, entry.bytes,
                                                         entry.modified_ms));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scan.entries.size()));
}

void BM_LibavformatOpen(benchmark::State& state) {
    const auto clips = folder_of(2000).clips();
    const library::FolderScan scan = library::scan_folder(clips);
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state) {
        for (const library::ScanEntry& entry : scan.entries) {
            const std::string path = os::path_to_utf8(clips / os::path_from_utf8(entry.name));
            AVFormatContext* context = nullptr;
            if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) {
                state.SkipWithError("libavformat cannot open a clip");
                return;
            }
            benchmark::DoNotOptimize(avformat_find_stream_info(context, nullptr));
            avformat_close_input(&context);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(scan.entries.size()));
}

BENCHMARK(BM_BareWalk)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingWarm)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingCold)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeClip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibavformatOpen)->Unit(benchmark::kMillisecond);

}  // namespace
