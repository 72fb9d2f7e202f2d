// The session writer fed with small synthetic packets and read back with the MP4 reader.
#include "mux/record/recording_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/testing/temp_dir.h"
#include "mux/mp4read/box.h"
#include "mux/mp4read/reader.h"

namespace nurvo::record {
namespace {

using nurvo::testing::read_file;
using nurvo::testing::TempDir;
using nurvo::testing::write_file;

// 33'333 µs is one frame at 90 kHz rounded: 33'333 × 90'000 / 1'000'000 = 2999.97, so 3000 ticks.
// That is the 3000 the duration tests expect.
constexpr std::int64_t frame_us = 33'333;

// Every payload byte holds the decode time in whole milliseconds, truncated to 8 bits. The default
// duration is one nominal frame.
MediaPacket video(std::int64_t dts_us, std::int64_t pts_us, bool keyframe, std::size_t bytes = 100,
                  std::int64_t duration_us = frame_us) {
    std::vector<std::uint8_t> payload(bytes, static_cast<std::uint8_t>(dts_us / 1000));
    return MediaPacket{
        SharedBytes::copy_of(payload), pts_us, dts_us, duration_us, PacketKind::video, 0, keyframe};
}

// The pts serves as both times, and every audio packet is a sync sample. The default 21'333 µs is
// 1024 ticks at 48 kHz (21'333 × 48'000 / 1'000'000 = 1023.98, rounded).
MediaPacket audio(std::uint8_t track, std::int64_t pts_us, std::int64_t duration_us = 21'333,
                  std::size_t bytes = 20) {
    std::vector<std::uint8_t> payload(bytes, 0xA0);
    return MediaPacket{
        SharedBytes::copy_of(payload), pts_us, pts_us, duration_us, PacketKind::audio, track, true};
}

// The nominal frame duration is frame_us. The last video sample falls back to it when its own
// duration is shorter.
VideoFormat video_format() {
    return VideoFormat{{1, 0x64, 0, 0x1F, 0xFF, 0xE0, 0}, frame_us, 320, 180};
}

// `track` is the packets' track number that push_audio matches against, not the position in the
// writer's list.
RecordingAudioTrack audio_track(std::uint8_t track, std::uint32_t rate = 48'000,
                                std::string name = "") {
    return RecordingAudioTrack{AudioFormat{{0x11, 0x90}, rate, 128'000, 2}, std::move(name), track};
}

// The default is one audio track numbered 0. A failed create is reported with its message.
RecordingWriter make_writer(const std::filesystem::path& final_path,
                            std::vector<RecordingAudioTrack> tracks = {audio_track(0)}) {
    auto writer = RecordingWriter::create(final_path, video_format(), std::move(tracks));
    EXPECT_TRUE(writer.has_value()) << writer.error().message;
    return std::move(*writer);
}

// Finds the moov box anywhere in the file and reads every track's sample table. On any failure it
// records a test failure and returns an empty list, so callers check the size before indexing.
std::vector<mp4read::Mp4SourceTrack> read_tracks(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    const mp4read::Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = mp4read::find_box(file, mp4read::box_type("moov"));
    EXPECT_TRUE(moov.has_value());
    if (!moov) {
        return {};
    }
    auto tracks = mp4read::read_all_track_samples(*moov);
    EXPECT_TRUE(tracks.has_value()) << tracks.error().message;
    return tracks ? std::move(*tracks) : std::vector<mp4read::Mp4SourceTrack>{};
}

// The outer error becomes a test failure. The returned optional is empty both on error and when
// finish recorded nothing.
std::optional<RecordingSummary> finish_ok(RecordingWriter& writer) {
    auto summary = writer.finish();
    EXPECT_TRUE(summary.has_value()) << summary.error().message;
    return summary ? std::move(*summary) : std::nullopt;
}

// Only the last extension is replaced: "2024.mp4" becomes "2024.mp4.part". A path with no
// extension simply gets ".mp4.part" appended.
TEST(RecordingWriter, PartFileNameReplacesTheExtension) {
    EXPECT_EQ(part_path_for("/clips/Nurvo Session 2024.mp4"),
              std::filesystem::path("/clips/Nurvo Session 2024.mp4.part"));
    EXPECT_EQ(part_path_for("/clips/name"), std::filesystem::path("/clips/name.mp4.part"));
}

// Layout: ftyp fills bytes 0 to 31, the 16-byte mdat header sits at 32, and media starts at 48.
// The moov follows the last payload.
TEST(RecordingWriter, FileLayoutMoovLastAndThePatchedMdatSize) {
    TempDir dir;
    // Proves create empties an existing part file. 10'000 stale bytes would otherwise shift every
    // offset and the mdat size.
    write_file(dir / "s.mp4.part", std::string(10'000, 'x'));  // an old part file is emptied
    RecordingWriter writer = make_writer(dir / "s.mp4");
    // The first packet of each stream is only held back. Each later push writes the previous one,
    // and finish writes the last of each stream.
    ASSERT_TRUE(writer.push_video(video(0, 0, true, 1000)));
    ASSERT_TRUE(writer.push_audio(audio(0, 0)));
    ASSERT_TRUE(writer.push_video(video(frame_us, frame_us, false, 300)));
    ASSERT_TRUE(writer.push_audio(audio(0, 21'333)));
    auto summary = finish_ok(writer);
    ASSERT_TRUE(summary.has_value());

    EXPECT_EQ(summary->final_path, dir / "s.mp4");
    EXPECT_FALSE(std::filesystem::exists(dir / "s.mp4.part"));
    const std::string bytes = read_file(dir / "s.mp4");
    // 48 bytes of headers plus the four payloads gives 1388. The mdat size runs from its header at
    // 32 to there: 1356.
    const std::uint64_t written = 48 + 1000 + 20 + 300 + 20;
    ASSERT_EQ(bytes.size(), summary->file_bytes);
    EXPECT_EQ(bytes.substr(4, 8), "ftypisom");
    // The 64-bit size form: size field 1, with the real size in the eight bytes at 40.
    EXPECT_EQ(bytes.substr(32, 8), std::string("\0\0\0\1mdat", 8));
    std::uint64_t mdat_size = 0;
    for (int i = 0; i < 8; ++i) {
        mdat_size = (mdat_size << 8) | static_cast<std::uint8_t>(bytes[40 + i]);
    }
    EXPECT_EQ(mdat_size, written - 32);
    EXPECT_EQ(bytes.substr(written + 4, 4), "moov");

    auto info = mp4read::read_file(dir / "s.mp4");
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_FALSE(info->moov_before_mdat);
    EXPECT_EQ(summary->video_frames, 2u);
    EXPECT_EQ(summary->first_pts_us, 0);

    const auto tracks = read_tracks(dir / "s.mp4");
    ASSERT_EQ(tracks.size(), 2u);
    // Each payload where the sample table says, in arrival order.
    EXPECT_EQ(tracks[0].samples[0].offset, 48u);
    EXPECT_EQ(tracks[1].samples[0].offset, 1048u);
    EXPECT_EQ(tracks[0].samples[1].offset, 1068u);
    EXPECT_EQ(tracks[1].samples[1].offset, 1368u);
}

TEST(RecordingWriter, NothingBeforeTheFirstKeyframe) {
    TempDir dir;
    RecordingWriter writer = make_writer(dir / "s.mp4");
    // Before the first keyframe both calls succeed but record nothing. This audio is dropped
    // because no start exists yet.
    ASSERT_TRUE(writer.push_video(video(0, 0, false)));
    ASSERT_TRUE(writer.push_audio(audio(0, 10'000)));
    // Start dts is frame_us and start pts is 3 × frame_us. The composition offset is ticks(99'999
    // − 33'333) − ticks(0) = 6000.
    ASSERT_TRUE(writer.push_video(video(frame_us, 3 * frame_us, true, 500)));
    ASSERT_TRUE(writer.push_video(video(2 * frame_us, 2 * frame_us, false, 200)));
    // Audio at the start pts: its middle, 99'999 + 10'666, is not before the frame, so it is kept.
    // As the last packet it is written at finish.
    ASSERT_TRUE(writer.push_audio(audio(0, 3 * frame_us)));
    auto summary = finish_ok(writer);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->first_pts_us, 3 * frame_us);
    const auto tracks = read_tracks(summary->final_path);
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks[0].samples.size(), 2u);
    EXPECT_TRUE(tracks[0].samples[0].sync);
    EXPECT_EQ(tracks[0].samples[0].size, 500u);
    EXPECT_EQ(tracks[0].samples[0].composition_offset, 6000);  // pts - dts at 90 kHz
    EXPECT_EQ(tracks[1].samples.size(), 1u);
}

TEST(RecordingWriter, AudioIsAlignedToTheFirstVideoFrame) {
    // A first audio packet near the first frame, then one 100 ms after the frame; 48 kHz.
    struct Case {
        const char* what;
        std::int64_t first_audio_pts_us;  // relative to the first frame's pts
        std::int64_t duration_us;
        std::size_t samples;
        std::uint32_t first_duration;  // ticks
        std::uint64_t empty_edit_ms;   // 0: no edit list
    };
    const Case cases[] = {
        {"middle before the frame: dropped", -10'667, 21'333, 1, 1024, 100},
        {"middle exactly at the frame: kept, starting at 0", -10'000, 20'000, 2, 5280, 0},
        {"21 ms late: an empty edit of 21 ms (1008 ticks)", 21'000, 21'333, 2, 4800 - 1008, 21},
    };
    const std::int64_t start = 1'000'000;
    for (const Case& c : cases) {
        TempDir dir;
        RecordingWriter writer = make_writer(dir / "s.mp4");
        ASSERT_TRUE(writer.push_video(video(start, start, true)));
        ASSERT_TRUE(writer.push_audio(audio(0, start + c.first_audio_pts_us, c.duration_us)));
        ASSERT_TRUE(writer.push_audio(audio(0, start + 100'000, c.duration_us)));
        auto summary = finish_ok(writer);
        ASSERT_TRUE(summary.has_value()) << c.what;
        const auto tracks = read_tracks(summary->final_path);
        ASSERT_EQ(tracks.size(), 2u) << c.what;
        ASSERT_EQ(tracks[1].samples.size(), c.samples) << c.what;
        EXPECT_EQ(tracks[1].samples[0].duration, c.first_duration) << c.what;
        if (c.empty_edit_ms == 0) {
            EXPECT_TRUE(tracks[1].edits.empty()) << c.what;
        } else {
            ASSERT_EQ(tracks[1].edits.size(), 2u) << c.what;
            EXPECT_EQ(tracks[1].edits[0].segment_duration, c.empty_edit_ms) << c.what;
            // A media time of −1 marks the empty edit. The second edit plays the media from its
            // start.
            EXPECT_EQ(tracks[1].edits[0].media_time, -1) << c.what;
            EXPECT_EQ(tracks[1].edits[1].media_time, 0) << c.what;
        }
    }
}

TEST(RecordingWriter, DurationsOfLastAndCrowdedSamples) {
    struct Case {
        const char* what;
        std::int64_t last_video_duration_us;
        std::uint32_t last_video_ticks;
    };
    // The last frame has no successor and takes the larger of its own and the nominal duration.
    // 50'000 µs is 4500 ticks. 10'000 and 0 both fall back to 33'333 µs, which is 3000 ticks.
    const Case cases[] = {
        {"own duration longer than nominal", 50'000, 4500},
        {"nominal longer than own duration", 10'000, 3000},
        {"no own duration", 0, 3000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RecordingWriter writer = make_writer(dir / "s.mp4");
        ASSERT_TRUE(writer.push_video(video(0, 0, true)));
        ASSERT_TRUE(writer.push_video(video(frame_us, frame_us, false)));
        // Its decode time equals the previous frame's, so the previous sample's duration computes
        // to 0. It is clamped to 1 tick.
        ASSERT_TRUE(writer.push_video(video(frame_us, 2 * frame_us, false)));  // same decode time
        ASSERT_TRUE(writer.push_video(
            video(2 * frame_us, 3 * frame_us, false, 100, c.last_video_duration_us)));
        ASSERT_TRUE(writer.push_audio(audio(0, 0, 21'333)));
        // The first audio sample's duration comes from this packet's pts: 1024 ticks. This one is
        // last, so at finish it uses its own 21'333 µs, also 1024.
        ASSERT_TRUE(writer.push_audio(audio(0, 21'333, 21'333)));
        auto summary = finish_ok(writer);
        ASSERT_TRUE(summary.has_value());
        const auto tracks = read_tracks(summary->final_path);
        ASSERT_EQ(tracks.size(), 2u);
        const auto& v = tracks[0].samples;
        ASSERT_EQ(v.size(), 4u);
        EXPECT_EQ(v[0].duration, 3000u) << c.what;
        EXPECT_EQ(v[1].duration, 1u) << c.what << ": equal decode times give 1 tick, never 0";
        EXPECT_EQ(v[2].duration, 3000u) << c.what;
        EXPECT_EQ(v[3].duration, c.last_video_ticks) << c.what;
        const auto& a = tracks[1].samples;
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].duration, 1024u) << c.what;
        EXPECT_EQ(a[1].duration, 1024u) << c.what << ": the last audio frame keeps its own";
    }
}

TEST(RecordingWriter, AudioTracksByNumberWithTheirIdsNamesAndEnabledFlags) {
    TempDir dir;
    RecordingWriter writer =
        make_writer(dir / "s.mp4", {audio_track(3, 48'000, "Game"), audio_track(7, 44'100, "Mic")});
    ASSERT_TRUE(writer.push_video(video(0, 0, true)));
    ASSERT_TRUE(writer.push_audio(audio(7, 0)));
    ASSERT_TRUE(writer.push_audio(audio(3, 0)));
    // A track number the writer was not given is silently skipped, with success.
    ASSERT_TRUE(writer.push_audio(audio(5, 0)));  // no such track: ignored
    ASSERT_TRUE(writer.push_audio(audio(3, 21'333)));
    auto summary = finish_ok(writer);
    ASSERT_TRUE(summary.has_value());
    const auto tracks = read_tracks(summary->final_path);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].name, "Game");
    EXPECT_EQ(tracks[1].timescale, 48'000u);
    EXPECT_EQ(tracks[1].samples.size(), 2u);
    EXPECT_TRUE(tracks[1].enabled);
    EXPECT_EQ(tracks[2].name, "Mic");
    EXPECT_EQ(tracks[2].timescale, 44'100u);
    // Mic's only packet is held back and written at finish with its own duration.
    EXPECT_EQ(tracks[2].samples.size(), 1u);
    EXPECT_FALSE(tracks[2].enabled);
}

TEST(RecordingWriter, NoKeyframeLeavesNoFile) {
    TempDir dir;
    RecordingWriter writer = make_writer(dir / "s.mp4");
    ASSERT_TRUE(std::filesystem::exists(dir / "s.mp4.part"));
    // No keyframe ever arrives, so start stays unset and neither packet is written.
    ASSERT_TRUE(writer.push_video(video(0, 0, false)));
    ASSERT_TRUE(writer.push_audio(audio(0, 0)));
    auto summary = writer.finish();
    ASSERT_TRUE(summary.has_value()) << summary.error().message;
    // Success without a summary: finish deleted the part file, and there is no final file.
    EXPECT_FALSE(summary->has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "s.mp4.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "s.mp4"));
}

TEST(RecordingWriter, EverythingAfterFinishFails) {
    TempDir dir;
    RecordingWriter writer = make_writer(dir / "s.mp4");
    ASSERT_TRUE(writer.push_video(video(0, 0, true)));
    ASSERT_TRUE(finish_ok(writer).has_value());
    // Each call after finish fails at its first check, before looking at the packet or index.
    const std::vector<Result<void>> calls = {
        writer.push_video(video(frame_us, frame_us, true)),
        writer.push_audio(audio(0, frame_us)),
        writer.add_video(video(frame_us, frame_us, true), std::nullopt),
        writer.add_audio(0, audio(0, frame_us), std::nullopt),
    };
    for (const Result<void>& call : calls) {
        ASSERT_FALSE(call.has_value());
        EXPECT_EQ(call.error().message, "recording already finished");
    }
    auto again = writer.finish();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message, "recording already finished");
}

TEST(RecordingWriter, SamplesForMissingTracksFail) {
    TempDir dir;
    // No video format: video samples fail, but the audio track exists at index 0.
    auto audio_only = RecordingWriter::create(dir / "a.mp4", std::nullopt, {audio_track(0)});
    ASSERT_TRUE(audio_only.has_value());
    auto no_video = audio_only->add_video(video(0, 0, true), std::nullopt);
    ASSERT_FALSE(no_video.has_value());
    EXPECT_EQ(no_video.error().message, "no video track");
    EXPECT_EQ(no_video.error().kind, ErrorKind::invalid_input);
    // Index 1 is past the single audio track. Indices count writer tracks, not packet track
    // numbers.
    auto no_track = audio_only->add_audio(1, audio(0, 0), std::nullopt);
    ASSERT_FALSE(no_track.has_value());
    EXPECT_EQ(no_track.error().message, "no such audio track");
    // Without video nothing counts as recorded.
    auto summary = audio_only->finish();
    ASSERT_TRUE(summary.has_value());
    EXPECT_FALSE(summary->has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4.part"));
}

TEST(RecordingWriter, NeverReplacesAnotherFileAtTheFinalName) {
    TempDir dir;
    // Both the final name and "s (2).mp4" are taken. The no-replace rename gets "already exists"
    // twice, then succeeds at number 3.
    write_file(dir / "s.mp4", "someone else's");
    write_file(dir / "s (2).mp4", "another one");
    RecordingWriter writer = make_writer(dir / "s.mp4");
    ASSERT_TRUE(writer.push_video(video(0, 0, true)));
    auto summary = finish_ok(writer);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->final_path, dir / "s (3).mp4");
    EXPECT_EQ(read_file(dir / "s.mp4"), "someone else's");
    EXPECT_EQ(read_file(dir / "s (2).mp4"), "another one");
    EXPECT_TRUE(mp4read::read_file(dir / "s (3).mp4").has_value());
}

// The folder renamed away while the file is written: the open file is finished where it went,
// under its final name there, and the summary says where it was planned. Where the folder is
// removed instead, the failure says what is left where.
#ifndef _WIN32
TEST(RecordingWriter, AFolderMovedAwayWhileWritingKeepsTheFileWhereItWent) {
    struct Case {
        std::string what;
        std::function<void(const std::filesystem::path& clips, const std::filesystem::path& to)>
            change;
    };
    // Each case changes the planned folder between the last push and finish. Both pushed frames
    // are still unwritten at that point: one in the buffer and one held back.
    const std::vector<Case> cases{
        {"renamed", [](const auto& clips, const auto& to) { std::filesystem::rename(clips, to); }},
        {"renamed, a file of the final name there",
         [](const auto& clips, const auto& to) {
             std::filesystem::rename(clips, to);
             // The final name is taken in the folder the file went to, so the numbered fallback
             // applies there.
             write_file(to / "s.mp4", "someone else's");
         }},
        {"removed", [](const auto& clips, const auto&) { std::filesystem::remove_all(clips); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::filesystem::path clips = dir / "clips";
        const std::filesystem::path moved = dir / "moved";
        std::filesystem::create_directories(clips);
        RecordingWriter writer = make_writer(clips / "s.mp4");
        ASSERT_TRUE(writer.push_video(video(0, 0, true)));
        ASSERT_TRUE(writer.push_video(video(frame_us, frame_us, false)));
        c.change(clips, moved);
        Result<std::optional<RecordingSummary>> finished = writer.finish();
        // The rename from the planned path fails as not found, and finish returns that error.
        // Nothing is created under the old name.
        if (c.what == "removed") {
            ASSERT_FALSE(finished);
            EXPECT_EQ(finished.error().message, "No such file or directory (os error 2)");
            EXPECT_FALSE(std::filesystem::exists(clips));
            continue;
        }
        ASSERT_TRUE(finished) << finished.error().message;
        ASSERT_TRUE(finished->has_value());
        const RecordingSummary& summary = **finished;
        const std::filesystem::path expected =
            moved / (c.what == "renamed" ? "s.mp4" : "s (2).mp4");
        // Compared in canonical form, since the final path is built from the location the open
        // file reports for itself.
        EXPECT_EQ(summary.final_path, std::filesystem::canonical(expected));
        // Set because the final path's folder differs from the planned one.
        EXPECT_EQ(summary.planned_path, clips / "s.mp4");
        EXPECT_FALSE(std::filesystem::exists(moved / "s.mp4.part"));
        const auto tracks = read_tracks(expected);
        ASSERT_FALSE(tracks.empty());
        EXPECT_EQ(tracks[0].samples.size(), 2u);
    }
}
#endif

TEST(RecordingWriter, AFolderThatStaysGivesNoPlannedPath) {
    TempDir dir;
    RecordingWriter writer = make_writer(dir / "s.mp4");
    ASSERT_TRUE(writer.push_video(video(0, 0, true)));
    auto summary = finish_ok(writer);
    ASSERT_TRUE(summary.has_value());
    // Same folder and same name, so planned_path stays unset.
    EXPECT_EQ(summary->final_path, dir / "s.mp4");
    EXPECT_FALSE(summary->planned_path.has_value());
}

TEST(RecordingWriter, DroppingAnUnfinishedWriterFinishesIt) {
    TempDir dir;
    {
        // Leaving the scope runs the destructor, which finishes. The second frame, held back until
        // then, ends up in the file too.
        RecordingWriter writer = make_writer(dir / "s.mp4");
        ASSERT_TRUE(writer.push_video(video(0, 0, true)));
        ASSERT_TRUE(writer.push_video(video(frame_us, frame_us, false)));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "s.mp4.part"));
    const auto tracks = read_tracks(dir / "s.mp4");
    ASSERT_FALSE(tracks.empty());
    EXPECT_EQ(tracks[0].samples.size(), 2u);
}

#ifndef _WIN32
TEST(RecordingWriter, AFullDiskKeepsThePartFileAndReportsTheError) {
    TempDir dir;
    // Every write to /dev/full fails with "no space left on device".
    std::filesystem::create_symlink("/dev/full", dir / "s.mp4.part");
    RecordingWriter writer = make_writer(dir / "s.mp4");
    // One byte more than the write buffer. The push itself only holds the packet back, so it
    // succeeds.
    ASSERT_TRUE(writer.push_video(video(0, 0, true, write_buffer_bytes + 1)));
    // Writing the held-back frame cannot stay in the buffer. It reaches the file and fails with
    // the "no space" error.
    auto failed = writer.push_video(video(frame_us, frame_us, false));
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().message.find("(os error 28)"), std::string::npos)
        << failed.error().message;
    // The first failure is remembered, so every later write returns it without touching the file.
    auto again = writer.push_video(video(2 * frame_us, 2 * frame_us, false));
    EXPECT_FALSE(again.has_value()) << "nothing more is written after a failed write";
    auto finished = writer.finish();
    ASSERT_FALSE(finished.has_value());
    // finish reports the first failure's message, not a later one. The part path, still the
    // symlink, is left as it is.
    EXPECT_EQ(finished.error().message, failed.error().message);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "s.mp4.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "s.mp4"));
}
#endif

}  // namespace
}  // namespace nurvo::record
