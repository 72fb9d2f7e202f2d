// The stream copy on the committed fixtures, checked with ffprobe and ffmpeg.
#include "export/trim/copy_range.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "core/os/file.h"
#include "core/ring/replay_ring.h"
#include "core/testing/temp_dir.h"
#include "mux/clip/save_clip.h"
#include "mux/testing/box_tree.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/tools.h"

namespace nurvo::exporter::trim {
namespace {

using mux_testing::run_tool;
using mux_testing::shell_quoted;

// Quotes a path for the shell, so that spaces or quotes in the temporary folder cannot split the
// argument.
std::string q(const std::filesystem::path& path) {
    return shell_quoted(path.string());
}

// Per stream, the MD5 of each packet's data as ffprobe reads it.
std::map<int, std::vector<std::string>> packet_hashes(const std::filesystem::path& file) {
    // With -show_data_hash, ffprobe prints each packet's stream_index line before its data_hash
    // line. Each hash is therefore filed under the last stream index read, in the order ffprobe
    // reads the packets.
    auto run = run_tool(
        "ffprobe -v error -show_data_hash MD5 -show_entries "
        "packet=stream_index,data_hash " +
        q(file));
    std::map<int, std::vector<std::string>> hashes;
    // When the tool cannot run, the result is an empty map, which fails the stream count
    // comparison made later.
    if (!run) {
        return hashes;
    }
    std::istringstream lines(run->output);
    int stream = -1;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("stream_index=")) {
            // 13 is the length of "stream_index=" and 10 the length of "data_hash=".
            stream = std::stoi(line.substr(13));
        } else if (line.starts_with("data_hash=")) {
            hashes[stream].push_back(line.substr(10));
        }
    }
    return hashes;
}

// The hash of the first decoded picture of `file`, or of the source decoded from `seconds` on.
std::string first_picture(const std::filesystem::path& file, std::optional<double> seconds = {}) {
    // -ss comes before -i, so it is an input seek: decoding starts at that source time.
    // std::to_string writes six decimals, so 0.7 becomes "0.700000".
    const std::string seek = seconds ? "-ss " + std::to_string(*seconds) + " " : "";
    // framemd5's header lines start with '#', and grep removes them. That leaves one line per
    // frame, whose last comma-separated field is that frame's hash.
    auto run = run_tool("ffmpeg -v error -nostdin " + seek + "-i " + q(file) +
                        " -map 0:v -frames:v 1 -f framemd5 - | grep -v '^#'");
    if (!run) {
        return {};
    }
    // When there is no comma, rfind gives npos, and npos + 1 wraps to 0, so the whole output is
    // returned. Both sides of the comparison come through this same path.
    return run->output.substr(run->output.rfind(',') + 1);
}

// Walks the file's top-level box headers and returns their four-character types in file order.
std::vector<std::string> top_level_boxes(const std::filesystem::path& file) {
    const std::string bytes = nurvo::testing::read_file(file);
    std::vector<std::string> types;
    std::uint64_t offset = 0;
    while (offset + 8 <= bytes.size()) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
        std::uint64_t size = std::uint64_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
        types.emplace_back(bytes.substr(offset + 4, 4));
        // A size of 1 means a 64-bit size follows in bytes 8 to 15.
        if (size == 1) {
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = size << 8 | p[i];
            }
        }
        // A size of 0 or anything under the 8-byte header ends the walk; otherwise the same offset
        // would be read forever. The type is still recorded.
        if (size < 8) {
            break;
        }
        offset += size;
    }
    return types;
}

class CopyRange : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!mux_testing::media_tools_available()) {
            GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
        }
    }
    nurvo::testing::TempDir dir_;
};

// Each case copies a range and then checks the whole output. The checks cover the byte count, the
// progress reports, the box order, that ffprobe and ffmpeg run silently, the packets against the
// cut's source samples, and the first picture shown.
TEST_F(CopyRange, RangesOfTheFixturesAreCleanExactAndStartWhereAsked) {
    struct Case {
        const char* fixture;
        std::uint64_t start_ms;
        std::optional<std::uint64_t> end_ms;
    };
    const Case cases[] = {
        {"small", 500, 1500},             // on a keyframe
        {"small", 700, 1800},             // between keyframes
        {"small", 1000, 99'000},          // the end past the duration
        {"small", 500, 600},              // 100 ms: the shortest accepted
        {"bframes", 1200, std::nullopt},  // B-frames, between keyframes
        {"bframes", 0, 1000},
        {"two_audio", 300, 1700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " from " + std::to_string(c.start_ms));
        const std::filesystem::path source =
            mux_testing::media_dir() / (std::string(c.fixture) + ".mp4");
        const std::filesystem::path out = dir_ / "out.mp4";
        std::vector<float> progress;
        Result<Copied> copied =
            copy_range(source, out, c.start_ms, c.end_ms, [&](float p) { progress.push_back(p); });
        ASSERT_TRUE(copied) << copied.error().message;

        EXPECT_EQ(copied->bytes, std::filesystem::file_size(out));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0F);
        // 1 once, when the file is whole; every report before it rises and stays below 1.
        EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0F), 1);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        // The output is written moov first: ftyp, then moov, then mdat.
        EXPECT_EQ(top_level_boxes(out), (std::vector<std::string>{"ftyp", "moov", "mdat"}));

        // stderr is folded into the output, so any warning makes the output non-empty and fails
        // the check.
        auto probe = run_tool("ffprobe -v error " + q(out) + " 2>&1");
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->exit_code, 0);
        EXPECT_EQ(probe->output, "");
        // -xerror stops at the first decoding error, and -f null decodes every mapped stream
        // without writing it.
        auto decode =
            run_tool("ffmpeg -v error -xerror -nostdin -i " + q(out) + " -map 0 -f null - 2>&1");
        ASSERT_TRUE(decode);
        EXPECT_EQ(decode->exit_code, 0);
        EXPECT_EQ(decode->output, "");

        // Exactly the source's samples k ... j of each track, byte for byte.
        Result<SourceMovie> movie = read_source(source);
        ASSERT_TRUE(movie);
        Result<Cut> cut = cut_range(*movie, c.start_ms, c.end_ms);
        ASSERT_TRUE(cut);
        const auto from = packet_hashes(source);
        const auto to = packet_hashes(out);
        ASSERT_EQ(to.size(), cut->tracks.size());
        for (std::size_t t = 0; t < cut->tracks.size(); ++t) {
            const TrimTrack& kept = cut->tracks[t];
            // source_track is used as the source's ffprobe stream index, and t as the output's.
            const std::vector<std::string>& all = from.at(static_cast<int>(kept.source_track));
            // The expected hashes are a slice of the source's: first_sample 30 with 60 kept
            // samples gives hashes 30 to 89.
            const std::vector<std::string> expected(
                all.begin() + static_cast<std::ptrdiff_t>(kept.first_sample),
                all.begin() + static_cast<std::ptrdiff_t>(kept.first_sample + kept.samples.size()));
            EXPECT_EQ(to.at(static_cast<int>(t)), expected) << "track " << t;
        }
        // The edit list starts playback at the requested picture.
        EXPECT_EQ(first_picture(out), first_picture(source, c.start_ms / 1000.0));
    }
}

TEST_F(CopyRange, RefusedRanges) {
    const std::filesystem::path small = mux_testing::media_dir() / "small.mp4";
    const std::filesystem::path audio_only = dir_ / "audio.mp4";
    // -vn with -c copy drops the video and copies the audio unchanged, so this source has no video
    // track at all.
    ASSERT_EQ(run_tool("ffmpeg -v error -nostdin -i " + q(small) + " -vn -c copy " + q(audio_only))
                  ->exit_code,
              0);
    struct Case {
        std::filesystem::path source;
        std::uint64_t start_ms;
        std::optional<std::uint64_t> end_ms;
        const char* error;
    };
    // 500 to 599 is a 99 ms range. The second case's text gives "small" a length of 2.000 s, so 5
    // s is past its end.
    const Case cases[] = {
        {small, 500, 599, "the selected range is too short"},
        {small, 5000, std::nullopt,
         "the selected range (5.000 s to the end) lies past the end of the clip, which is 2.000 "
         "s long"},
        {audio_only, 0, std::nullopt, "no video in the selected range"},
    };
    for (const Case& c : cases) {
        Result<Copied> copied =
            copy_range(c.source, dir_ / "out.mp4", c.start_ms, c.end_ms, [](float) {});
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().message, c.error);
    }
}

// A clip of our own writer whose audio starts one frame late: a leading empty edit of 21 ms.
std::filesystem::path clip_with_late_audio(const std::filesystem::path& folder) {
    const mux_testing::FixtureClip fixture = mux_testing::load_clip("bframes");
    ring::ReplayRing ring(3'600'000'000, 1ull << 40);
    VideoFormat format;
    std::vector<TrackAudioFormat> audio_formats;
    for (const auto& track : fixture.tracks) {
        if (track.audio) {
            audio_formats.push_back(
                {static_cast<std::uint8_t>(track.index - 1),
                 AudioFormat{track.config, track.timescale, track.bitrate, track.channels}});
        } else {
            format = VideoFormat{track.config, 33333, track.width, track.height};
        }
    }
    for (const mux_testing::FixturePacket& packet : fixture.packets) {
        // Dropping track 1's packets at or before time 0 makes that track begin later than the
        // other. The saved clip then records the gap as a leading empty edit.
        if (!(packet.track == 1 && packet.pts <= 0)) {
            ring.push(mux_testing::media_packet(fixture, packet));
        }
    }
    std::vector<ring::RingSegment> segments;
    ring.clone_segments(0, ring.segments().size(), segments);
    const std::vector<clip::ClipAudioTrackDescription> descriptions = {
        {audio_formats[0].format, "Audio 1", audio_formats[0].track}};
    const std::filesystem::path path = folder / "late.mp4";
    // EXPECT, not ASSERT, because this helper returns a value; if the save fails, the path is
    // still returned and the caller's copy fails on it.
    EXPECT_TRUE(clip::save_clip_file(segments, {format, descriptions}, path));
    return path;
}

TEST_F(CopyRange, AnAudioLeadIsKeptForACutAtZeroOnly) {
    const std::filesystem::path source = clip_with_late_audio(dir_.path());
    struct Case {
        std::uint64_t start_ms;
        const char* audio_start;
        std::size_t audio_edits;
    };
    // At 0 the cut keeps the 21 ms lead: ffprobe shows a start of 0.021, and elst has the empty
    // edit plus the media edit. At 1 s the cut starts after the lead, leaving one edit and a start
    // of 0.
    for (const Case& c : {Case{0, "aac,0.021000", 2}, Case{1000, "aac,0.000000", 1}}) {
        const std::filesystem::path out = dir_ / "cut.mp4";
        ASSERT_TRUE(copy_range(source, out, c.start_ms, std::nullopt, [](float) {}));
        auto streams = run_tool(
            "ffprobe -v error -select_streams a -show_entries "
            "stream=codec_name,start_time -of csv=p=0 " +
            q(out));
        ASSERT_TRUE(streams);
        EXPECT_EQ(streams->output, std::string(c.audio_start) + "\n") << c.start_ms;
        const std::string bytes = nurvo::testing::read_file(out);
        const std::span<const std::uint8_t> file(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::optional<mux_testing::Box> moov;
        for (const mux_testing::Box& box : mux_testing::parse_boxes(file)) {
            if (box.type == "moov") {
                moov = box;
            }
        }
        ASSERT_TRUE(moov);
        auto elst = mux_testing::find_box(*moov, "trak/edts/elst", 1);
        ASSERT_TRUE(elst);
        // In a version 0 elst, the field after the 4 bytes of version and flags is the entry
        // count.
        EXPECT_EQ(elst->u32(4), c.audio_edits) << c.start_ms;
    }
}

}  // namespace
}  // namespace nurvo::exporter::trim
