/*
 * Tests the clip probe three ways. fill_media_fields is checked against hand-built Mp4Info values.
 * probe_clip is checked against files that are not MP4s or cannot be opened. probe_clip is also
 * checked against committed and freshly encoded MP4s, the fresh ones compared with ffprobe's own
 * report. The ffprobe comparison is skipped wherever ffmpeg and ffprobe cannot be run.
 */
#include "mux/probe/clip_probe.h"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/testing/tools.h"

namespace nurvo::library {
namespace {

using mp4read::Mp4Info;
using mp4read::Mp4TrackInfo;
using nurvo::testing::source_dir;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// Width and height default to 0, so sound and text tracks need only handler, sample count,
// timescale and duration.
Mp4TrackInfo track(std::string handler, std::uint32_t samples, std::uint32_t timescale,
                   std::uint64_t duration, std::uint16_t width = 0, std::uint16_t height = 0) {
    Mp4TrackInfo info;
    info.handler = std::move(handler);
    info.sample_count = samples;
    info.media_timescale = timescale;
    info.media_duration = duration;
    info.width = width;
    info.height = height;
    return info;
}

TEST(ClipProbe, MediaFieldsFromTheMovie) {
    struct Case {
        std::string_view what;
        Mp4Info info;
        std::uint64_t duration_ms;
        std::uint32_t width;
        std::uint32_t height;
        float fps;
        std::uint8_t audio_tracks;
    };
    // In each Mp4Info the two numbers after the track list are the movie duration and movie
    // timescale. In the first case, 10000 at 1000 gives 10000 ms, and 300 samples at 90000 over
    // 900000 gives 30 fps.
    const Case cases[] = {
        {"30 fps",
         {"isom",
          {track("vide", 300, 90000, 900000, 1920, 1080), track("soun", 469, 48000, 480000)},
          10000,
          1000,
          true},
         10000,
         1920,
         1080,
         30.0f,
         1},
        {"29.97 fps over 100 s",
         {"isom", {track("vide", 2997, 90000, 9000000, 1280, 720)}, 100000, 1000, true},
         100000,
         1280,
         720,
         29.97f,
         0},
        {"the first video track counts, every sound track",
         {"isom",
          {track("soun", 1, 48000, 1024), track("vide", 60, 60, 60, 640, 360),
           track("vide", 1, 1, 1, 1, 1), track("soun", 1, 44100, 1024), track("text", 1, 1, 1)},
          2000,
          1000,
          true},
         2000,
         640,
         360,
         60.0f,
         2},
        {"video without media duration",
         {"isom", {track("vide", 300, 90000, 0, 320, 180)}, 0, 1000, true},
         0,
         320,
         180,
         0.0f,
         0},
        {"video without media timescale",
         {"isom", {track("vide", 300, 0, 900000, 320, 180)}, 5, 1000, true},
         5,
         320,
         180,
         0.0f,
         0},
        {"no video",
         {"M4A ", {track("soun", 10, 48000, 10240)}, 213, 1000, true},
         213,
         0,
         0,
         0.0f,
         1},
        {"movie timescale 0", {"isom", {}, 5000, 0, true}, 0, 0, 0, 0.0f, 0},
        {"half a millisecond rounds up", {"isom", {}, 1, 2000, true}, 1, 0, 0, 0.0f, 0},
        {"just under half rounds down", {"isom", {}, 4999, 10000000, true}, 0, 0, 0, 0.0f, 0},
        {"90 kHz movie", {"isom", {}, 900045, 90000, true}, 10001, 0, 0, 0.0f, 0},
        {"duration beyond u64 milliseconds",
         {"isom", {}, std::numeric_limits<std::uint64_t>::max(), 1, true},
         std::numeric_limits<std::uint64_t>::max(),
         0,
         0,
         0.0f,
         0},
        {"23.976 fps to two decimals",
         {"isom", {track("vide", 24000, 24000, 24024000)}, 0, 1000, true},
         0,
         0,
         0,
         23.98f,
         0},
        {"a single frame",
         {"isom", {track("vide", 1, 90000, 3003)}, 0, 1000, true},
         0,
         0,
         0,
         29.97f,
         0},
    };
    // Exact float equality holds because the hundredths and 100 are exact floats, so their
    // division rounds to the float nearest the decimal, the same float the literal names. Two
    // cases in the table check rounding: 1 at 2000 is 0.5 ms and rounds up to 1, while 4999 at
    // 10000000 is 0.4999 ms and rounds down to 0. A single frame of 3003 at 90000 gives 29.97002…
    // and so 29.97.
    for (const Case& c : cases) {
        IndexEntry entry;
        entry.fps = 99.0f;  // every field is set, whatever was there
        entry.width = 9;
        fill_media_fields(entry, c.info);
        EXPECT_EQ(entry.duration_ms, c.duration_ms) << c.what;
        EXPECT_EQ(entry.width, c.width) << c.what;
        EXPECT_EQ(entry.height, c.height) << c.what;
        EXPECT_EQ(entry.fps, c.fps) << c.what;
        EXPECT_EQ(entry.audio_tracks, c.audio_tracks) << c.what;
    }
}

TEST(ClipProbe, MoreThan255SoundTracksStayAtTheTop) {
    Mp4Info info;
    // 300 sound tracks check the 255 clamp on audio_tracks.
    info.tracks.assign(300, track("soun", 1, 48000, 1024));
    IndexEntry entry;
    fill_media_fields(entry, info);
    EXPECT_EQ(entry.audio_tracks, 255);
}

TEST(ClipProbe, NotAnMp4IsUnreadableForGoodButKeepsWhatItsNameSays) {
    TempDir dir;
    const std::string id = "Nurvo 2025-01-02 20-15-03 Some Game (2).mp4";
    // The text is 35 bytes long, matching the size passed to probe_clip below, though the probe
    // takes that size from its argument.
    write_file(dir.path() / os::path_from_utf8(id), "this is not a movie, only some text");

    // The content is text, so the reader reports invalid data: the probe is cacheable and
    // unreadable, yet the name fields are still filled.
    const ClipProbe probe = probe_clip(dir.path() / os::path_from_utf8(id), id, 35, 1234);
    EXPECT_EQ(probe.outcome, ProbeOutcome::invalid_data);
    EXPECT_TRUE(probe.cacheable());
    const IndexEntry& entry = probe.entry;
    EXPECT_FALSE(entry.readable);
    EXPECT_EQ(entry.duration_ms, 0u);
    EXPECT_EQ(entry.width, 0u);
    EXPECT_EQ(entry.height, 0u);
    EXPECT_EQ(entry.fps, 0.0f);
    EXPECT_EQ(entry.audio_tracks, 0);
    EXPECT_EQ(entry.kind, ClipKind::clip);
    EXPECT_EQ(entry.game, "Some Game");
    // The name's date and dashed time become a T-separated time with colons.
    EXPECT_EQ(entry.recorded, "2025-01-02T20:15:03");
    EXPECT_EQ(entry.bytes, 35u);
    EXPECT_EQ(entry.modified_ms, 1234);
}

// A file that cannot be opened now (gone, locked) is not remembered as unreadable.
TEST(ClipProbe, FilesThatCannotBeOpenedAreNotCached) {
    TempDir dir;
    // No file exists, so the read fails with an OS-level error. The name does not match the clip
    // pattern, so the kind is other, with no game and no recorded time.
    const ClipProbe missing = probe_clip(dir / "holiday.mp4", "holiday.mp4", 10, 20);
    EXPECT_EQ(missing.outcome, ProbeOutcome::os_error);
    EXPECT_FALSE(missing.cacheable());
    EXPECT_FALSE(missing.entry.readable);
    EXPECT_EQ(missing.entry.kind, ClipKind::other);
    EXPECT_FALSE(missing.entry.game.has_value());
    EXPECT_FALSE(missing.entry.recorded.has_value());
    EXPECT_EQ(missing.entry.bytes, 10u);

    // A directory bearing the clip's name also fails as an OS-level error, not as invalid data,
    // while its session name still gives kind session with no game.
    std::filesystem::create_directory(dir / "Nurvo Session 2025-01-02 20-15-03 (part 3).mp4");
    const ClipProbe folder = probe_clip(dir / "Nurvo Session 2025-01-02 20-15-03 (part 3).mp4",
                                        "Nurvo Session 2025-01-02 20-15-03 (part 3).mp4", 0, 0);
    EXPECT_FALSE(folder.cacheable());
    EXPECT_EQ(folder.entry.kind, ClipKind::session);
    EXPECT_FALSE(folder.entry.game.has_value());
}

// The durations of the committed files are checked only to within 50 ms of 2 s.
TEST(ClipProbe, CommittedFfmpegFiles) {
    const auto fixtures = source_dir() / "testdata" / "mp4read";
    const ClipProbe whole = probe_clip(fixtures / "faststart.mp4", "faststart.mp4", 1, 2);
    EXPECT_EQ(whole.outcome, ProbeOutcome::read);
    EXPECT_TRUE(whole.entry.readable);
    EXPECT_EQ(whole.entry.kind, ClipKind::other);
    EXPECT_EQ(whole.entry.width, 160u);
    EXPECT_EQ(whole.entry.height, 90u);
    EXPECT_EQ(whole.entry.fps, 30.0f);
    EXPECT_EQ(whole.entry.audio_tracks, 1);
    EXPECT_NEAR(static_cast<double>(whole.entry.duration_ms), 2000.0, 50.0);

    // A fragmented file has no samples in its moov: readable, but nothing to measure.
    const ClipProbe fragmented = probe_clip(fixtures / "fragmented.mp4", "fragmented.mp4", 1, 2);
    EXPECT_EQ(fragmented.outcome, ProbeOutcome::read);
    EXPECT_TRUE(fragmented.entry.readable);
    EXPECT_EQ(fragmented.entry.duration_ms, 0u);
    EXPECT_EQ(fragmented.entry.fps, 0.0f);
}

// What ffprobe reports about the same file.
struct ProbeFacts {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double frame_rate = 0.0;
    std::uint32_t audio_streams = 0;
    double duration_s = 0.0;
};

// Runs three ffprobe queries and gives nullopt if any one cannot be run or exits non-zero. The
// first video stream's line "width,height,num/den" gives size and frame rate. The frame rate stays
// 0 when that line is empty or unparsable, or when its denominator is 0.
std::optional<ProbeFacts> ffprobe(const std::filesystem::path& file) {
    using mux_testing::run_tool;
    using mux_testing::shell_quoted;
    const std::string path = shell_quoted(file.string());
    ProbeFacts facts;
    auto video = run_tool(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,avg_frame_rate -of csv=p=0 " +
        path);
    auto audio = run_tool(
        "ffprobe -v error -select_streams a -show_entries stream=index "
        "-of csv=p=0 " +
        path);
    auto format = run_tool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + path);
    if (!video || !audio || !format || video->exit_code != 0 || audio->exit_code != 0 ||
        format->exit_code != 0) {
        return std::nullopt;
    }
    unsigned numerator = 0;
    unsigned denominator = 1;
    if (!video->output.empty() &&
        std::sscanf(video->output.c_str(), "%u,%u,%u/%u", &facts.width, &facts.height, &numerator,
                    &denominator) == 4 &&
        denominator != 0) {
        facts.frame_rate = static_cast<double>(numerator) / denominator;
    }
    for (char c : audio->output) {
        // ffprobe prints one line per audio stream, so counting newlines counts the streams.
        facts.audio_streams += c == '\n' ? 1 : 0;
    }
    // strtod gives 0 when the output holds no number.
    facts.duration_s = std::strtod(format->output.c_str(), nullptr);
    return facts;
}

TEST(ClipProbe, AgreesWithFfprobeOnFreshFfmpegFiles) {
    // The test needs both tools on the command line, so it is skipped rather than failed without
    // them.
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffmpeg and ffprobe are not available here";
    }
    struct Case {
        std::string name;
        std::string inputs;
        std::string maps;
        float fps;
        std::uint8_t audio_tracks;
    };
    // The sine input is reused; listing it twice makes two separate audio inputs, and so two sound
    // tracks in the session case.
    const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=48000 ";
    // A rate of 30000/1001 is 29.97002…, which the probe rounds to 29.97.
    const Case cases[] = {
        {"Nurvo 2026-03-07 09-05-02 Hollow Peak.mp4",
         "-f lavfi -i testsrc2=size=320x180:rate=30 " + sine, "-map 0:v -map 1:a", 30.0f, 1},
        {"Nurvo Session 2026-03-07 09-05-02 (part 2).mp4",
         "-f lavfi -i testsrc2=size=256x144:rate=30000/1001 " + sine + sine,
         "-map 0:v -map 1:a -map 2:a", 29.97f, 2},
        {"video only.mp4", "-f lavfi -i testsrc2=size=160x96:rate=25 ", "-map 0:v", 25.0f, 0},
        {"sound only.mp4", sine, "-map 0:a", 0.0f, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto file = dir.path() / os::path_from_utf8(c.name);
        // Every file is cut to 2 s with -t 2, and stderr is folded into the output so a failed
        // encode shows why.
        const std::string command = fmt::format(
            "ffmpeg -v error -y {} -t 2 {} -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
            "-c:a aac -b:a 32k {} 2>&1",
            c.inputs, c.maps, mux_testing::shell_quoted(file.string()));
        auto made = mux_testing::run_tool(command);
        ASSERT_TRUE(made && made->exit_code == 0) << command << "\n" << (made ? made->output : "");
        const auto facts = ffprobe(file);
        ASSERT_TRUE(facts.has_value()) << c.name;

        const ClipProbe probe = probe_clip(file, c.name, 77, 88);
        EXPECT_EQ(probe.outcome, ProbeOutcome::read) << c.name;
        const IndexEntry& entry = probe.entry;
        EXPECT_TRUE(entry.readable) << c.name;
        EXPECT_EQ(entry.width, facts->width) << c.name;
        EXPECT_EQ(entry.height, facts->height) << c.name;
        EXPECT_EQ(entry.fps, c.fps) << c.name;
        // The fps is checked both against the expected value and against ffprobe's average frame
        // rate rounded the same way.
        EXPECT_EQ(entry.fps, static_cast<float>(std::round(facts->frame_rate * 100.0)) / 100.0f)
            << c.name;
        EXPECT_EQ(entry.audio_tracks, c.audio_tracks) << c.name;
        EXPECT_EQ(entry.audio_tracks, facts->audio_streams) << c.name;
        // ffprobe's duration is the movie header's, printed to the microsecond.
        EXPECT_NEAR(static_cast<double>(entry.duration_ms), facts->duration_s * 1000.0, 1.0)
            << c.name;
        EXPECT_EQ(entry.bytes, 77u);
        EXPECT_EQ(entry.modified_ms, 88);
    }

    // The files made in the loop are probed again with real clip names to check that name parsing
    // works alongside a successful read.
    const ClipProbe clip = probe_clip(dir / "Nurvo 2026-03-07 09-05-02 Hollow Peak.mp4",
                                      "Nurvo 2026-03-07 09-05-02 Hollow Peak.mp4", 0, 0);
    EXPECT_EQ(clip.entry.kind, ClipKind::clip);
    EXPECT_EQ(clip.entry.game, "Hollow Peak");
    EXPECT_EQ(clip.entry.recorded, "2026-03-07T09:05:02");
    const ClipProbe session = probe_clip(dir / "Nurvo Session 2026-03-07 09-05-02 (part 2).mp4",
                                         "Nurvo Session 2026-03-07 09-05-02 (part 2).mp4", 0, 0);
    EXPECT_EQ(session.entry.kind, ClipKind::session);
    EXPECT_FALSE(session.entry.game.has_value());
}

}  // namespace
}  // namespace nurvo::library
