// Full-session recording through the Daemon on a FakePlatform: real capture control, the real
// pump on its thread, scripted sources that send the committed fixtures' packets.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "mux/testing/probed_packets.h"
#include "mux/testing/tools.h"
#include "service/capture/recording.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/clip_ring_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

using testing::eventually;
using testing::fake_platform;
using testing::FakePlatform;
using testing::make_daemon;

// Each Recording owns one daemon on a FakePlatform rooted in a fresh temporary folder, with both
// audio sources off and a manual clock, and subscribes to its events at once so every event a test
// causes waits in the queue. The destructor lets the clock run freely and then stops capture, so
// each test ends with capture stopped even after a failed assertion.
struct Recording {
    // Declared before platform because members initialize in declaration order and the constructor
    // builds platform from data.
    nurvo::testing::TempDir data;
    std::shared_ptr<FakePlatform> platform;
    // Shared with the daemon through Environment, so the daemon reads this clock rather than the
    // system's.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    std::shared_ptr<Daemon> daemon;
    channel::Receiver<Event> events;

    // An empty change keeps the defaults; a non-empty one runs after audio is turned off, so a
    // case may turn it back on.
    explicit Recording(const std::function<void(config::Config&)>& change = {})
        : platform(fake_platform(data)) {
        config::Config settings;
        settings.audio.system_audio = false;
        settings.audio.microphone = false;
        if (change) {
            change(settings);
        }
        // start_named_thread lets the real pump run on its own thread while time comes from the
        // manual clock.
        daemon = make_daemon(platform, settings, {}, Environment{clock, start_named_thread});
        // Subscribing right after construction means the queue holds events from the test's first
        // call onward.
        events = daemon->subscribe();
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    ~Recording() {
        clock->run_freely();
        daemon->recorder().stop_capture();
    }

    // True while the pipeline slot holds a pipeline, read under the slot's guard through with.
    bool capturing() {
        return capture::state_of(daemon->recorder()).pipeline().with([&](auto& pipeline) {
            return pipeline.has_value();
        });
    }

    // The session slot is locked only for these checks; any variant other than Requested or
    // Running reads as "none".
    std::string slot() {
        auto slot = capture::state_of(daemon->recorder()).session().lock();
        if (std::holds_alternative<session::Requested>(*slot)) {
            return "requested";
        }
        return std::holds_alternative<session::Running>(*slot) ? "running" : "none";
    }

    // Drains without blocking, so a second call returns only events published since the first;
    // warnings are dropped so tests compare lifecycle events alone.
    std::vector<std::string> event_texts() {
        std::vector<std::string> texts;
        while (auto event = events.try_receive()) {
            if (!std::holds_alternative<event::Warning>(*event)) {
                texts.push_back(events::debug_text(*event));
            }
        }
        return texts;
    }

    // The fixture's packets sent by the running video source, as the encoder would.
    void send_fixture(const testing::LoopedFixture& fixture) {
        // fixture.video goes first, then only track-0 packets in fixture order, each wrapped by
        // ring_packet; packets of other tracks are not sent. A failed ASSERT here returns from
        // send_fixture only, not from the calling test.
        ASSERT_TRUE(platform->send_from_video(fixture.video));
        for (const auto& packet : fixture.packets) {
            if (packet.track == 0) {
                ASSERT_TRUE(platform->send_from_video(testing::ring_packet(fixture, packet)));
            }
        }
    }
};

// Each case starts and stops a recording before any packet arrives, after an optional hand start
// or pause of the buffer. Whether capture outlives the stop depends on the buffer: a running or
// always-on buffer keeps it, while idle, paused and disabled stop it.
TEST(Session, EdgeCases) {
    struct Case {
        std::string what;
        std::function<void(config::Config&)> settings;
        std::optional<BufferMode> mode;  // started by hand before the recording
        bool capturing_after;
    };
    const Case cases[] = {
        {"idle: the stop stops capture again", {}, std::nullopt, false},
        {"the buffer runs: both leave it running", {}, BufferMode::on, true},
        {"buffer.always", [](config::Config& c) { c.buffer.always = true; }, std::nullopt, true},
        {"paused: the stop stops capture", [](config::Config& c) { c.buffer.always = true; },
         BufferMode::paused, false},
        {"buffer off", [](config::Config& c) { c.buffer.enabled = false; }, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r(c.settings);
        // A nullopt mode compares unequal to both values, so those cases touch the buffer only
        // through settings.
        if (c.mode == BufferMode::on) {
            ASSERT_TRUE(r.daemon->recorder().start_buffer());
        } else if (c.mode == BufferMode::paused) {
            r.daemon->recorder().pause_buffer();
        }
        // The start brings capture up in every case, even with the buffer off, and the session
        // stays "requested" until packets arrive.
        ASSERT_TRUE(r.daemon->recorder().start_recording());
        EXPECT_TRUE(r.capturing());
        EXPECT_EQ(r.slot(), "requested");
        EXPECT_EQ(r.daemon->recorder().state_word(), "recording");
        // A second start changes nothing.
        ASSERT_TRUE(r.daemon->recorder().start_recording());
        // Stopped before the first keyframe: nothing saved.
        Result<std::optional<ipc::ClipEntry>> stopped = r.daemon->recorder().stop_recording();
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(stopped->has_value());
        EXPECT_EQ(r.capturing(), c.capturing_after);
        EXPECT_EQ(r.slot(), "none");
        EXPECT_EQ(r.event_texts(),
                  (std::vector<std::string>{"RecordingStarted", "RecordingStopped(None)"}));
        // Videos is where the default clips folder lands under data; the start created it and the
        // early stop wrote nothing into it.
        EXPECT_TRUE(std::filesystem::is_empty(r.data / "Videos"));  // made, left empty
        // A stop with no recording publishes nothing.
        ASSERT_TRUE(r.daemon->recorder().stop_recording());
        EXPECT_TRUE(r.event_texts().empty());
    }
}

// The script makes video source creation fail, and the failure's message must carry the script's
// text unchanged.
TEST(Session, AFailedCaptureStartLeavesNoRequestAndNoEvent) {
    Recording r;
    r.platform->change_script(
        [](auto& script) { script.create_video_source_error = "no capture here"; });
    Result<void> started = r.daemon->recorder().start_recording();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("no capture here"), std::string::npos)
        << started.error().message;
    EXPECT_EQ(r.slot(), "none");
    EXPECT_TRUE(r.event_texts().empty());
}

// A clips folder that cannot take the session file fails the start with the reason, before
// any capture, event or request: the status never shows a recording that can have no file.
TEST(Session, AStartWhoseFileCannotBeMadeFailsWithTheReason) {
    // Sets up a plain file called "file" and a folder "taken" holding a part file with the
    // session's name; the inner block closes both streams so their contents are written before any
    // case runs.
    nurvo::testing::TempDir place;
    std::filesystem::create_directories(place / "taken");
    {
        std::ofstream(place / "file") << "not a folder";
        std::ofstream(place / "taken" / "Nurvo Session 2027-02-03 09-05-07.mp4.part") << "old";
    }
    struct Case {
        std::string what;
        std::filesystem::path clips;
        std::string failure;  // empty: the start works
    };
    // A non-empty failure is the exact message expected, naming the full path where the session
    // file would go.
    const std::vector<Case> cases{
        {"a file where the folder should be", place / "file" / "clips",
         "cannot create " +
             (place / "file" / "clips" / "Nurvo Session 2027-02-03 09-05-07.mp4").string() +
             ": Not a directory (os error 20)"},
        {"an older part file of that name: the probe leaves it", place / "taken", ""},
        {"a folder still to be made", place / "new" / "clips", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CapturedLog::fresh is taken after the daemon is built, so the log holds only lines from
        // the start call.
        Recording r([&](config::Config& s) { s.storage.clips_dir = c.clips.string(); });
        auto& log = nurvo::testing::CapturedLog::fresh();
        Result<void> started = r.daemon->recorder().start_recording();
        if (!c.failure.empty()) {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error().message, c.failure);
            EXPECT_EQ(r.slot(), "none");
            EXPECT_NE(r.daemon->recorder().state_word(), "recording");
            EXPECT_FALSE(r.capturing());
            EXPECT_TRUE(r.event_texts().empty());
            // The failure is logged once, at ERROR, with the same text the caller receives.
            EXPECT_EQ(testing::service_lines(log),
                      std::vector<std::string>{"davive::recording ERROR " + c.failure});
            continue;
        }
        ASSERT_TRUE(started) << started.error().message;
        EXPECT_EQ(r.slot(), "requested");
        std::vector<std::string> names;
        // Lists the clips folder after a successful start, while the session is still only
        // requested.
        for (const auto& entry : std::filesystem::directory_iterator(c.clips)) {
            names.push_back(entry.path().filename().string());
        }
        // The probe left nothing of its own, and an older part file stays as it was.
        if (c.clips == place / "taken") {
            EXPECT_EQ(names,
                      std::vector<std::string>{"Nurvo Session 2027-02-03 09-05-07.mp4.part"});
            EXPECT_EQ(nurvo::testing::read_file(c.clips / names[0]), "old");
        } else {
            EXPECT_TRUE(names.empty());
        }
        // Stopping before any packet saves nothing, which leaves the folder as the checks above
        // found it.
        ASSERT_TRUE(r.daemon->recorder().stop_recording());
    }
}

TEST(Session, ATogglePairSavesAFileThatPlays) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    Recording r;
    auto& log = nurvo::testing::CapturedLog::fresh();
    // The first toggle starts a recording and reports nothing saved; the second stops it and
    // carries the saved entry.
    Result<capture::RecordingToggle> started = r.daemon->recorder().toggle_recording();
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->started);
    EXPECT_FALSE(started->saved.has_value());
    r.send_fixture(testing::loop_fixture("small", 2, {}));
    // The session moves from requested to running only once the sent packets are taken in.
    ASSERT_TRUE(eventually([&] { return r.slot() == "running"; }));
    // The last packets reach the file before the stop.
    ASSERT_TRUE(eventually([&] {
        // Polls the replay ring under its guard until its newest end reaches 3,900,000 µs.
        return capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.newest_end_us();
        }) >= 3'900'000;
    }));
    Result<capture::RecordingToggle> stopped = r.daemon->recorder().toggle_recording();
    ASSERT_TRUE(stopped) << stopped.error().message;
    EXPECT_FALSE(stopped->started);
    ASSERT_TRUE(stopped->saved.has_value());
    const ipc::ClipEntry& entry = *stopped->saved;
    // The name comes from the local time of the manual clock; width and height come from the
    // fixture's video.
    EXPECT_EQ(entry.file_name, "Nurvo Session 2027-02-03 09-05-07.mp4");
    EXPECT_EQ(entry.width, 128u);
    EXPECT_EQ(entry.height, 72u);
    // The reported size must match the finished file on disk.
    EXPECT_EQ(entry.bytes, std::filesystem::file_size(entry.path));
    mux_testing::expect_clean(entry.path);
    EXPECT_FALSE(r.capturing());
    const auto texts = r.event_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "RecordingStarted");
    EXPECT_TRUE(texts[1].starts_with("RecordingStopped(Some(ClipEntry")) << texts[1];
    const auto notices = r.platform->notices();
    // The notice is posted off the calling thread, so the test waits for it to appear.
    ASSERT_TRUE(eventually([&] { return r.platform->notices().size() == 1; }));
    EXPECT_EQ(r.platform->notices()[0].title, "Session saved");
    bool saved_line = false;
    // The saved line gives the path followed by " (", then the duration and size in the saved_line
    // format.
    for (const auto& line : testing::service_lines(log)) {
        saved_line =
            saved_line || line.starts_with("davive::recording INFO full-session recording saved: " +
                                           entry.path + " (");
    }
    EXPECT_TRUE(saved_line);
}

// Shutting down through DaemonHandle must finish a running session as a stop would: file saved,
// events published, capture down.
TEST(Session, TheServiceShutdownFinishesARunningSession) {
    if (!mux_testing::media_tools_available()) {
        GTEST_SKIP() << "ffprobe and ffmpeg are not available here";
    }
    Recording r;
    auto& log = nurvo::testing::CapturedLog::fresh();
    ASSERT_TRUE(r.daemon->recorder().start_recording());
    r.send_fixture(testing::loop_fixture("small", 2, {}));
    ASSERT_TRUE(eventually([&] { return r.slot() == "running"; }));
    ASSERT_TRUE(eventually([&] {
        return capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.newest_end_us();
        }) >= 3'900'000;
    }));
    // The checks below run without waiting, so shutdown must have finished the session before it
    // returns.
    DaemonHandle handle(std::nullopt, r.daemon);
    handle.shutdown();

    EXPECT_TRUE(r.daemon->stopping());
    EXPECT_EQ(r.slot(), "none");
    EXPECT_FALSE(r.capturing());
    const std::filesystem::path saved = r.data / "Videos" / "Nurvo Session 2027-02-03 09-05-07.mp4";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(r.data / "Videos")) {
        names.push_back(entry.path().filename().string());
    }
    // Only the finished file remains; no part file is left beside it.
    EXPECT_EQ(names, std::vector<std::string>{saved.filename().string()});
    mux_testing::expect_clean(saved);
    const auto texts = r.event_texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].starts_with("RecordingStopped(Some(ClipEntry")) << texts[1];
    bool saved_line = false;
    for (const auto& line : testing::service_lines(log)) {
        saved_line = saved_line || line.starts_with(
                                       "davive::recording INFO full-session "
                                       "recording saved: " +
                                       saved.string() + " (");
    }
    EXPECT_TRUE(saved_line);
}

TEST(Session, TheSavedLineAndTheFileName) {
    // 83,456 becomes "83.5 s", and 52,428,800 is 50 × 1,048,576, so it shows as "50 MB".
    EXPECT_EQ(recording::saved_line("/c/S.mp4", 83'456, 52'428'800),
              "full-session recording saved: /c/S.mp4 (83.5 s, 50 MB)");
    // The name passed in follows the timestamp after a space, before the extension.
    EXPECT_EQ(recording::session_file_name(LocalTime{2027, 2, 3, 9, 5, 7, 0}, "Nurvo Game"),
              "Nurvo Session 2027-02-03 09-05-07 Nurvo Game.mp4");
}

}  // namespace
}  // namespace nurvo::service::capture
