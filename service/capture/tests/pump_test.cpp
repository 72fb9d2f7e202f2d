// The packet pump fed fixture packets and made-up ones: formats and ring resets, stop reports,
// and the session file: when it opens, what it holds, its parts and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "core/os/file.h"
#include "mux/mp4read/box.h"
#include "mux/mp4read/reader.h"
#include "mux/testing/faulty_file.h"
#include "mux/testing/media_fixtures.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"
#include "service/capture/pipeline.h"
#include "service/capture/pump.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

using mux_testing::FixtureClip;
using mux_testing::FixturePacket;
using mux_testing::ProbedPacket;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using pipeline::PacketPump;
using testing::fake_platform;
using testing::make_daemon;
using testing::service_lines;

// Tests for the PacketPump, driven directly with capture messages: format reports, made-up
// packets, and fixture clip packets. A Pumped fixture calls handle and then wait_for_finishing for
// each message. The tests then read the recorder's shared state (the replay ring, the session
// slot, the track names and the ready flag), the daemon's events and log, and the written MP4
// files through mp4read and, when the tools are present, ffprobe. A session request sits in the
// slot until a keyframe opens its file. The file is split into parts on size changes or at
// part_rollover_us, and write failures end the recording while packets keep reaching the ring.
constexpr std::int64_t frame_us = 33'333;

// The fixture's first track is taken as its video. The frame duration is fixed at frame_us (33'333
// µs, about one 30 fps frame) rather than read from the clip.
VideoFormat video_format_of(const FixtureClip& clip) {
    const auto& track = clip.tracks.at(0);
    return VideoFormat{track.config, frame_us, track.width, track.height};
}

// Maps fixture track indices to audio track numbers by subtracting 1, so fixture track 1 becomes
// audio track 0.
std::vector<TrackAudioFormat> audio_formats_of(const FixtureClip& clip) {
    std::vector<TrackAudioFormat> formats;
    for (const auto& track : clip.tracks) {
        if (track.audio) {
            formats.push_back(
                {static_cast<std::uint8_t>(track.index - 1),
                 AudioFormat{track.config, track.timescale, track.bitrate, track.channels}});
        }
    }
    return formats;
}

// The clip's packets as ffprobe shows them in a session file that starts at its first keyframe:
// audio whose middle lies before the first video frame is left out.
std::map<int, std::vector<ProbedPacket>> expected_table(const FixtureClip& clip) {
    // The pts of the first non-audio packet in file order, in microseconds. It stays 0 if the clip
    // has no video.
    std::int64_t first_video_pts_us = 0;
    for (const FixturePacket& p : clip.packets) {
        if (!clip.tracks.at(p.track).audio) {
            first_video_pts_us = mux_testing::to_us(p.pts, clip.tracks.at(p.track).timescale);
            break;
        }
    }
    std::map<int, std::vector<ProbedPacket>> expected;
    for (const FixturePacket& p : clip.packets) {
        const auto& track = clip.tracks.at(p.track);
        // An audio packet is dropped when its middle, pts plus half its duration, lies before the
        // first video frame. This is the same rule the pump applies when a file opens.
        if (track.audio && mux_testing::to_us(p.pts, track.timescale) +
                                   mux_testing::to_us(p.duration, track.timescale) / 2 <
                               first_video_pts_us) {
            continue;
        }
        // Keyed by fixture track index, with pts and dts kept in the track's own timescale as
        // ffprobe reports them.
        expected[static_cast<int>(p.track)].push_back({p.pts, p.dts, p.size, p.keyframe});
    }
    return expected;
}

// A made-up packet whose payload is filled with 0x5A and whose dts equals its pts. Video lasts
// frame_us, and anything else lasts 21'333 µs, one 1024-sample AAC frame at 48 kHz.
MediaPacket made_up(PacketKind kind, std::int64_t pts_us, bool keyframe = false,
                    std::uint8_t track = 0, std::size_t bytes = 16) {
    std::vector<std::uint8_t> payload(bytes, 0x5A);
    const std::int64_t duration = kind == PacketKind::video ? frame_us : 21'333;
    return MediaPacket{
        SharedBytes::copy_of(payload), pts_us, pts_us, duration, kind, track, keyframe};
}

// Only the width varies, with the same parameter bytes and a height of 720. Two calls with
// different widths therefore report a size change and nothing else.
VideoFormat made_up_format(std::uint32_t width) {
    return VideoFormat{{1, 2, 3}, frame_us, width, 720};
}

// Stereo AAC at 48 kHz and 160'000 bit/s. The track number is supplied by each TrackAudioFormat
// that wraps it.
const AudioFormat aac{{0x11, 0x90}, 48'000, 160'000, 2};

// A daemon over a fake platform with its pump run on the test thread through handle, with no pump
// thread. The event subscription is taken at construction, so resets() sees every warning sent
// from then on.
struct Pumped {
    TempDir dir;
    std::shared_ptr<Daemon> daemon = make_daemon(fake_platform(dir));
    // Declared after daemon, so the pump's links come from a recorder that already exists.
    PacketPump pump{capture::pump_links_of(daemon->recorder())};
    std::shared_ptr<channel::Receiver<Event>> events =
        std::make_shared<channel::Receiver<Event>>(daemon->subscribe());

    // One message, and the finish of a part it took out of the slot.
    void feed(media::CaptureMessage message) {
        pump.handle(std::move(message));
        // Parts are finished beside the pump. Waiting here means log lines and finished files are
        // settled before the test looks at them.
        pump.wait_for_finishing();
    }

    // Shifts both pts and dts, so the same clip can be fed again later on the timeline.
    void feed_clip(const FixtureClip& clip, std::int64_t shift_us = 0) {
        for (const FixturePacket& p : clip.packets) {
            MediaPacket packet = mux_testing::media_packet(clip, p);
            packet.pts_us += shift_us;
            packet.dts_us += shift_us;
            feed(std::move(packet));
        }
    }

    // Publishes the names and sets the ready flag before placing the request, so the pump never
    // sees a request without track names.
    void request(const std::filesystem::path& path, TrackNames names = {}) {
        capture::state_of(daemon->recorder()).audio_track_names().replace(std::move(names));
        capture::state_of(daemon->recorder()).track_names_ready().store(true);
        capture::state_of(daemon->recorder()).session().replace(session::Requested{path});
    }

    std::string slot_text() {
        auto slot = capture::state_of(daemon->recorder()).session().lock();
        if (const auto* requested = std::get_if<session::Requested>(&*slot)) {
            return "requested " + os::path_to_utf8(requested->path.filename());
        }
        if (const auto* running = std::get_if<session::Running>(&*slot)) {
            return "running " + os::path_to_utf8(running->path.filename());
        }
        return "none";
    }

    // Finishes the running file; its path.
    std::filesystem::path finish() {
        // The slot lock is held while the writer finishes. The slot is set back to None whether or
        // not the finish succeeds, so later checks see no running recording.
        auto slot = capture::state_of(daemon->recorder()).session().lock();
        auto* running = std::get_if<session::Running>(&*slot);
        if (running == nullptr) {
            ADD_FAILURE() << "no running recording";
            return {};
        }
        auto finished = running->writer->finish();
        *slot = session::None{};
        // Both the outer result and the value it holds must be set for the finish to count.
        if (!finished || !*finished) {
            ADD_FAILURE() << "the recording did not finish";
            return {};
        }
        return (*finished)->final_path;
    }

    // Drains every pending event and counts buffer_reset warnings. A second call only counts
    // resets that came after the first.
    std::size_t resets() {
        std::size_t count = 0;
        while (auto event = events->try_receive()) {
            const auto* warning = std::get_if<event::Warning>(&*event);
            count += warning != nullptr && warning->kind == WarningKind::buffer_reset ? 1 : 0;
        }
        return count;
    }

    // Packets still held in the ring's segments. Packets the ring dropped are not counted here;
    // ring.dropped() gives those.
    std::size_t ring_packets() {
        auto ring = capture::state_of(daemon->recorder()).replay_ring().lock();
        std::size_t count = 0;
        for (const auto& segment : ring->segments()) {
            count += segment.video.size() + segment.audio.size();
        }
        return count;
    }
};

// Reads the whole file, finds the moov box and returns its tracks' sample tables. On any failure
// it records a test failure and returns no tracks.
std::vector<mp4read::Mp4SourceTrack> read_tracks(const std::filesystem::path& path) {
    const std::string bytes = nurvo::testing::read_file(path);
    const mp4read::Bytes file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto moov = mp4read::find_box(file, mp4read::box_type("moov"));
    if (!moov) {
        ADD_FAILURE() << "no moov in " << path;
        return {};
    }
    auto tracks = mp4read::read_all_track_samples(*moov);
    EXPECT_TRUE(tracks.has_value());
    return tracks ? std::move(*tracks) : std::vector<mp4read::Mp4SourceTrack>{};
}

TEST(PumpFormats, ResetTheRingOnlyWhenAFormatChangesWhileItHoldsSegments) {
    const VideoFormat first = made_up_format(1280);
    struct Case {
        std::string label;
        media::CaptureMessage report;
        bool segments;
        std::optional<std::string> warning;
    };
    // Only a changed video format (parameter bytes or frame duration) or a changed audio format
    // for an already known track resets the ring, and only when the ring holds segments. A size
    // change on an empty ring, a repeated format, and the first format of a new audio track all
    // keep the ring.
    const Case cases[] = {
        {"the same video format again", first, true, std::nullopt},
        {"another SPS", VideoFormat{{1, 2, 4}, frame_us, 1280, 720}, true,
         "davive::pipeline WARN video format changed: the replay buffer started over"},
        {"another frame duration", VideoFormat{{1, 2, 3}, 16'667, 1280, 720}, true,
         "davive::pipeline WARN video format changed: the replay buffer started over"},
        {"another size, empty ring", made_up_format(1920), false, std::nullopt},
        {"the same audio format again", TrackAudioFormat{0, aac}, true, std::nullopt},
        {"another audio bitrate",
         TrackAudioFormat{0, AudioFormat{aac.audio_specific_config, 48'000, 128'000, 2}}, true,
         "davive::pipeline WARN audio format changed: the replay buffer started over"},
        {"a new audio track's first format", TrackAudioFormat{1, aac}, true, std::nullopt},
    };
    // Every case starts from one video format and an audio format for track 0, and optionally one
    // keyframe and one audio packet so that the ring holds a segment before the report under test.
    for (const Case& c : cases) {
        Pumped pumped;
        pumped.feed(first);
        pumped.feed(TrackAudioFormat{0, aac});
        if (c.segments) {
            pumped.feed(made_up(PacketKind::video, 0, true));
            pumped.feed(made_up(PacketKind::audio, 0));
        }
        CapturedLog& log = CapturedLog::fresh();
        pumped.feed(c.report);
        auto lines = service_lines(log);
        // Event log lines are dropped, which leaves the format's own INFO line and, on a reset,
        // the WARN line after it.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("davive::events"); });
        const bool reset = c.warning.has_value();
        ASSERT_EQ(lines.size(), reset ? 2U : 1U) << c.label;
        if (reset) {
            EXPECT_EQ(lines[1], *c.warning) << c.label;
        }
        EXPECT_EQ(pumped.resets(), reset ? 1U : 0U) << c.label;
        // Two packets remain only when there were segments and no reset. A reset empties the ring.
        EXPECT_EQ(pumped.ring_packets(), c.segments && !reset ? 2U : 0U) << c.label;
        auto ring = capture::state_of(pumped.daemon->recorder()).replay_ring().lock();
        // The ring keeps the latest video format, and one audio format per track, with the latest
        // report last.
        if (const auto* video = std::get_if<VideoFormat>(&c.report)) {
            EXPECT_EQ(ring->video_format, *video) << c.label;
        } else {
            const auto& audio = std::get<TrackAudioFormat>(c.report);
            const auto& formats = ring->audio_formats;
            ASSERT_FALSE(formats.empty());
            EXPECT_EQ(formats.back(), audio) << c.label;
            EXPECT_EQ(std::count_if(formats.begin(), formats.end(),
                                    [&](const auto& f) { return f.track == audio.track; }),
                      1)
                << c.label;
        }
    }
}

TEST(PumpFormats, TheLogLinesOfFormats) {
    Pumped pumped;
    CapturedLog& log = CapturedLog::fresh();
    pumped.feed(made_up_format(1280));
    pumped.feed(TrackAudioFormat{1, aac});
    // A Notice is logged as a WARN line with its text as given.
    pumped.feed(media::Notice{"capture is slow"});
    EXPECT_EQ(
        service_lines(log),
        (std::vector<std::string>{"davive::pipeline INFO video format: 1280\u00D7720 H.264",
                                  "davive::pipeline INFO audio track 1: 48000 Hz \u00D7 2 ch AAC",
                                  "davive::pipeline WARN capture is slow"}));
}

// A Stopped report logs an ERROR, becomes the last error and sets capture_stopped, yet later
// packets still go into the ring.
TEST(PumpStopReports, SetTheLastErrorAndTheFlagAndPacketsGoOn) {
    Pumped pumped;
    CapturedLog& log = CapturedLog::fresh();
    pumped.feed(media::Stopped{"video", "the window closed"});
    EXPECT_EQ(service_lines(log),
              std::vector<std::string>{"davive::pipeline ERROR video stopped: the window closed"});
    EXPECT_EQ(pumped.daemon->last_error(), "video stopped: the window closed");
    EXPECT_TRUE(capture::state_of(pumped.daemon->recorder()).capture_stopped().load());
    pumped.feed(made_up(PacketKind::video, 0, true));
    pumped.feed(made_up(PacketKind::audio, 10));
    EXPECT_EQ(pumped.ring_packets(), 2U);
}

TEST(PumpSession, ARequestWithoutAudioOpensAtTheNextKeyframeOnceTheTracksAreKnown) {
    Pumped pumped;
    const auto path = pumped.dir / "Clips" / "Nurvo Session A.mp4";
    pumped.request(path);
    // Cleared after the request, so the first keyframe finds the track names not yet known and
    // cannot open the file.
    capture::state_of(pumped.daemon->recorder()).track_names_ready().store(false);
    pumped.feed(made_up_format(1280));
    pumped.feed(made_up(PacketKind::video, 0, true));
    EXPECT_EQ(pumped.slot_text(), "requested Nurvo Session A.mp4");
    capture::state_of(pumped.daemon->recorder()).track_names_ready().store(true);
    // Names are known now, but a non-keyframe never opens a file.
    pumped.feed(made_up(PacketKind::video, frame_us));
    EXPECT_EQ(pumped.slot_text(), "requested Nurvo Session A.mp4");
    CapturedLog& log = CapturedLog::fresh();
    // The next keyframe opens the file and logs its full path.
    pumped.feed(made_up(PacketKind::video, 2 * frame_us, true));
    EXPECT_EQ(pumped.slot_text(), "running Nurvo Session A.mp4");
    EXPECT_EQ(service_lines(log),
              std::vector<std::string>{"davive::pipeline INFO full-session recording started: " +
                                       os::path_to_utf8(path)});
    pumped.feed(made_up(PacketKind::video, 3 * frame_us));
    const auto tracks = read_tracks(pumped.finish());
    ASSERT_EQ(tracks.size(), 1U);
    // Two samples: the keyframe that opened the file and the frame after it. Packets from before
    // the opening are not in the file.
    EXPECT_EQ(tracks[0].samples.size(), 2U);
    // No video format in the ring: a request waits.
    Pumped waiting;
    waiting.request(waiting.dir / "W.mp4");
    waiting.feed(made_up(PacketKind::video, 0, true));
    EXPECT_EQ(waiting.slot_text(), "requested W.mp4");
}

TEST(PumpSession, AMissingAudioFormatHoldsTheFileBackForFiveKeyframes) {
    Pumped pumped;
    // Two named tracks, but only track 0 ever reports a format.
    pumped.request(pumped.dir / "S.mp4", {{0, "System audio"}, {1, "Microphone"}});
    pumped.feed(made_up_format(1280));
    pumped.feed(TrackAudioFormat{0, aac});
    pumped.feed(made_up(PacketKind::audio, 0, false, 0));  // track 0 sounds from the start
    CapturedLog& log = CapturedLog::fresh();
    // Five keyframes pass with the request still waiting and nothing logged. The non-keyframes
    // between them are not counted.
    for (int keyframe = 1; keyframe <= 5; ++keyframe) {
        pumped.feed(made_up(PacketKind::video, keyframe * 1'000'000, true));
        pumped.feed(made_up(PacketKind::video, keyframe * 1'000'000 + frame_us));  // not counted
        EXPECT_EQ(pumped.slot_text(), "requested S.mp4") << keyframe;
    }
    EXPECT_TRUE(service_lines(log).empty());
    // The sixth keyframe gives up on track 1, logs the list of missing tracks, and opens the file
    // without that track.
    pumped.feed(made_up(PacketKind::video, 6'000'000, true));
    EXPECT_EQ(service_lines(log),
              (std::vector<std::string>{
                  "davive::pipeline WARN full-session recording: no format from audio track(s) "
                  "[1]; starting without them",
                  "davive::pipeline INFO full-session recording started: " +
                      os::path_to_utf8(pumped.dir / "S.mp4")}));
    pumped.feed(made_up(PacketKind::audio, 6'000'000, false, 0));
    pumped.feed(made_up(PacketKind::audio, 6'021'333, false, 0));
    const auto path = pumped.finish();
    const auto tracks = read_tracks(path);
    // Video plus track 0's audio. The audio track carries its published name.
    ASSERT_EQ(tracks.size(), 2U);
    EXPECT_EQ(tracks[1].name, "System audio");
    auto info = mp4read::read_file(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->tracks.size(), 2U);
}

// How long a track of a written file stays silent before its first sample (its empty edit), in
// milliseconds.
std::uint64_t silence_before_ms(const mp4read::Mp4SourceTrack& track) {
    // The first edit is empty when its media_time is -1, and its segment_duration is then the
    // silence. With no edits, or a non-empty first edit, the result is 0.
    return !track.edits.empty() && track.edits[0].media_time == -1 ? track.edits[0].segment_duration
                                                                   : 0;
}

// Made-up video (a keyframe every 30 frames, about 1 s) and audio of track 0 from `audio_from_us`,
// both up to `end_us`, fed in the order they reach the pump when the video comes `video_lag_us`
// after its moment and the audio at once.
void feed_arriving(Pumped& pumped, std::int64_t audio_from_us, std::int64_t video_lag_us,
                   std::int64_t end_us) {
    // Video packets arrive video_lag_us after their pts, and audio packets arrive at their pts.
    // The stable sort keeps a video packet ahead of an audio packet that arrives at the same
    // moment, because all the video is pushed first.
    std::vector<std::pair<std::int64_t, MediaPacket>> arriving;
    // frame % 30 marks frames 0, 30, 60 and so on as keyframes, each 30 × 33'333 = 999'990 µs
    // apart.
    for (std::int64_t frame = 0; frame * frame_us < end_us; ++frame) {
        const std::int64_t pts = frame * frame_us;
        arriving.emplace_back(pts + video_lag_us, made_up(PacketKind::video, pts, frame % 30 == 0));
    }
    for (std::int64_t pts = audio_from_us; pts < end_us; pts += 21'333) {
        arriving.emplace_back(pts, made_up(PacketKind::audio, pts));
    }
    std::stable_sort(arriving.begin(), arriving.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [at, packet] : arriving) {
        pumped.feed(std::move(packet));
    }
}

TEST(PumpSession, TheFileBeginsWithItsSoundAndItsPicture) {
    struct Case {
        const char* what;
        std::int64_t audio_from_us;  // the sound's first packet
        std::int64_t video_lag_us;   // how late the picture reaches the pump
        std::int64_t first_picture_us;
    };
    // When sound starts at 535 ms, after the first picture at 0, the file opens at the next
    // keyframe, frame 30 at 999'990 µs. A picture lag of 1.5 s or 3 s does not change where the
    // file opens.
    const Case cases[] = {
        {"sound before the picture", -100'000, 0, 0},
        {"sound 535 ms after the first picture: the next keyframe opens", 535'000, 0,
         30 * frame_us},
        {"the picture 1.5 s behind the sound", 0, 1'500'000, 0},
        {"the picture 3 s behind, the sound 535 ms after it", 535'000, 3'000'000, 30 * frame_us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pumped pumped;
        pumped.request(pumped.dir / "S.mp4", {{0, "System audio"}});
        pumped.feed(made_up_format(1280));
        pumped.feed(TrackAudioFormat{0, aac});
        CapturedLog& log = CapturedLog::fresh();
        feed_arriving(pumped, c.audio_from_us, c.video_lag_us, 4'000'000);
        pumped.feed(made_up(PacketKind::video, 4'000'000, true));  // lets the held audio go
        // No WARN line means the pump never had to give up waiting for sound or a format.
        for (const std::string& line : service_lines(log)) {
            EXPECT_EQ(line.find(" WARN "), std::string::npos) << line;
        }
        std::uint64_t first_picture_us = 0;
        {
            auto slot = capture::state_of(pumped.daemon->recorder()).session().lock();
            const auto* running = std::get_if<session::Running>(&*slot);
            ASSERT_NE(running, nullptr);
            // The pts of the keyframe the running file opened at.
            first_picture_us = static_cast<std::uint64_t>(running->first_keyframe_pts_us);
        }
        EXPECT_EQ(first_picture_us, static_cast<std::uint64_t>(c.first_picture_us));
        const auto tracks = read_tracks(pumped.finish());
        ASSERT_EQ(tracks.size(), 2U);
        // Within one AAC frame (21.3 ms) of the picture, and every frame from there to the end.
        EXPECT_LE(silence_before_ms(tracks[1]), 21U);
        // The AAC frames that fit from the first picture to 4 s. For example, 4'000'000 / 21'333 =
        // 187 when the picture starts at 0. One frame fewer is allowed.
        const auto frames_to_end =
            static_cast<std::size_t>((4'000'000 - c.first_picture_us) / 21'333);
        EXPECT_GE(tracks[1].samples.size() + 1, frames_to_end);
    }
}

// The format of track 0 is known but none of its packets ever arrives. The request waits five
// keyframes and then opens without the sound, with a different warning from the missing-format
// case.
TEST(PumpSession, SoundThatNeverComesHoldsTheFileBackForFiveKeyframes) {
    Pumped pumped;
    pumped.request(pumped.dir / "S.mp4", {{0, "System audio"}});
    pumped.feed(made_up_format(1280));
    pumped.feed(TrackAudioFormat{0, aac});
    CapturedLog& log = CapturedLog::fresh();
    for (int keyframe = 1; keyframe <= 5; ++keyframe) {
        pumped.feed(made_up(PacketKind::video, keyframe * 1'000'000, true));
        EXPECT_EQ(pumped.slot_text(), "requested S.mp4") << keyframe;
    }
    EXPECT_TRUE(service_lines(log).empty());
    pumped.feed(made_up(PacketKind::video, 6'000'000, true));
    EXPECT_EQ(service_lines(log),
              (std::vector<std::string>{
                  "davive::pipeline WARN full-session recording: no sound yet from audio "
                  "track(s) [0]; starting without waiting for it",
                  "davive::pipeline INFO full-session recording started: " +
                      os::path_to_utf8(pumped.dir / "S.mp4")}));
}

TEST(PumpSession, AudioBeforeTheFirstKeyframeIsNotInTheFile) {
    Pumped pumped;
    pumped.request(pumped.dir / "S.mp4", {{0, "System audio"}});
    pumped.feed(made_up_format(1280));
    pumped.feed(TrackAudioFormat{0, aac});
    pumped.feed(made_up(PacketKind::audio, 50'000));  // before the file opens
    pumped.feed(made_up(PacketKind::video, 100'000, true));
    pumped.feed(made_up(PacketKind::audio, 78'000));   // middle 88'666: before the keyframe
    pumped.feed(made_up(PacketKind::audio, 90'000));   // middle 100'666: kept
    pumped.feed(made_up(PacketKind::audio, 111'333));  // kept
    pumped.feed(made_up(PacketKind::audio, 100'000, false, 3));  // a track the file lacks
    pumped.feed(made_up(PacketKind::video, 133'333));
    const auto tracks = read_tracks(pumped.finish());
    // Video and track 0. Track 3 is not among the published names, so it gets no track in the
    // file.
    ASSERT_EQ(tracks.size(), 2U);
    EXPECT_EQ(tracks[0].samples.size(), 2U);
    // Only the audio at 90'000 and 111'333 is written. The packet at 50'000 came before the file
    // opened, and the one at 78'000 has its middle before the keyframe at 100'000.
    EXPECT_EQ(tracks[1].samples.size(), 2U);
    // Seven packets were fed after the formats, and each of them reached the ring, whether still
    // held there or dropped.
    EXPECT_EQ(pumped.ring_packets() +
                  capture::state_of(pumped.daemon->recorder()).replay_ring().with([&](auto& ring) {
                      return ring.dropped();
                  }),
              7U)
        << "the ring gets every packet";
}

TEST(PumpSession, SizeChangesSplitTheFileIntoPartsThatPlay) {
    const FixtureClip big = mux_testing::load_clip("bframes");
    const FixtureClip small = mux_testing::load_clip("small");
    ASSERT_NE(video_format_of(big).width, video_format_of(small).width);
    struct Case {
        std::string label;
        bool unrelated_part_2;
        std::vector<std::string> parts;
    };
    // Each size change finishes the running part and opens the next name. A part-2 file that
    // already exists is skipped and left untouched, so the parts become 3 and 4.
    const Case cases[] = {
        {"two size changes", false, {"S.mp4", "S (part 2).mp4", "S (part 3).mp4"}},
        {"an unrelated part 2 is kept", true, {"S.mp4", "S (part 3).mp4", "S (part 4).mp4"}},
    };
    for (const Case& c : cases) {
        Pumped pumped;
        const auto folder = pumped.dir / "Clips";
        std::filesystem::create_directories(folder);
        if (c.unrelated_part_2) {
            std::ofstream(folder / "S (part 2).mp4") << "someone else's file";
        }
        pumped.request(folder / "S.mp4", {{0, "System audio"}});
        for (const TrackAudioFormat& format : audio_formats_of(big)) {
            pumped.feed(format);
            // The sound runs before the session, as while the buffer runs (its first packets
            // come after their keyframe in the fixture's file order).
            pumped.feed(made_up(PacketKind::audio, -1'000'000, false, format.track));
        }
        CapturedLog& log = CapturedLog::fresh();
        // big, small, big: two size changes, so three parts.
        const FixtureClip* clips[] = {&big, &small, &big};
        std::int64_t shift = 0;
        for (const FixtureClip* clip : clips) {
            pumped.feed(video_format_of(*clip));
            pumped.feed_clip(*clip, shift);
            // Each clip is fed 10 s later than the one before, so time keeps moving forward across
            // the parts.
            shift += 10'000'000;
        }
        const auto last = pumped.finish();
        EXPECT_EQ(last, folder / c.parts.back()) << c.label;
        std::vector<std::string> started;
        // Only the opening and ERROR lines, so any failure line also breaks the comparison.
        for (const auto& line : service_lines(log)) {
            if (line.find("recording started") != std::string::npos ||
                line.find("ERROR") != std::string::npos) {
                started.push_back(line);
            }
        }
        std::vector<std::string> expected_started;
        for (const std::string& part : c.parts) {
            expected_started.push_back("davive::pipeline INFO full-session recording started: " +
                                       os::path_to_utf8(folder / part));
        }
        EXPECT_EQ(started, expected_started) << c.label;
        if (c.unrelated_part_2) {
            EXPECT_EQ(nurvo::testing::read_file(folder / "S (part 2).mp4"), "someone else's file");
        }
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            const auto path = folder / c.parts[i];
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            auto info = mp4read::read_file(path);
            ASSERT_TRUE(info) << path;
            // Each part's video width matches the clip that was fed into it.
            EXPECT_EQ(info->tracks.at(0).width, video_format_of(*clips[i]).width) << path;
            if (mux_testing::media_tools_available()) {
                mux_testing::expect_clean(path);
                // Each part starts at its own clip's first keyframe, so its packets should match
                // that clip's expected table exactly.
                EXPECT_EQ(mux_testing::probe_packets(path), expected_table(*clips[i])) << path;
            }
        }
    }
}

TEST(PumpSession, NextPartNames) {
    struct Case {
        std::string final_name;
        std::vector<std::string> existing;
        std::string next;
    };
    // As the cases show, only the last "(part N)" counts. N must be an unsigned decimal that fits
    // 32 bits, and the next name uses N + 1. Any other text there restarts the numbering at part 2
    // on the same base. Names already on disk are skipped, including names that exist only as a
    // ".part" file.
    const Case cases[] = {
        {"S.mp4", {}, "S (part 2).mp4"},
        {"S (part 2).mp4", {}, "S (part 3).mp4"},
        {"S (part 4294967295).mp4", {}, "S (part 4294967296).mp4"},
        {"S (part 4294967296).mp4", {}, "S (part 2).mp4"},  // not a 32-bit number
        {"S (part x).mp4", {}, "S (part 2).mp4"},
        {"S (part ).mp4", {}, "S (part 2).mp4"},
        {"S (part +3).mp4", {}, "S (part 2).mp4"},
        {"S (part 7))).mp4", {}, "S (part 8).mp4"},
        {"A (part 1) (part 5).mp4", {}, "A (part 1) (part 6).mp4"},
        {"S.mp4", {"S (part 2).mp4"}, "S (part 3).mp4"},
        {"S.mp4", {"S (part 2).mp4", "S (part 3).mp4.part"}, "S (part 4).mp4"},
    };
    // A fresh folder per case, holding that case's existing files.
    for (const Case& c : cases) {
        TempDir dir;
        for (const std::string& name : c.existing) {
            std::ofstream(dir / name) << "x";
        }
        EXPECT_EQ(pipeline::next_part_path(dir / c.final_name), dir / c.next) << c.final_name;
    }
}

TEST(PumpSession, TheTwelveHourRolloverOpensTheNextPartAtThatKeyframe) {
    Pumped pumped;
    pumped.request(pumped.dir / "R.mp4");
    pumped.feed(made_up_format(1280));
    const std::int64_t hour = 3'600'000'000;
    // Keyframes every hour from 0 h to 10 h, eleven in all, plus the one just before the rollover,
    // which makes the twelve samples part 1 holds.
    for (std::int64_t h = 0; h < 11; ++h) {
        pumped.feed(made_up(PacketKind::video, h * hour, true));
    }
    const std::int64_t last_in_part_1 = pipeline::part_rollover_us - 100'000;  // 11:54:59.9
    pumped.feed(made_up(PacketKind::video, last_in_part_1, true));
    EXPECT_EQ(pumped.slot_text(), "running R.mp4");
    pumped.feed(made_up(PacketKind::video, pipeline::part_rollover_us, true));  // 11:55:00
    EXPECT_EQ(pumped.slot_text(), "running R (part 2).mp4");
    pumped.feed(made_up(PacketKind::video, pipeline::part_rollover_us + frame_us));
    const auto part_2 = pumped.finish();
    EXPECT_EQ(part_2, pumped.dir / "R (part 2).mp4");

    const auto part_1_tracks = read_tracks(pumped.dir / "R.mp4");
    ASSERT_EQ(part_1_tracks.size(), 1U);
    // Part 1 ends with the keyframe just before part_rollover_us. The rollover keyframe itself
    // belongs to part 2.
    EXPECT_EQ(part_1_tracks[0].samples.size(), 12U);
    auto part_1 = mp4read::read_file(pumped.dir / "R.mp4");
    ASSERT_TRUE(part_1);
    // The movie duration converted to milliseconds stays below 12 hours.
    EXPECT_LT(part_1->movie_duration * 1000 / part_1->movie_timescale, 12ULL * 3600 * 1000);
    const auto part_2_tracks = read_tracks(part_2);
    ASSERT_EQ(part_2_tracks.size(), 1U);
    // Part 2 holds the rollover keyframe and the frame after it, and it starts on a sync sample.
    ASSERT_EQ(part_2_tracks[0].samples.size(), 2U);
    EXPECT_TRUE(part_2_tracks[0].samples[0].sync);
}

TEST(PumpSession, AFailedWriteEndsTheRecordingAndCaptureGoesOn) {
    Pumped pumped;
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // Every write to /dev/full fails with "no space left on device".
    std::filesystem::create_symlink("/dev/full", pumped.dir / "F.mp4.part");
    pumped.request(pumped.dir / "F.mp4");
    pumped.feed(made_up_format(1280));
    pumped.feed(made_up(PacketKind::video, 0, true));
    // A frame larger than the write buffer, so the writer must actually write to disk.
    pumped.feed(made_up(PacketKind::video, frame_us, false, 0, record::write_buffer_bytes + 1));
    CapturedLog& log = CapturedLog::fresh();
    // The failure is reported while this next packet is handled, which is why the log is taken
    // after the large frame.
    pumped.feed(made_up(PacketKind::video, 2 * frame_us));
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_TRUE(
        lines[0].starts_with("davive::pipeline ERROR recording write failed (disk full?): "))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("(os error 28); stopping it")) << lines[0];
    // The file cannot be completed either: the part left is named.
    EXPECT_TRUE(lines[1].starts_with("davive::pipeline ERROR full-session recording: part " +
                                     os::path_to_utf8(pumped.dir / "F.mp4") + " not finished: "))
        << lines[1];
    EXPECT_TRUE(lines[1].ends_with("; " + os::path_to_utf8(pumped.dir / "F.mp4.part") + " is left"))
        << lines[1];
    // The failed recording is removed from the slot.
    EXPECT_EQ(pumped.slot_text(), "none");
    pumped.feed(made_up(PacketKind::video, 3 * frame_us));
    // All four video packets reached the ring, including those handled after the recording ended.
    EXPECT_EQ(pumped.ring_packets(), 4U);
}

TEST(PumpSession, AWriteThatFailsMidwayLeavesACompleteFile) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    // The disk fills up during a write of a large frame: what reached the file whole stays.
    TempDir dir;
    // The environment's file factory is replaced with faulty_files, so the failure comes from the
    // writer's file rather than from a real disk.
    auto daemon = make_daemon(fake_platform(dir), {}, {},
                              Environment{steady_clock(), start_named_thread,
                                          mux_testing::faulty_files({1'048'576, {}})});
    // The pump is driven through handle without waiting, and wait_for_finishing runs once at the
    // end for the part finished after the failure.
    PacketPump pump{capture::pump_links_of(daemon->recorder())};
    capture::state_of(daemon->recorder()).track_names_ready().store(true);
    capture::state_of(daemon->recorder()).session().replace(session::Requested{dir / "F.mp4"});
    const FixtureClip clip = mux_testing::load_clip("small");
    pump.handle(video_format_of(clip));
    std::size_t frames = 0;
    std::int64_t next_pts_us = 0;
    // Only the fixture's video is fed. frames counts it, and next_pts_us ends up just past the
    // last fixture frame.
    for (const FixturePacket& p : clip.packets) {
        if (!clip.tracks.at(p.track).audio) {
            MediaPacket packet = mux_testing::media_packet(clip, p);
            next_pts_us = packet.pts_us + packet.duration_us;
            pump.handle(std::move(packet));
            ++frames;
        }
    }
    CapturedLog& log = CapturedLog::fresh();
    // Writing the last fixture frame and then this one runs out of room.
    pump.handle(made_up(PacketKind::video, next_pts_us, false, 0, record::write_buffer_bytes + 1));
    pump.handle(made_up(PacketKind::video, next_pts_us + frame_us));
    pump.wait_for_finishing();
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0],
              "davive::pipeline ERROR recording write failed (disk full?): No space left on device "
              "(os error 28); stopping it");
    // The file kept, and what it lost, are told too.
    EXPECT_TRUE(lines[1].starts_with(
        "davive::recording ERROR full-session recording kept up to a write failure (No space "
        "left on device (os error 28)): " +
        os::path_to_utf8(dir / "F.mp4") + " ("))
        << lines[1];
    // The kept-file line ends with how many seconds were lost.
    EXPECT_TRUE(lines[1].ends_with(" s are lost)")) << lines[1];
    {
        auto slot = capture::state_of(daemon->recorder()).session().lock();
        EXPECT_TRUE(std::holds_alternative<session::None>(*slot));
    }
    // The ".part" file is replaced by the final file, which plays and holds every fixture frame.
    EXPECT_FALSE(std::filesystem::exists(dir / "F.mp4.part"));
    ASSERT_TRUE(std::filesystem::exists(dir / "F.mp4"));
    mux_testing::expect_clean(dir / "F.mp4");
    const auto probed = mux_testing::probe_packets(dir / "F.mp4");
    ASSERT_EQ(probed.size(), 1U);
    EXPECT_EQ(probed.at(0).size(), frames);  // every fixture frame, not the large one
}

TEST(PumpSession, APartThatCannotBeFinishedIsReportedAndTheNextOneRequested) {
    Pumped pumped;
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    // The part's data fit the write buffer; finishing it writes to /dev/full and fails.
    std::filesystem::create_symlink("/dev/full", pumped.dir / "P.mp4.part");
    pumped.request(pumped.dir / "P.mp4");
    pumped.feed(made_up_format(1280));
    pumped.feed(made_up(PacketKind::video, 0, true));
    pumped.feed(made_up(PacketKind::video, frame_us));
    CapturedLog& log = CapturedLog::fresh();
    // A size change ends part 1. Finishing it writes to /dev/full and fails, and the ring also
    // resets because it holds segments.
    pumped.feed(made_up_format(1920));
    // The ring's reset is logged too; the part is finished beside the pump, so either first.
    const auto lines = service_lines(log);
    const auto error = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" ERROR ") != std::string::npos;
    });
    ASSERT_NE(error, lines.end());
    EXPECT_TRUE(error->starts_with("davive::pipeline ERROR full-session recording: part " +
                                   os::path_to_utf8(pumped.dir / "P.mp4") + " not finished: "))
        << *error;
    EXPECT_TRUE(error->ends_with("; " + os::path_to_utf8(pumped.dir / "P.mp4.part") + " is left"))
        << *error;
    // Part 2 is requested straight away, under the next part name.
    EXPECT_EQ(pumped.slot_text(), "requested P (part 2).mp4");
    // The next keyframe opens part 2 at a normal path, so recording carries on.
    pumped.feed(made_up(PacketKind::video, 10 * frame_us, true));
    EXPECT_EQ(pumped.slot_text(), "running P (part 2).mp4");
}

TEST(PumpSession, AFileThatCannotBeCreatedEndsTheRequest) {
    Pumped pumped;
    // A regular file where the folder should be, so creating the session file fails.
    std::ofstream(pumped.dir / "not a folder") << "x";
    const auto path = pumped.dir / "not a folder" / "S.mp4";
    pumped.request(path);
    pumped.feed(made_up_format(1280));
    CapturedLog& log = CapturedLog::fresh();
    pumped.feed(made_up(PacketKind::video, 0, true));
    const auto lines = service_lines(log);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].starts_with("davive::pipeline ERROR cannot create " +
                                     os::path_to_utf8(path) + ": "))
        << lines[0];
    // The request is dropped after the creation error, while the keyframe still reached the ring.
    EXPECT_EQ(pumped.slot_text(), "none");
    EXPECT_EQ(pumped.ring_packets(), 1U);
}

// The order an encoder with a look-ahead hands the packets over in: each video packet `lag_us`
// after the audio of the same moment; what has come by `until_us`.
std::vector<MediaPacket> handed_over(const testing::LoopedFixture& fixture, std::int64_t lag_us,
                                     std::int64_t until_us) {
    // Fixture track 0 (the video) arrives lag_us after its pts, and audio arrives at its pts.
    // Packets arriving after until_us are left out, so the last lag_us of video never arrives.
    std::vector<std::pair<std::int64_t, MediaPacket>> timed;
    for (const testing::LoopedPacket& looped : fixture.packets) {
        MediaPacket packet = testing::ring_packet(fixture, looped);
        const std::int64_t arrival = packet.pts_us + (looped.track == 0 ? lag_us : 0);
        if (arrival <= until_us) {
            timed.emplace_back(arrival, std::move(packet));
        }
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MediaPacket> packets;
    for (auto& [arrival, packet] : timed) {
        packets.push_back(std::move(packet));
    }
    return packets;
}

struct StreamSpan {
    double start_s = 0;
    double duration_s = 0;
};

// Each stream's start and length as ffprobe reads them (edit lists applied), by codec type.
std::map<std::string, StreamSpan> stream_spans(const std::string& path) {
    // One CSV row per stream: codec_type, start_time, duration. Spans are keyed by codec type, so
    // a second stream of the same type would overwrite the first.
    auto run = mux_testing::run_tool(
        "ffprobe -v error -show_entries stream=codec_type,start_time,duration -of csv=p=0 " +
        mux_testing::shell_quoted(path));
    std::map<std::string, StreamSpan> spans;
    if (!run || run->exit_code != 0) {
        ADD_FAILURE() << "ffprobe failed on " << path;
        return spans;
    }
    std::istringstream lines(run->output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, start, duration;
        std::getline(fields, type, ',');
        std::getline(fields, start, ',');
        std::getline(fields, duration, ',');
        spans[type] = {std::stod(start), std::stod(duration)};
    }
    return spans;
}

TEST(PumpArrival, VideoHandedOverLateStillGivesClipsWhoseAudioCoversTheirVideo) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    // 10 s of the fixture (keyframes every 0.5 s); the video comes 0.4 s after its audio, as
    // from a slow encoder with B-frames, just within the hold's bound.
    const testing::LoopedFixture fixture = testing::loop_fixture("small", 5);
    constexpr double keyframe_interval_s = 0.5;
    constexpr double aac_frame_s = 1024.0 / 48'000;
    Pumped pumped;
    capture::state_of(pumped.daemon->recorder()).replay_ring().with([&](auto& ring) {
        // Limits so large that nothing leaves the ring during the 10 s fed.
        ring.set_limits(std::int64_t{1} << 50, std::uint64_t{1} << 50);
    });
    pumped.feed(fixture.video);
    pumped.feed(fixture.audio.at(0));
    // The video arrives 0.4 s after its audio, and only what has arrived by 10 s is fed.
    for (MediaPacket& packet : handed_over(fixture, 400'000, 10'000'000)) {
        pumped.feed(std::move(packet));
    }
    // Saves the last 3 s from the ring through the recorder, the same path a clip request takes.
    Result<ipc::ClipEntry> saved = pumped.daemon->recorder().save_clip(3, false);
    ASSERT_TRUE(saved) << saved.error().message;
    const auto spans = stream_spans(saved->path);
    ASSERT_EQ(spans.size(), 2U);
    const StreamSpan video = spans.at("video");
    const StreamSpan audio = spans.at("audio");
    // The cut rule on the video that has come: 3 s, less up to one keyframe interval.
    EXPECT_GE(video.duration_s, 3 - keyframe_interval_s);
    EXPECT_LE(video.duration_s, 3.1);
    // The audio begins and ends with the video, to within an AAC frame.
    EXPECT_NEAR(audio.start_s, video.start_s, aac_frame_s);
    EXPECT_NEAR(audio.start_s + audio.duration_s, video.start_s + video.duration_s, aac_frame_s);
}

// pipeline::pump runs on its own thread until the channel closes. A running recording is left in
// the slot, not finished, and the test finishes it.
TEST(PumpThread, TheChannelClosingLeavesARunningRecordingInItsSlot) {
    Pumped pumped;
    pumped.request(pumped.dir / "S.mp4");
    auto [sender, receiver] = media::make_service_channel();
    std::thread pump_thread([receiver = std::move(receiver),
                             links = capture::pump_links_of(pumped.daemon->recorder())]() mutable {
        pipeline::pump(std::move(receiver), std::move(links));
    });
    (void)sender.try_send(made_up_format(1280));
    (void)sender.try_send(made_up(PacketKind::video, 0, true));
    (void)sender.try_send(made_up(PacketKind::video, frame_us));
    // Dropping the only sender closes the channel, which ends pipeline::pump and lets the join
    // return.
    sender.reset();
    pump_thread.join();
    EXPECT_EQ(pumped.slot_text(), "running S.mp4");
    const auto tracks = read_tracks(pumped.finish());
    ASSERT_EQ(tracks.size(), 1U);
    // Both video packets sent before the close reached the file.
    EXPECT_EQ(tracks[0].samples.size(), 2U);
}

}  // namespace
}  // namespace nurvo::service::capture
