// Sessions written from the packets of the committed media fixtures, checked with ffprobe, a full
// ffmpeg decode and the MP4 reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "mux/mp4read/box.h"
#include "mux/mp4read/reader.h"
#include "mux/record/recording_writer.h"
#include "mux/testing/faulty_file.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"

namespace nurvo::record {
namespace {

using namespace mux_testing;  // the fixtures, the media tools and their packet tables

// Bundles what one recorded session left behind. `path` stays empty when `finish` fails, so each
// test asserts it is non-empty before reading the file.
struct Session {
    FixtureClip fixture;
    std::filesystem::path path;
    RecordingSummary summary;
};

// Every packet of the fixture in file order, as the recorder's pump would feed them.
Session record_fixture(const std::string& name, const std::filesystem::path& folder) {
    Session session;
    // The fixture is kept in the session so the tests can compare the written file against the
    // same packets that were fed.
    session.fixture = mux_testing::load_clip(name);
    const FixtureClip& fixture = session.fixture;
    std::optional<VideoFormat> video;
    std::vector<RecordingAudioTrack> audio;
    // Each audio track is named "Track N" and gets the byte index `track.index - 1`; fixture track
    // 1 becomes "Track 1" with index 0.
    for (const auto& track : fixture.tracks) {
        if (track.audio) {
            audio.push_back(
                {AudioFormat{track.config, track.timescale, track.bitrate, track.channels},
                 "Track " + std::to_string(track.index),
                 static_cast<std::uint8_t>(track.index - 1)});
        } else {
            video = VideoFormat{track.config, 33'333, track.width, track.height};
        }
    }
    auto writer = RecordingWriter::create(folder / (name + ".mp4"), video, audio);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
    // function that returns a Session.
    EXPECT_TRUE(writer.has_value()) << writer.error().message;
    for (const FixturePacket& packet : fixture.packets) {
        const MediaPacket media = mux_testing::media_packet(fixture, packet);
        // Packets go to the writer in fixture file order, routed by kind, so the writer sees the
        // source's audio/video interleaving.
        Result<void> fed =
            media.kind == PacketKind::audio ? writer->push_audio(media) : writer->push_video(media);
        EXPECT_TRUE(fed.has_value()) << fed.error().message;
    }
    auto summary = writer->finish();
    // `finish` yields a Result holding an optional summary, and both layers must hold a value.
    // Otherwise `session.path` is left empty for the callers' assertions to catch.
    EXPECT_TRUE(summary.has_value() && summary->has_value());
    if (summary && *summary) {
        session.summary = **summary;
        session.path = session.summary.final_path;
    }
    return session;
}

// Reads the whole file into memory, views it as bytes, finds the top-level moov and reads every
// track's sample table. On any failure it records a test failure and returns an empty vector, so
// the callers' size assertions fail instead of indexing into nothing.
std::vector<mp4read::Mp4SourceTrack> read_tracks(const std::filesystem::path& path) {
    const std::string bytes = nurvo::testing::read_file(path);
    const mp4read::Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = mp4read::find_box(file, mp4read::box_type("moov"));
    EXPECT_TRUE(moov.has_value());
    // The failure branch builds a Result of the same type so both arms of the conditional agree.
    auto tracks = moov ? mp4read::read_all_track_samples(*moov)
                       : Result<std::vector<mp4read::Mp4SourceTrack>>(fail("no moov"));
    EXPECT_TRUE(tracks.has_value()) << tracks.error().message;
    return tracks ? std::move(*tracks) : std::vector<mp4read::Mp4SourceTrack>{};
}

// Parameterised by fixture name; each test gets its own TempDir for the session file.
class SessionFile : public ::testing::TestWithParam<const char*> {
  protected:
    nurvo::testing::TempDir dir_;
};

TEST_P(SessionFile, ReadsBackWithEveryVideoFrameAndTheAlignedAudio) {
    const Session session = record_fixture(GetParam(), dir_.path());
    ASSERT_FALSE(session.path.empty());
    // The size on disk must match what the summary reports, and the part file named by
    // `part_path_for` must be gone once `finish` has returned.
    EXPECT_EQ(std::filesystem::file_size(session.path), session.summary.file_bytes);
    EXPECT_FALSE(std::filesystem::exists(part_path_for(session.path)));

    auto info = mp4read::read_file(session.path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    // The index is expected after the media data, not before it.
    EXPECT_FALSE(info->moov_before_mdat);
    ASSERT_EQ(info->tracks.size(), session.fixture.tracks.size());

    // Video: every frame from the first keyframe on, payload sizes and sync flags unchanged.
    std::vector<std::pair<std::uint32_t, bool>> expected_video;
    // Every packet of a non-audio track, in file order, supplies its size and keyframe flag.
    for (const FixturePacket& p : session.fixture.packets) {
        if (!session.fixture.tracks.at(p.track).audio) {
            expected_video.emplace_back(p.size, p.keyframe);
        }
    }
    const auto tracks = read_tracks(session.path);
    ASSERT_EQ(tracks.size(), session.fixture.tracks.size());
    std::vector<std::pair<std::uint32_t, bool>> video;
    // Track 0 is taken as the video track; the handler check below confirms it.
    for (const auto& sample : tracks[0].samples) {
        video.emplace_back(sample.size, sample.sync);
    }
    EXPECT_EQ(video, expected_video);
    EXPECT_EQ(session.summary.video_frames, expected_video.size());
    EXPECT_EQ(tracks[0].handler, "vide");
    // The audio tracks follow in fixture order, named "Track i", and only the first one is
    // enabled; with "two_audio", tracks[1] is enabled and tracks[2] is not.
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].handler, "soun");
        EXPECT_EQ(tracks[i].name, "Track " + std::to_string(i));
        EXPECT_EQ(tracks[i].enabled, i == 1);
    }
}

TEST_P(SessionFile, PassesFfprobeAndAFullDecode) {
    // Missing tools skip the test rather than fail it.
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    const Session session = record_fixture(GetParam(), dir_.path());
    ASSERT_FALSE(session.path.empty());
    expect_clean(session.path);
}

TEST_P(SessionFile, KeepsThePacketTimesFfprobeSawInTheSource) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe is not available here";
    }
    const Session session = record_fixture(GetParam(), dir_.path());
    ASSERT_FALSE(session.path.empty());
    // The source's packets as ffprobe read them (edit lists applied), less the audio whose
    // middle lies before the first video frame: the session shows the same table.
    const FixtureClip& fixture = session.fixture;
    // The first video packet in file order sets the reference time; if there is none, it stays 0.
    std::int64_t first_video_pts_us = 0;
    for (const FixturePacket& p : fixture.packets) {
        if (!fixture.tracks.at(p.track).audio) {
            first_video_pts_us = to_us(p.pts, fixture.tracks.at(p.track).timescale);
            break;
        }
    }
    std::map<int, std::vector<ProbedPacket>> expected;
    for (const FixturePacket& p : fixture.packets) {
        const auto& track = fixture.tracks.at(p.track);
        // An audio packet is dropped when the midpoint of its span lies before the first video
        // frame. For example, pts 0 µs with duration 21'334 µs has midpoint 10'667, which is below
        // a first video pts of 40'000, so it is dropped.
        if (track.audio && to_us(p.pts, track.timescale) + to_us(p.duration, track.timescale) / 2 <
                               first_video_pts_us) {
            continue;
        }
        // Keyed by fixture track index, as `probe_packets` keys its streams, and holding the
        // source's own pts/dts ticks, which the session must reproduce exactly.
        expected[static_cast<int>(p.track)].push_back({p.pts, p.dts, p.size, p.keyframe});
    }
    EXPECT_EQ(probe_packets(session.path), expected);
}

TEST_P(SessionFile, ReaderAgreesWithFfprobeOnTheSampleTables) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe is not available here";
    }
    const Session session = record_fixture(GetParam(), dir_.path());
    ASSERT_FALSE(session.path.empty());
    // Edit lists are ignored here so that ffprobe reports the raw sample tables, which is what the
    // MP4 reader decodes.
    const auto probed = probe_packets(session.path, "-ignore_editlist 1");
    const auto tracks = read_tracks(session.path);
    ASSERT_EQ(probed.size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // `sample_packets` puts reader track i into the same form as ffprobe's stream i.
        EXPECT_EQ(mux_testing::sample_packets(tracks[i]), probed.at(static_cast<int>(i)))
            << "track " << i;
    }
}

// Each TEST_P above runs once for "bframes" and once for "two_audio".
INSTANTIATE_TEST_SUITE_P(Fixtures, SessionFile, ::testing::Values("bframes", "two_audio"));

// A frame of the fixture followed by a filler NAL unit (type 12, which decoders skip) that makes
// it `total_bytes` long; 4-byte length prefixes as the avcC record says.
std::vector<std::uint8_t> padded_frame(std::span<const std::uint8_t> frame,
                                       std::size_t total_bytes) {
    std::vector<std::uint8_t> out(frame.begin(), frame.end());
    // `total_bytes` must be at least `frame.size() + 6` so the filler NAL can hold its header byte
    // and trailing byte. With a frame of 1'000 and a total of 30'000, `nal_bytes` is 28'996, and
    // the output is 1'000 + 4 + 1 + 28'994 + 1 = 30'000.
    const std::size_t nal_bytes = total_bytes - frame.size() - 4;
    // The 4-byte length prefix is written big-endian, highest byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(nal_bytes >> shift));
    }
    out.push_back(0x0C);
    out.resize(out.size() + nal_bytes - 2, 0xFF);
    // 0x80 is the RBSP stop bit that ends the run of 0xFF filler bytes.
    out.push_back(0x80);
    return out;
}

// A session that runs into a full disk is finished as a playable file of what was written,
// less at most the room its index needs. The "two_audio" fixture looped, its frames padded to
// 30 kB (about 7 Mbit/s), into files that run out of room at a given size.
TEST(SessionOnAFullDisk, KeepsWhatWasWrittenLessTheRoomForItsIndex) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    // `room_bytes` is where the files run out of room; `stays_full` says whether that space is
    // freed again before `finish`. By the stated rate of about 7 Mbit/s, five blocks (10 s) come
    // to roughly 8.75 MB against 6 MB of room, and three blocks (6 s) come to roughly 5.25 MB
    // against 5 MB.
    struct Case {
        const char* what;
        int blocks;  // of 2 s
        std::uint64_t room_bytes;
        bool stays_full;
    };
    const Case cases[] = {
        {"full while recording, no room for the index", 5, 6'000'000, true},
        {"full at the last write, no room for the index", 3, 5'000'000, true},
        {"full while recording, space freed before the end", 5, 6'000'000, false},
    };
    constexpr std::size_t frame_bytes = 30'000;
    constexpr std::int64_t block_us = 2'000'000;
    const FixtureClip fixture = mux_testing::load_clip("two_audio");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nurvo::testing::TempDir dir;
        std::optional<VideoFormat> video;
        std::vector<RecordingAudioTrack> audio;
        for (const auto& track : fixture.tracks) {
            if (track.audio) {
                audio.push_back(
                    {AudioFormat{track.config, track.timescale, track.bitrate, track.channels},
                     "Track " + std::to_string(track.index),
                     static_cast<std::uint8_t>(track.index - 1)});
            } else {
                video = VideoFormat{track.config, 33'333, track.width, track.height};
            }
        }
        auto writer = RecordingWriter::create(dir / "full.mp4", video, audio,
                                              faulty_files({c.room_bytes, {}, c.stays_full}));
        ASSERT_TRUE(writer.has_value()) << writer.error().message;
        std::int64_t fed_end_us = 0;
        bool failed = false;
        for (int block = 0; block < c.blocks; ++block) {
            for (const FixturePacket& p : fixture.packets) {
                MediaPacket packet = mux_testing::media_packet(fixture, p);
                // Audio outside the block's [0, 2 s) window is skipped. A packet at -21'333 µs, or
                // one ending past 2'000'000 µs, would otherwise overlap the neighbouring loop.
                if (packet.kind == PacketKind::audio &&
                    (packet.pts_us < 0 || packet.pts_us + packet.duration_us > block_us)) {
                    continue;  // the encoder's priming and tail: blocks must not overlap
                }
                // Each loop is shifted by whole blocks; block 2 adds 4'000'000 µs to both pts and
                // dts.
                packet.pts_us += block * block_us;
                packet.dts_us += block * block_us;
                Result<void> fed = Result<void>();
                if (packet.kind == PacketKind::audio) {
                    fed = writer->push_audio(packet);
                } else {
                    packet.payload =
                        SharedBytes::copy_of(padded_frame(fixture.payload(p), frame_bytes));
                    // The end of the latest video fed is tracked even for pushes that fail once
                    // the disk is full; it is the reference for `lost_ms` below.
                    fed_end_us = std::max(fed_end_us, packet.pts_us + packet.duration_us);
                    fed = writer->push_video(packet);
                }
                failed = failed || !fed;
            }
        }
        // Despite the write failure, `finish` must still succeed and return a summary.
        auto summary = writer->finish();
        ASSERT_TRUE(summary.has_value()) << summary.error().message;
        ASSERT_TRUE(summary->has_value());
        const RecordingSummary& saved = **summary;
        EXPECT_EQ(saved.write_failure, "No space left on device (os error 28)");
        EXPECT_EQ(saved.final_path, dir / "full.mp4");
        EXPECT_FALSE(std::filesystem::exists(dir / "full.mp4.part"));
        expect_clean(saved.final_path);

        const std::string bytes = nurvo::testing::read_file(saved.final_path);
        ASSERT_EQ(bytes.size(), saved.file_bytes);
        std::uint64_t mdat_bytes = 0;
        // The layout expected here puts the mdat header at offset 32 with size field 1, so its
        // 64-bit largesize sits at bytes 40 to 47 and counts the whole box. Everything after the
        // mdat is the index. For example, a largesize of 4'000'000 gives a media end of 4'000'032,
        // and a file of 4'100'032 bytes then has a 100'000-byte index.
        for (int i = 0; i < 8; ++i) {
            mdat_bytes = (mdat_bytes << 8) | static_cast<std::uint8_t>(bytes[40 + i]);
        }
        const std::uint64_t media_end = 32 + mdat_bytes;
        const std::uint64_t moov_bytes = bytes.size() - media_end;
        if (c.stays_full) {
            EXPECT_LE(bytes.size(), c.room_bytes);
            // Cut back by the index and the first step's 64 KiB, each rounded to whole frames
            // (the index before the cut was a little larger than the one written).
            EXPECT_GE(media_end + 2 * moov_bytes + 64 * 1024 + 2 * frame_bytes, c.room_bytes)
                << "media end " << media_end << ", index " << moov_bytes;
        } else {
            // Once space is freed, the kept media falls short of the room by less than one padded
            // frame.
            EXPECT_GE(media_end + frame_bytes, c.room_bytes) << "media end " << media_end;
        }
        // What is not in the file is told: the fed picture less the kept one.
        const auto fed_ms = static_cast<std::uint64_t>(fed_end_us / 1000);
        EXPECT_LE(saved.lost_ms, fed_ms);
        // Kept plus lost time must come within 100 ms of the fed time. Every case loses something.
        EXPECT_NEAR(static_cast<double>(saved.duration_ms + saved.lost_ms),
                    static_cast<double>(fed_ms), 100.0);
        EXPECT_GT(saved.lost_ms, 0u);
    }
}

// Opt-in (NURVO_SLOW_TESTS=1): writes about 4.5 GB.
TEST(SlowSessionFile, PastFourGibibytesTheChunkOffsetsAre64Bit) {
    const char* slow = std::getenv("NURVO_SLOW_TESTS");
    // Runs only when the variable is exactly "1".
    if (slow == nullptr || std::string(slow) != "1") {
        GTEST_SKIP() << "set NURVO_SLOW_TESTS=1 to write a session of more than 4 GiB";
    }
    nurvo::testing::TempDir dir;
    const FixtureClip fixture = mux_testing::load_clip("bframes");
    const auto& video_track = fixture.tracks.at(0);
    ASSERT_FALSE(video_track.audio);
    auto writer = RecordingWriter::create(
        dir / "long.mp4",
        VideoFormat{video_track.config, 33'333, video_track.width, video_track.height}, {});
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    constexpr std::size_t frame_bytes = 1 << 20;
    // 72 repeats × 60 frames = 4'320 MiB, about 4.22 GiB, which is past the 4 GiB limit of 32-bit
    // offsets.
    constexpr int repeats = 72;  // of the fixture's 2 s of video: 4320 frames of 1 MiB
    std::uint64_t frames = 0;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        const std::int64_t shift_us = repeat * 2'000'000LL;
        for (const FixturePacket& p : fixture.packets) {
            if (fixture.tracks.at(p.track).audio) {
                continue;
            }
            const auto payload = padded_frame(fixture.payload(p), frame_bytes);
            MediaPacket packet{SharedBytes::copy_of(payload),
                               to_us(p.pts, video_track.timescale) + shift_us,
                               to_us(p.dts, video_track.timescale) + shift_us,
                               to_us(p.duration, video_track.timescale),
                               PacketKind::video,
                               0,
                               p.keyframe};
            // Every push must succeed, because this writer has no faulty files.
            ASSERT_TRUE(writer->push_video(packet));
            ++frames;
        }
    }
    auto summary = writer->finish();
    ASSERT_TRUE(summary.has_value() && summary->has_value());
    EXPECT_GT((*summary)->file_bytes, 1ull << 32);
    EXPECT_EQ((*summary)->video_frames, frames);

    auto info = mp4read::read_file((*summary)->final_path);
    ASSERT_TRUE(info.has_value()) << info.error().message;
    ASSERT_EQ(info->tracks.size(), 1u);
    // One chunk per frame is expected, so the count of chunk offsets equals the frames pushed.
    EXPECT_EQ(info->tracks[0].chunk_offsets.size(), frames);
    // An offset above 2^32 fits only in a co64 table, since stco holds 32-bit offsets.
    EXPECT_GT(info->tracks[0].chunk_offsets.back(), 1ull << 32) << "co64, not stco";

    if (mux_testing::media_tools_available()) {
        expect_clean((*summary)->final_path);
        // ffprobe demuxes the whole stream and prints a single line with the packet count, which
        // must equal the frames pushed.
        auto count = run_tool(
            "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
            shell_quoted((*summary)->final_path.string()));
        ASSERT_TRUE(count);
        EXPECT_EQ(count->output, std::to_string(frames) + "\n");
    }
}

}  // namespace
}  // namespace nurvo::record
