// The pipe's biggest ordinary answers: a clips list and a library listing of 2000 clips (the
// listing cap) written compactly, read back by the client, and printed pretty; a status line
// each way.

#include <benchmark/benchmark.h>

#include <string>

#include "ipc/wire/response.h"

namespace {

using namespace nurvo;

// Each entry carries its index in the path, the name, the byte count (52428800 + index) and the
// modified time. Entry 5, for example, is "… 21-05-5 Elden Ring.mp4" with 52428805 bytes, so no
// two entries are the same.
ipc::Response clips_response(std::size_t count) {
    ipc::Response::Clips clips;
    for (std::size_t index = 0; index < count; ++index) {
        clips.clips.push_back(ipc::ClipEntry{
            "C:\\Users\\player\\Videos\\Nurvo\\Nurvo 2026-03-07 21-05-" + std::to_string(index) +
                " Elden Ring.mp4",
            "Nurvo 2026-03-07 21-05-" + std::to_string(index) + " Elden Ring.mp4", 52428800 + index,
            83456, 1772917509 + static_cast<std::int64_t>(index), 1920, 1080});
    }
    return ipc::Response{std::move(clips)};
}

// Builds a listing with one collection, "c1", and `count` clips that all name it.
ipc::Response library_response(std::size_t count) {
    library::Listing listing;
    listing.dir = "C:\\Users\\player\\Videos\\Nurvo";
    listing.stamp = "0123456789abcdef";
    listing.collections.push_back(library::Collection{"c1", "Bosses", {}, 1772917509, 1772917600});
    for (std::size_t index = 0; index < count; ++index) {
        library::LibraryClip clip;
        clip.id = "Nurvo 2026-03-07 21-05-" + std::to_string(index) + " Elden Ring.mp4";
        clip.file_name = clip.id;
        // Drops the last four characters, the ".mp4" extension, to make the title.
        clip.title = clip.id.substr(0, clip.id.size() - 4);
        clip.auto_named = true;
        clip.kind = library::ClipKind::clip;
        clip.game = "Elden Ring";
        clip.recorded = "2026-03-07T21:05:09";
        clip.modified = 1772917509 + static_cast<std::int64_t>(index);
        clip.bytes = 52428800 + index;
        clip.duration_ms = 30000;
        clip.width = 1920;
        clip.height = 1080;
        clip.fps = 59.94f;
        clip.audio_tracks = 2;
        clip.collections = {"c1"};
        clip.thumb = clip.thumb_key = "00ff00ff00ff00ff";
        clip.markers = {1500, 12000};
        // Every tenth clip is also listed in the collection's own clip list, so 2000 clips put 200
        // ids (0, 10, … 1990) there.
        if (index % 10 == 0) {
            listing.collections.front().clips.push_back(clip.id);
        }
        listing.clips.push_back(std::move(clip));
    }
    listing.scan.dir = listing.dir;
    listing.scan.exists = true;
    // The scan reports `count` for entries, mp4 files and listed clips alike, as if every file in
    // the folder was an MP4 and got listed.
    listing.scan.entries = listing.scan.mp4 = listing.scan.listed = count;
    return ipc::Response{ipc::Response::Library{std::move(listing)}};
}

// A single fixed status with every group filled. The encoder and video texts hold non-ASCII
// characters (· and ×), so writing and reading them handles multi-byte UTF-8.
ipc::Response status_response() {
    ipc::Status status;
    status.version = "1.1.0";
    status.protocol = ipc::protocol_number;
    status.platform = "windows";
    status.buffering = true;
    status.buffered_seconds = 59.983;
    status.buffer_bytes = 150000000;
    status.buffer_target_seconds = 60;
    status.encoder = "NVENC H.264 · p5 · 2 B-frames · 20/30 Mbps · 1080p60";
    status.video = "1920×1080";
    status.state = "buffering";
    status.detected = records::DetectedGame{"Elden Ring",
                                            "eldenring.exe",
                                            131072,
                                            "\\\\.\\DISPLAY1",
                                            true,
                                            false,
                                            records::DetectionReason::known_foreground};
    status.audio_tracks = 2;
    status.audio = {"System audio: running", "Microphone: running"};
    status.clips_dir = "D:\\Clips";
    status.game = "Elden Ring";
    status.hotkeys = {{"save_clip", "Alt+F10", true}, {"toggle_recording", "Alt+F9", true}};
    return ipc::Response{std::move(status)};
}

// A response of `count` entries (clips or library clips), as the service writes it.
using ResponseOfSize = ipc::Response (*)(std::size_t count);

// The response is built once outside the loop, so only to_json is timed. `bytes` keeps the size of
// the last written line, which is the same on every pass. Bytes processed is that size ×
// iterations.
template <ResponseOfSize make>
void BM_WriteCompact(benchmark::State& state) {
    const auto response = make(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = response.to_json();
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["line_bytes"] = static_cast<double>(bytes);
}

template <ResponseOfSize make>
void BM_Read(benchmark::State& state) {
    // The compact line is written once before timing and dereferenced without a check. The loop
    // times only from_json on this fixed text.
    const std::string text = *make(static_cast<std::size_t>(state.range(0))).to_json();
    for (auto _ : state) {
        auto response = ipc::Response::from_json(text);
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Only a `text_bytes` counter is reported here, with no bytes-per-second figure, unlike the
// compact writer.
template <ResponseOfSize make>
void BM_WritePretty(benchmark::State& state) {
    const auto response = make(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = response.to_json_pretty();
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
}

// 2000 entries, the listing cap named at the top of the file, for each of the three steps and both
// responses.
BENCHMARK_TEMPLATE(BM_WriteCompact, clips_response)->Arg(2000);
BENCHMARK_TEMPLATE(BM_Read, clips_response)->Arg(2000);
BENCHMARK_TEMPLATE(BM_WritePretty, clips_response)->Arg(2000);
BENCHMARK_TEMPLATE(BM_WriteCompact, library_response)->Arg(2000);
BENCHMARK_TEMPLATE(BM_Read, library_response)->Arg(2000);
BENCHMARK_TEMPLATE(BM_WritePretty, library_response)->Arg(2000);

// Each iteration both writes the compact line and reads it back, so the timing is the sum of the
// two directions.
void BM_StatusRoundTrip(benchmark::State& state) {
    const auto response = status_response();
    for (auto _ : state) {
        auto text = response.to_json();
        auto back = ipc::Response::from_json(*text);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_StatusRoundTrip);

}  // namespace
