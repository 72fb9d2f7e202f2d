// Recorder::save_clip on a FakePlatform, from rings filled with the committed fixtures' packets;
// the clips are checked with ffprobe and ffmpeg.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "mux/testing/faulty_file.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"
#include "service/capture/audio_hold.h"
#include "service/capture/clips.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

// Builds a DetectedGame with only its name set, so the refusal cases can register a running game
// through games().remember without touching any other field.
records::DetectedGame game_named(std::string name) {
    records::DetectedGame game;
    game.name = std::move(name);
    return game;
}

using mux_testing::ProbedPacket;
using testing::fake_platform;
using testing::FakePlatform;
using testing::loop_fixture;
using testing::LoopedFixture;
using testing::make_daemon;

// The file name every Saving's first clip is expected to get; each Saving starts a ManualClock at
// the same value, and a second clip of the same Saving is expected under this name with " (2)"
// before the extension.
constexpr std::string_view first_name = "Nurvo 2027-02-03 09-05-07.mp4";

// One daemon on a FakePlatform rooted in a fresh temporary directory, driven by a manual clock.
// Members are built in declaration order, so data exists before platform is made from it, and the
// daemon is built last, in the constructor body, because it needs both platform and clock.
struct Saving {
    nurvo::testing::TempDir data;
    std::shared_ptr<FakePlatform> platform;
    // Shared with the daemon through its Environment, so a test can advance time, count the sleeps
    // the service begins and see how many threads are sleeping on it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    std::shared_ptr<Daemon> daemon;

    // create_file defaults to plain disk files; tests pass a mux_testing::faulty_files creator to
    // make writes run out of room or to act on the part file before it is renamed.
    explicit Saving(config::Config settings = {},
                    os::FileCreator create_file = os::create_disk_file)
        : platform(fake_platform(data)) {
        daemon = make_daemon(platform, std::move(settings), {},
                             Environment{clock, start_named_thread, std::move(create_file)});
    }
    // A destructor body runs before any member is destroyed, so the clock is set to run freely
    // while the daemon still exists and may still be sleeping on it.
    ~Saving() { clock->run_freely(); }

    // The default clips folder under the temporary root; tests that set storage.clips_dir write
    // elsewhere.
    std::filesystem::path folder() const { return data / "Videos"; }
    // Puts the fixture's packets straight into the recorder's replay ring, under the ring's lock,
    // without any capture running; the saves below then read only what is filled here.
    void fill(const LoopedFixture& fixture) {
        capture::state_of(daemon->recorder()).replay_ring().with([&](auto& ring) {
            testing::fill_ring(ring, fixture);
        });
    }
    // Returns an empty vector when the folder was never made, so a refused save compares equal
    // either way. Sorting is byte-wise: after the shared stem, "... 07 (2).mp4" has ' ' where "...
    // 07.mp4" has '.', and ' ' sorts first, which is the order the expected vectors use.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        if (std::filesystem::exists(folder())) {
            for (const auto& entry : std::filesystem::directory_iterator(folder())) {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Tests that read clips back with ffprobe or ffmpeg skip when this is false; the rest run anyway.
bool tools() {
    return mux_testing::media_tools_available();
}

// The sample tables of a clip opening at `start_s` and ending at the ring's end, per ffprobe
// stream, as "-ignore_editlist 1" shows them (each track's times from its first sample): the
// video from the keyframe at `start_s` on in arrival order, and each audio track's frames whose
// presentation lies in the clip's segments and before its end.
std::map<int, std::vector<ProbedPacket>> expected_packets(const LoopedFixture& fixture,
                                                          std::int64_t start_s) {
    // The ring's end in whole seconds, from the latest video pts + duration at 90 kHz; integer
    // division rounds down, so a last picture ending at 540'000 ticks gives 6.
    std::int64_t end_s = 0;
    for (const auto& p : fixture.packets) {
        if (p.track == 0) {
            end_s = std::max(end_s, (p.pts + p.duration) / 90'000);
        }
    }
    // ffprobe numbers streams from 0 in ascending track order, and std::map iterates its keys in
    // ascending order, so the second loop hands out 0, 1, 2…; tracks 0 and 2 alone would become
    // streams 0 and 1.
    std::map<std::uint32_t, int> stream_of;
    for (const auto& p : fixture.packets) {
        stream_of.emplace(p.track, 0);
    }
    int next_stream = 0;
    for (auto& [track, stream] : stream_of) {
        stream = next_stream++;
    }
    std::map<int, std::vector<ProbedPacket>> expected;
    std::map<int, std::int64_t> origin;  // each track's first time
    // Video is taken from the keyframe whose pts equals the start on; every later video packet in
    // arrival order then belongs, including B-frames whose pts lies below the start.
    bool opened = false;
    for (const auto& p : fixture.packets) {
        // The start is converted with each track's own timescale: 5 s is 450'000 ticks at 90'000
        // and 240'000 at 48'000.
        const std::int64_t scale = fixture.clip.tracks[p.track].timescale;
        const std::int64_t start = start_s * scale;
        const int stream = stream_of[p.track];
        bool in_clip = false;
        if (p.track == 0) {
            opened = opened || (p.keyframe && p.pts == start);
            in_clip = opened;
        } else {
            // Audio that began before the opening keyframe belongs to the segment before it.
            in_clip = p.pts >= start && p.pts < end_s * scale;
        }
        if (in_clip) {
            // emplace keeps the first dts stored for each stream and never overwrites it, so every
            // later sample is made relative to that stream's first sample, as ffprobe shows times
            // with "-ignore_editlist 1".
            const std::int64_t zero = origin.emplace(stream, p.dts).first->second;
            expected[stream].push_back(
                {p.pts - zero, p.dts - zero, static_cast<std::uint64_t>(p.size), p.keyframe});
        }
    }
    return expected;
}

// Where two packet tables part, for a readable failure.
std::string first_difference(const std::map<int, std::vector<ProbedPacket>>& got,
                             const std::map<int, std::vector<ProbedPacket>>& want) {
    // An empty result means the tables match, so EXPECT_EQ against "" prints the first mismatch
    // when they do not.
    if (got.size() != want.size()) {
        return "streams: " + std::to_string(got.size()) + " instead of " +
               std::to_string(want.size());
    }
    for (const auto& [stream, packets] : want) {
        const auto& probed = got.at(stream);
        // Runs to the longer table, so a missing or an extra packet is reported as well as a
        // different one; the two guards below print only the side that has a packet at i.
        for (std::size_t i = 0; i < std::max(packets.size(), probed.size()); ++i) {
            if (i >= packets.size() || i >= probed.size() || !(packets[i] == probed[i])) {
                std::ostringstream text;
                text << "stream " << stream << " packet " << i << " of " << probed.size() << "/"
                     << packets.size() << ": ";
                if (i < probed.size())
                    text << probed[i];
                text << " instead of ";
                if (i < packets.size())
                    text << packets[i];
                return text.str();
            }
        }
    }
    return "";
}

TEST(SavedClip, PacketTablesEqualTheRingsPacketsOfTheRange) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    struct Case {
        std::string fixture;
        std::optional<std::uint32_t> seconds;
        // With 6 s in the ring the clip opens at 6 − length: 1 s gives 5, 3 s gives 3, and no
        // length falls back to buffer.seconds 5, giving 1.
        std::int64_t start_s;  // of 6 s in the ring
    };
    const Case cases[] = {
        {"bframes", 1, 5},  // B-frames, one AAC track
        {"two_audio", 1, 5},
        {"small", 3, 3},
        {"two_audio", std::nullopt, 1},  // buffer.seconds 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        config::Config settings;
        // buffer.seconds decides the length only when save_clip is given no seconds, as in the
        // last case.
        settings.buffer.seconds = 5;
        Saving s(settings);
        const LoopedFixture fixture = loop_fixture(c.fixture, 3);
        s.fill(fixture);
        // false is a save that does not wait for keep_after_seconds, as the hotkey test below
        // shows.
        Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(c.seconds, false);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(saved->path, (s.folder() / first_name).string());
        mux_testing::expect_clean(saved->path);
        EXPECT_EQ(first_difference(mux_testing::probe_packets(saved->path, "-ignore_editlist 1"),
                                   expected_packets(fixture, c.start_s)),
                  "");
        // The reported size must equal the file on disk, and the folder must hold exactly one file
        // afterwards, so no part file is left beside the clip.
        EXPECT_EQ(saved->bytes, std::filesystem::file_size(saved->path));
        EXPECT_EQ(s.folder_names(), std::vector<std::string>{std::string(first_name)});
    }
}

TEST(SavedClip, RangeTable) {
    struct Case {
        std::string what;
        std::optional<std::uint32_t> seconds;
        int blocks;  // of the 2 s small fixture
        bool one_long_segment;
        std::uint64_t duration_ms;
    };
    // 0 saves 1000 ms; 900 is capped at 600'000 ms even though 310 blocks hold 620 s; no seconds
    // uses buffer.seconds 10 out of 20 s buffered; a 1 s ask from one 2 s segment still yields the
    // whole 2000 ms segment.
    const Case cases[] = {
        {"0 counts as 1", 0, 3, false, 1000},
        {"at most 600", 900, 310, false, 600'000},
        {"buffer.seconds", std::nullopt, 10, false, 10'000},
        {"a newest segment longer than N alone", 1, 1, true, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::Config settings;
        settings.buffer.seconds = 10;
        Saving s(settings);
        LoopedFixture fixture = loop_fixture("small", c.blocks);
        // Clears every keyframe but the one at pts 0, so the whole ring is one segment, and a clip
        // can only open at its start.
        if (c.one_long_segment) {
            for (auto& p : fixture.packets) {
                p.keyframe = p.keyframe && p.pts == 0;
            }
        }
        s.fill(fixture);
        Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(c.seconds, false);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(saved->duration_ms, c.duration_ms);
        // 128×72 is the small fixture's picture size, whatever the range.
        EXPECT_EQ(saved->width, 128u);
        EXPECT_EQ(saved->height, 72u);
    }
}

TEST(SavedClip, TheHotkeyWaitsKeepAfterSecondsAndTheOthersDoNot) {
    config::Config settings;
    settings.buffer.seconds = 4;
    settings.buffer.keep_after_seconds = 10;
    Saving s(settings);
    // 10 s buffered when the key is pressed; 10 s more arrive while the save waits.
    const LoopedFixture all = loop_fixture("small", 10);
    // Keeps each track's first 10 s, using video's 90 kHz and audio's 48 kHz ticks: pts below
    // 900'000 and 480'000 respectively.
    LoopedFixture before = all;
    std::erase_if(before.packets, [](const auto& p) {
        return p.pts >= 10 * std::int64_t{p.track == 0 ? 90'000 : 48'000};
    });
    s.fill(before);

    // Tray, window and pipe callers do not wait.
    Result<ipc::ClipEntry> at_once = s.daemon->recorder().save_clip(std::nullopt, false);
    ASSERT_TRUE(at_once) << at_once.error().message;
    EXPECT_EQ(at_once->duration_ms, 4000u);
    EXPECT_EQ(s.clock->sleeps_begun(), 0u);

    // The result is set to a failure up front, so a thread that never assigns it fails the
    // assertion below instead of passing.
    Result<ipc::ClipEntry> waited = fail("not run");
    std::thread hotkey([&] { waited = s.daemon->recorder().save_clip(std::nullopt, true); });
    // Later packets are pushed only once the hotkey save sleeps, so they arrive during its wait,
    // as they would after a real key press.
    ASSERT_TRUE(testing::eventually([&] { return s.clock->sleepers() == 1; }));
    {
        // The ring's lock is held only inside this block and is released before the clock moves,
        // so the woken save can read the ring.
        auto ring = capture::state_of(s.daemon->recorder()).replay_ring().lock();
        for (const auto& p : all.packets) {
            if (p.pts >= 10 * std::int64_t{p.track == 0 ? 90'000 : 48'000}) {
                ring->push(testing::ring_packet(all, p));
            }
        }
    }
    // Advancing by keep_after_seconds wakes the one sleeper; the save then covers 4 s before the
    // press plus 10 s after it.
    s.clock->advance(std::chrono::seconds(10));
    hotkey.join();
    ASSERT_TRUE(waited) << waited.error().message;
    EXPECT_EQ(waited->duration_ms, 14'000u);  // 4 s before the press and 10 s after it
    EXPECT_EQ(waited->file_name, "Nurvo 2027-02-03 09-05-07 (2).mp4");
}

TEST(SavedClip, AudioTracksAscendingWithTheirNames) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    Saving s;
    // The swap below puts the audio formats in the ring in the reverse of their track order; the
    // clip must still list streams by track number, with each rate following its own track.
    s.fill(loop_fixture("two_audio", 1));
    // The formats arrive in another order than the tracks' numbers.
    {
        auto ring = capture::state_of(s.daemon->recorder()).replay_ring().lock();
        std::swap(ring->audio_formats[0], ring->audio_formats[1]);
    }
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(2, false);
    ASSERT_TRUE(saved) << saved.error().message;
    auto streams = mux_testing::run_tool(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate:stream_tags=handler_name "
        "-of csv=p=0 " +
        mux_testing::shell_quoted(saved->path));
    ASSERT_TRUE(streams);
    // One csv line per stream: codec, sample rate (none for video) and handler name, so names and
    // rates follow track order, not the ring's format order.
    EXPECT_EQ(streams->output, "h264,Nurvo Video\naac,48000,Audio 1\naac,44100,Audio 2\n");
}

TEST(SavedClip, ATrackWithAFormatButNoPacketIsLeftOutAndStillNamed) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    auto& log = nurvo::testing::CapturedLog::fresh();
    Saving s;
    s.fill(loop_fixture("two_audio", 1, {1}));
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(2, false);
    ASSERT_TRUE(saved) << saved.error().message;
    mux_testing::expect_clean(saved->path);
    // Only two streams are written, video and the audio track that has packets, while the info
    // line still names both audio tracks.
    EXPECT_EQ(mux_testing::probe_packets(saved->path).size(), 2u);
    const auto lines = testing::service_lines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].starts_with("davive::clips INFO clip saved: " + saved->path +
                                     " (2.0 s, 60 frames, audio: \"Audio 1\" + \"Audio 2\" ("))
        << lines[0];
}

TEST(SavedClip, AudioStartingOneFrameLateStartsAt21Milliseconds) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    Saving s;
    LoopedFixture fixture = loop_fixture("bframes", 1);
    // Drops track 1's first frame, the one at pts 0, so the sound begins one frame after the
    // picture; the clip must keep that offset as the audio's start_time rather than moving the
    // audio to 0.
    std::erase_if(fixture.packets, [](const auto& p) { return p.track == 1 && p.pts == 0; });
    s.fill(fixture);
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(2, false);
    ASSERT_TRUE(saved) << saved.error().message;
    mux_testing::expect_clean(saved->path);
    auto streams = mux_testing::run_tool(
        "ffprobe -v error -show_entries stream=codec_name,start_time -of csv=p=0 " +
        mux_testing::shell_quoted(saved->path));
    ASSERT_TRUE(streams);
    // The video starts at 0 and the audio at 0.021 s, one frame later.
    EXPECT_EQ(streams->output, "h264,0.000000\naac,0.021000\n");
}

// Fills the ring as the pump does when the encoder runs `lag_us` behind the sound: every
// packet arrives at its own time, the video that much later, through the audio hold; what has
// arrived by `now_us` is in the ring.
void fill_with_lagging_picture(Saving& s, const LoopedFixture& fixture, std::int64_t lag_us,
                               std::int64_t now_us) {
    struct Arrival {
        std::int64_t at_us;
        std::size_t index;
    };
    std::vector<Arrival> arrivals;
    for (std::size_t i = 0; i < fixture.packets.size(); ++i) {
        const MediaPacket packet = testing::ring_packet(fixture, fixture.packets[i]);
        // Video arrives lag_us after its dts and audio at its own pts, so with now_us at the end
        // the newest lag_us of pictures is missing while all the sound is there.
        const std::int64_t at_us =
            packet.kind == PacketKind::video ? packet.dts_us + lag_us : packet.pts_us;
        if (at_us <= now_us) {
            arrivals.push_back({at_us, i});
        }
    }
    // A stable sort keeps the fixture's order among packets with the same arrival time.
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.at_us < b.at_us; });
    auto ring = capture::state_of(s.daemon->recorder()).replay_ring().lock();
    // Both limits are set to 2^50 before filling, so the ring's limits do not cut the 30 s filled
    // here.
    ring->set_limits(std::int64_t{1} << 50, std::uint64_t{1} << 50);
    ring->video_format = fixture.video;
    ring->audio_formats = fixture.audio;
    // Each arrival goes through the same AudioHold the pump uses, and whatever it releases into
    // ready is pushed in that order; clearing ready after each take means no packet is pushed
    // twice.
    pipeline::AudioHold hold;
    std::vector<MediaPacket> ready;
    for (const Arrival& arrival : arrivals) {
        hold.take(testing::ring_packet(fixture, fixture.packets[arrival.index]), ready);
        for (MediaPacket& packet : ready) {
            ring->push(std::move(packet));
        }
        ready.clear();
    }
}

// Each stream's start and duration in seconds, as ffprobe reads them with the edit lists.
std::vector<std::pair<double, double>> stream_spans(const std::string& path) {
    auto probed = mux_testing::run_tool(
        "ffprobe -v error -show_entries stream=start_time,duration -of csv=p=0 " +
        mux_testing::shell_quoted(path));
    std::vector<std::pair<double, double>> spans;
    // A failed ffprobe run yields no lines and so an empty vector, which the size assertion in the
    // test then reports.
    std::istringstream lines(probed ? probed->output : "");
    for (std::string line; std::getline(lines, line);) {
        const std::size_t comma = line.find(',');
        // Each line is "start,duration"; stod reads the text before the comma and the text after
        // it.
        spans.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
    }
    return spans;
}

TEST(SavedClip, AClipIsAsLongAsAskedWhenThePictureLagsTheSound) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    // 30 s of the small fixture (keyframes 1 s apart); the picture 0.3 s (within the audio
    // hold), 2 s and 4 s behind the sound when the save begins.
    struct Case {
        std::int64_t lag_us;
        std::uint32_t seconds;
    };
    // A 0.3 s lag stays within the audio hold; 2 s and 4 s go beyond it, and the 4 s lag is tried
    // with both a 10 s and a 20 s save.
    const Case cases[] = {{300'000, 10}, {2'000'000, 10}, {4'000'000, 10}, {4'000'000, 20}};
    // 15 loops of the 2 s small fixture give 30 s, and the fill stops at 30'000'000 µs, so all
    // sound has arrived and the picture lags by the case's amount.
    const LoopedFixture fixture = loop_fixture("small", 15);
    constexpr std::int64_t keyframe_interval_ms = 1000;
    constexpr double aac_frame_s = 1024.0 / 48'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("picture {} ms behind, save {}", c.lag_us / 1000, c.seconds));
        Saving s;
        fill_with_lagging_picture(s, fixture, c.lag_us, 30'000'000);
        Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(c.seconds, false);
        ASSERT_TRUE(saved) << saved.error().message;
        mux_testing::expect_clean(saved->path);
        const std::int64_t asked_ms = std::int64_t{c.seconds} * 1000;
        // A 10 s ask accepts 9000 to 10'100 ms: the clip may open up to one keyframe interval late
        // and run at most 100 ms over.
        EXPECT_LE(static_cast<std::int64_t>(saved->duration_ms), asked_ms + 100);
        EXPECT_GE(static_cast<std::int64_t>(saved->duration_ms), asked_ms - keyframe_interval_ms);
        // Picture and sound cover the clip from its start.
        const auto spans = stream_spans(saved->path);
        ASSERT_EQ(spans.size(), 1 + fixture.audio.size());
        // Each audio stream must start no later than one AAC frame (1024/48'000 s, about 21.3 ms)
        // after the picture, and end no earlier than one frame before it.
        for (std::size_t i = 1; i < spans.size(); ++i) {
            EXPECT_LE(spans[i].first, spans[0].first + aac_frame_s) << "audio stream " << i;
            EXPECT_GE(spans[i].first + spans[i].second,
                      spans[0].first + spans[0].second - aac_frame_s)
                << "audio stream " << i;
        }
    }
}

TEST(SavedClip, TheInfoLineAndBothWarningsWhole) {
#ifdef _WIN32
    const std::string_view program = "Nurvo.exe";
#else
    const std::string_view program = "nurvo";
#endif
    auto& log = nurvo::testing::CapturedLog::fresh();
    {
        Saving s;
        // The first save has no audio format at all and should warn that no audio track runs; the
        // second has a format but no frames and should get the other warning.
        LoopedFixture fixture = loop_fixture("small", 1, {});
        fixture.audio.clear();
        s.fill(fixture);
        ASSERT_TRUE(s.daemon->recorder().save_clip(2, false));
    }
    {
        Saving s;
        s.fill(loop_fixture("small", 1, {}));  // the track's format, but no frame
        ASSERT_TRUE(s.daemon->recorder().save_clip(2, false));
    }
    std::vector<std::string> lines = testing::service_lines(log);
    // Only lines from the clips logger are kept; each save is expected to log info, timing and
    // warning, six lines for the two.
    std::erase_if(lines,
                  [](const std::string& line) { return !line.starts_with("davive::clips"); });
    ASSERT_EQ(lines.size(), 6u);
    // The whole line, but for the folder, the size and the elapsed time, which vary.
    const std::regex info(
        "davive::clips INFO clip saved: .*[/\\\\]Nurvo 2027-02-03 09-05-07(?: \\(2\\))?\\.mp4 "
        "\\(2\\.0 s, 60 frames, audio: none, [0-9]+ KB\\) in [0-9]+ ms");
    // Where the time went is a debug line of its own.
    const std::regex timing(
        "davive::clips DEBUG clip save timing: waits: picture [0-9]+ ms, sound [0-9]+ ms; "
        "range and name [0-9]+ ms; file written and on the disk [0-9]+ ms; rename [0-9]+ ms");
    EXPECT_TRUE(std::regex_match(lines[0], info)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], timing)) << lines[1];
    EXPECT_EQ(lines[2],
              "davive::clips WARN clip saved WITHOUT audio: no audio track is running (see the "
              "'audio track' lines above)");
    EXPECT_TRUE(std::regex_match(lines[3], info)) << lines[3];
    EXPECT_TRUE(std::regex_match(lines[4], timing)) << lines[4];
    EXPECT_EQ(lines[5],
              "davive::clips WARN clip saved WITHOUT audio: the audio track exists but delivered "
              "no frames for this range (audio stalled or out of sync); run `" +
                  std::string(program) + " audio-test` and send nurvo.log");
}

TEST(SavedClip, RefusalsLeaveNothingBehind) {
    struct Case {
        std::string what;
        std::function<void(Saving&)> set_up;
        std::string text;
    };
    const LoopedFixture small = loop_fixture("small", 1);
#ifdef _WIN32
    const std::string program = "Nurvo.exe";
#else
    const std::string program = "nurvo";
#endif
    const std::string paused =
        "the replay buffer is paused: resume it with \"Resume replay "
        "buffer\" in the tray's menu, or run `" +
        program + " auto` or `" + program + " start`";
    // Each case's set_up puts the daemon into one refusing state, and text is the exact error
    // message that save_clip must return for it.
    const Case cases[] = {
        {"idle", [](Saving&) {},
         "no game is running, so the replay buffer is idle (Settings \u2192 Buffer \u2192 "
         "\"Always record the screen\" records without a game)"},
        {"a game but the buffer off",
         [](Saving& s) { s.daemon->games().remember(game_named("Game"), 0); },
         "the replay buffer is off"},
        {"paused by the user",
         [](Saving& s) { s.daemon->recorder().set_buffer_mode(capture::BufferMode::paused); },
         paused},
        {"paused by the user while a game runs",
         [](Saving& s) {
             s.daemon->games().remember(game_named("Game"), 0);
             s.daemon->recorder().set_buffer_mode(capture::BufferMode::paused);
         },
         paused},
        {"no video format",
         [&](Saving& s) {
             s.fill(small);
             capture::state_of(s.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 ring.video_format.reset();
             });
         },
         "no video format received from the encoder yet"},
        {"an audio sample rate of 0",
         [&](Saving& s) {
             s.fill(small);
             capture::state_of(s.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 ring.audio_formats[0].format.sample_rate_hz = 0;
             });
         },
         "could not write the clip: audio sample rate is 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Saving s;
        auto events = s.daemon->subscribe();
        // A moment marker is added before every refusal, so the checks below also cover a save
        // that has a marker to record.
        capture::state_of(s.daemon->recorder()).moment_markers().with([&](auto& markers) {
            markers.add(1'000'000);
        });
        c.set_up(s);
        Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(std::nullopt, false);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.text);
        // A refusal leaves no file, platform notice, event or library.json behind.
        EXPECT_EQ(s.folder_names(), std::vector<std::string>{});
        EXPECT_TRUE(s.platform->notices().empty());
        EXPECT_FALSE(events.try_receive().has_value());
        EXPECT_FALSE(std::filesystem::exists(s.folder() / "library.json"));
    }
}

// A private 1 MiB tmpfs while it is mounted, when this process may mount one.
struct SmallDisk {
    std::filesystem::path path;
    bool mounted = false;

    // mounted is true only when mount exits with 0, so the destructor unmounts only what this
    // object mounted; copying is deleted so only one object can unmount it.
    explicit SmallDisk(std::filesystem::path where) : path(std::move(where)) {
        std::filesystem::create_directories(path);
        auto run = mux_testing::run_tool("mount -t tmpfs -o size=1m nurvo-test " +
                                         mux_testing::shell_quoted(path.string()) + " 2>&1");
        mounted = run && run->exit_code == 0;
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted) {
            (void)mux_testing::run_tool("umount " + mux_testing::shell_quoted(path.string()));
        }
    }
};

TEST(SavedClip, AWriteThatFailsMidwayLeavesNothing) {
    nurvo::testing::TempDir disk_parent;
    SmallDisk disk(disk_parent / "disk");
    config::Config settings;
    settings.storage.clips_dir = os::path_to_utf8(disk.path);
    // Without a tmpfs of its own the test runs out of room through the file shim.
    Saving s(settings, disk.mounted ? os::FileCreator(os::create_disk_file)
                                    : mux_testing::faulty_files({1'048'576, {}}));
    SCOPED_TRACE(disk.mounted ? "on a 1 MiB tmpfs" : "through the file shim");
    // 70 loops of 2 s give 140 s, and the 130 s asked for is far more than 1 MiB, so the write
    // fails partway.
    s.fill(loop_fixture("small", 70));  // about 2.5 MB
    capture::state_of(s.daemon->recorder()).moment_markers().with([&](auto& markers) {
        markers.add(100'000'000);
    });
    auto events = s.daemon->subscribe();
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(130, false);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message,
              "could not write the clip: No space left on device (os error 28)");
    // Neither the part file nor a clip may be left on the disk after the failed write.
    EXPECT_TRUE(std::filesystem::is_empty(disk.path));
    EXPECT_TRUE(s.platform->notices().empty());
    EXPECT_FALSE(events.try_receive().has_value());
}

TEST(SavedClip, AFilePutAtTheNameJustBeforeTheRenameKeepsItsBytes) {
    // Another program takes the chosen name while the clip is written.
    Saving s({},
             mux_testing::faulty_files({std::nullopt, [](const std::filesystem::path& part) {
                                            std::filesystem::path taken = part;
                                            taken.replace_extension();  // "x.mp4.part" -> "x.mp4"
                                            if (!std::filesystem::exists(taken)) {
                                                std::ofstream(taken) << "not a clip";
                                            }
                                        }}));
    s.fill(loop_fixture("small", 1));
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(1, false);
    ASSERT_TRUE(saved) << saved.error().message;
    // The save moves to the " (2)" name instead of overwriting the file that took its name.
    EXPECT_EQ(saved->file_name, "Nurvo 2027-02-03 09-05-07 (2).mp4");
    // The other file keeps its own bytes.
    EXPECT_EQ(nurvo::testing::read_file(s.folder() / first_name), "not a clip");
    EXPECT_EQ(s.folder_names(), (std::vector<std::string>{"Nurvo 2027-02-03 09-05-07 (2).mp4",
                                                          std::string(first_name)}));
}

TEST(SavedClip, CaptureRunningWithAudioFormatsButNoSegmentIsStillFilling) {
    Saving s;
    // With capture running and audio formats set but no packet in the ring, the save must refuse
    // because the buffer is still filling.
    ASSERT_TRUE(s.daemon->recorder().start_capture(
        video::CaptureTarget{video::CaptureTarget::PrimaryMonitor{}}));
    capture::state_of(s.daemon->recorder()).replay_ring().with([&](auto& ring) {
        ring.audio_formats = loop_fixture("small", 1).audio;
    });
    Result<ipc::ClipEntry> saved = s.daemon->recorder().save_clip(std::nullopt, false);
    // Capture is stopped before any assertion, so a failing ASSERT, which returns at once, cannot
    // leave it running.
    s.daemon->recorder().stop_capture();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "nothing to save yet: the buffer is still filling");
    EXPECT_EQ(s.folder_names(), std::vector<std::string>{});
}

TEST(SavedClip, ARingThatHoldsSegmentsAfterCaptureStoppedSaves) {
    Saving s;
    s.fill(loop_fixture("small", 1));
    // No pipeline exists, so capture is not running; the segments already in the ring are enough
    // for a save.
    ASSERT_FALSE(capture::state_of(s.daemon->recorder()).pipeline().with([&](auto& pipeline) {
        return pipeline.has_value();
    }));
    EXPECT_TRUE(s.daemon->recorder().save_clip(1, false));
}

TEST(SavedClip, TwoSavesInOneSecondGetTwoNames) {
    Saving s;
    s.fill(loop_fixture("small", 1));
    auto events = s.daemon->subscribe();
    Result<ipc::ClipEntry> first = s.daemon->recorder().save_clip(1, false);
    Result<ipc::ClipEntry> second = s.daemon->recorder().save_clip(1, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->file_name, first_name);
    // Both saves happen at the same clock time, so the second gets the " (2)" name.
    EXPECT_EQ(second->file_name, "Nurvo 2027-02-03 09-05-07 (2).mp4");
    EXPECT_EQ(s.folder_names(), (std::vector<std::string>{"Nurvo 2027-02-03 09-05-07 (2).mp4",
                                                          std::string(first_name)}));
    // Events arrive in save order, and each ClipSaved carries exactly the entry its save_clip
    // returned.
    for (const auto& entry : {*first, *second}) {
        auto event = events.try_receive();
        ASSERT_TRUE(event);
        EXPECT_EQ(std::get<event::ClipSaved>(*event).clip, entry);
        EXPECT_GT(entry.modified, 1'600'000'000);
    }
}

// The end of a clip's video, in seconds from its first picture, as ffprobe reads its packets.
std::optional<double> video_end_s(const std::string& path) {
    const std::optional<mux_testing::ToolRun> probed = mux_testing::run_tool(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of "
        "csv=p=0 " +
        mux_testing::shell_quoted(path));
    // A failed run gives nullopt, and so does any line that is not two numbers.
    if (!probed || probed->exit_code != 0) {
        return std::nullopt;
    }
    std::optional<double> first;
    double end = 0;
    std::istringstream lines(probed->output);
    std::string line;
    while (std::getline(lines, line)) {
        double pts = 0;
        double duration = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) != 2) {
            return std::nullopt;
        }
        // The start is the smallest pts over all lines, not the first line's, and the end is the
        // largest pts + duration; no lines at all gives nullopt.
        first = std::min(first.value_or(pts), pts);
        end = std::max(end, pts + duration);
    }
    return first ? std::optional<double>(end - *first) : std::nullopt;
}

TEST(SavedClip, EndsAtThePictureCapturedWhenTheSaveBegins) {
    if (!tools()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    // The encoder runs behind the capture: when the save begins, the source has captured up to
    // `captured_s` but the ring holds pictures up to `encoded_s`; while the save waits, the
    // encoder hands out pictures up to `encoded_later_s` (none: it never catches up).
    struct Case {
        std::string what;
        std::int64_t captured_us;
        double encoded_s;
        std::optional<double> encoded_later_s;
        double end_s;            // where the clip's video ends, from its first picture at 0
        std::int64_t waited_us;  // on the service's clock
    };
    // Slots are 1/30 s apart. Captured 4.71 s lies between 4.7 and 4.7333 and is nearer 4.7, so
    // the clip ends one frame after 4.7. Captured 2.051 s lies between 2.0333 and 2.0667 and is
    // nearer 2.0667, which is 2.0 + 2 frames, so the clip ends at 2.0 + 3 frames.
    constexpr double frame_s = 1.0 / 30;
    const Case cases[] = {
        {"the encoder catches up while the save waits", 4'710'000, 3.0, 6.0, 4.7 + frame_s, 5'000},
        {"an encoder that never catches up gives up after 2 s", 4'710'000, 3.0, std::nullopt, 3.0,
         2'000'000},
        {"a picture already encoded ends the clip without a wait, not the newest one", 2'010'000,
         6.0, std::nullopt, 2.0 + frame_s, 0},
        {"a picture captured nearer the next slot ends the clip at that slot", 2'051'000, 6.0,
         std::nullopt, 2.0 + 3 * frame_s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config::Config settings;
        settings.audio.system_audio = false;
        settings.audio.microphone = false;
        Saving s(settings);
        const std::int64_t captured_us = c.captured_us;
        // The platform reports captured_us as the newest captured picture, so the save sees
        // capture ahead of what the ring holds.
        s.platform->change_script([&](media::testing::PlatformScript& script) {
            script.video.newest_capture_us = [captured_us] {
                return std::optional<std::int64_t>(captured_us);
            };
        });
        Recorder& recorder = s.daemon->recorder();
        ASSERT_TRUE(
            recorder.start_capture(video::CaptureTarget{video::CaptureTarget::PrimaryMonitor{}}));
        // One segment, so that a long clip opens at the ring's first picture (time 0).
        LoopedFixture fixture = loop_fixture("small", 3, {});
        // Only the keyframe at 0 is kept, so the ring is one segment and a 10 s clip from 6 s of
        // pictures opens at time 0.
        for (auto& p : fixture.packets) {
            p.keyframe = p.keyframe && p.pts == 0;
        }
        // Sends the video packets with pts in [from_s, to_s) through the platform, as if the
        // encoder delivered them.
        const auto send_until = [&](double from_s, double to_s) {
            for (const auto& p : fixture.packets) {
                const double pts_s = static_cast<double>(p.pts) / 90'000;
                if (pts_s >= from_s && pts_s < to_s) {
                    ASSERT_TRUE(s.platform->send_from_video(testing::ring_packet(fixture, p)));
                }
            }
        };
        ASSERT_TRUE(s.platform->send_from_video(fixture.video));
        send_until(0, c.encoded_s);
        // Rounded to whole microseconds, 3.0 s gives 3'000'000; the wait accepts 1 µs less to
        // allow for rounding in the ring's conversion.
        const auto encoded_to = static_cast<std::int64_t>(c.encoded_s * 1e6 + 0.5);
        ASSERT_TRUE(testing::eventually([&] {
            return capture::state_of(recorder).replay_ring().with(
                       [&](auto& ring) { return ring.newest_end_us(); }) >= encoded_to - 1;
        }));

        std::atomic<bool> done{false};
        Result<ipc::ClipEntry> saved = fail("not run");
        const std::uint64_t started_us = s.clock->now_us();
        std::thread save([&] {
            saved = recorder.save_clip(10, false);
            done = true;
        });
        // Each step of the save's wait is a sleep on the manual clock, which moves 5 ms once
        // that sleep has begun.
        std::uint64_t sleeps = 0;
        bool sent_later = false;
        // Each round waits until the save either finishes or begins a new sleep; on the first
        // sleep the later pictures are sent and awaited in the ring, and each round then moves the
        // clock 5 ms. One round gives the first case's 5'000 µs; with no pictures coming, 400
        // rounds give the 2'000'000 µs limit.
        while (testing::eventually([&] { return done || s.clock->sleeps_begun() > sleeps; }) &&
               !done) {
            sleeps = s.clock->sleeps_begun();
            if (c.encoded_later_s && !sent_later) {
                send_until(c.encoded_s, *c.encoded_later_s);
                const auto later_to = static_cast<std::int64_t>(*c.encoded_later_s * 1e6 + 0.5);
                ASSERT_TRUE(testing::eventually([&] {
                    return capture::state_of(recorder).replay_ring().with(
                               [&](auto& ring) { return ring.newest_end_us(); }) >= later_to - 1;
                }));
                sent_later = true;
            }
            s.clock->advance(std::chrono::milliseconds(5));
        }
        save.join();
        recorder.stop_capture();
        ASSERT_TRUE(saved) << saved.error().message;
        // The wait is measured on the service's clock, which moves only in the 5 ms steps above.
        EXPECT_EQ(static_cast<std::int64_t>(s.clock->now_us() - started_us), c.waited_us);
        const std::optional<double> end_s = video_end_s(saved->path);
        ASSERT_TRUE(end_s);
        // The clip's video must end where the case expects, within 1 ms.
        EXPECT_NEAR(*end_s, c.end_s, 0.001);
        mux_testing::expect_clean(saved->path);
    }
}

}  // namespace
}  // namespace nurvo::service::capture
