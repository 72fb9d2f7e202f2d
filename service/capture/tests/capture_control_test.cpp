// The detection pass's capture decisions and the capture controls, with scripted window
// snapshots, the manual clock and the captured log: the exact lines of each case.
#include <gtest/gtest.h>

#include <thread>

#include "service/capture/buffer.h"
#include "service/capture/pipeline.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::capture {
namespace {

using desktop::TopWindow;
using desktop::WindowSnapshot;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::eventually;
using testing::fake_platform;
using testing::make_daemon;
using testing::service_lines;
using testing::threads_named_within;
using Lines = std::vector<std::string>;

// Two distinct window handles, so that a change between the two scripted games shows in the log as
// two different window numbers.
constexpr media::WindowHandle cs2_window{0x2A};
constexpr media::WindowHandle dota_window{0x2C};
// The display every scripted top window reports; an exclusive-fullscreen snapshot makes capture
// move to this monitor, as TargetChanges shows.
const std::string display_1 = "\\\\.\\DISPLAY1";

// One top window for `exe` on display_1. The snapshot's first field carries the same handle as the
// window, and exclusive_fullscreen is set both on the window and on the snapshot.
WindowSnapshot playing(std::string exe, media::WindowHandle hwnd = cs2_window,
                       bool exclusive_fullscreen = false) {
    return WindowSnapshot{
        hwnd,
        {TopWindow{std::move(exe), "Game", display_1, hwnd, exclusive_fullscreen, false}},
        exclusive_fullscreen};
}

// No windows at all, so a pass over it detects no game.
const WindowSnapshot nothing{};

// The exact text expected on each pipeline start under default settings; any change to the plan's
// wording breaks every case that includes it.
const std::string plan_line =
    "davive::pipeline INFO encoder plan: Media Foundation H.264 \u00B7 balanced \u00B7 0 B-frames "
    "\u00B7 20/30 Mbps \u00B7 1080p60 (Media Foundation hardware encoder)";
const std::string video_line = "davive::pipeline INFO video: scripted source";
const std::string stopped_line = "davive::pipeline INFO capture stopped";
const std::string cs2_line =
    "davive::buffer INFO game detected: Counter-Strike 2 (KnownForeground)";

// A fresh start from the buffer in three lines: the announcement naming `target` as the log
// formats it ("window 0x2A", "primary monitor"), then the plan and video lines.
Lines starting(const std::string& target) {
    return {"davive::buffer INFO starting capture (" + target + ")", plan_line, video_line};
}

// Concatenates the parts in order; joined({{cs2_line}, starting(t)}) gives four lines.
Lines joined(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// One daemon over a fake platform and a manual clock, driven one detection pass at a time; time
// moves only when a case advances the clock, so grace periods and back-offs land on exact passes.
struct Ticking {
    TempDir data;
    std::shared_ptr<media::testing::FakePlatform> platform = fake_platform(data);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(50'000'000);
    std::shared_ptr<Daemon> daemon;
    // Points at the log that the latest pass made fresh; it is null before the first pass.
    CapturedLog* log = nullptr;

    // Starts from a default Config, lets `change` edit it, then builds the daemon so that its time
    // comes from `clock`.
    explicit Ticking(const std::function<void(config::Config&)>& change = {}) {
        config::Config settings;
        if (change) {
            change(settings);
        }
        daemon = make_daemon(platform, settings, {}, Environment{clock, start_named_thread});
    }
    // Not copyable, since a copy would share the daemon and stop its capture twice.
    Ticking(const Ticking&) = delete;
    Ticking& operator=(const Ticking&) = delete;
    // Stops any capture still running, so no pipeline outlives the case.
    ~Ticking() { daemon->recorder().stop_capture(); }

    // One pass over `snapshot`; the lines it logged.
    Lines pass(const WindowSnapshot& snapshot) {
        // The script is changed before the pass reads it, and the log is made fresh right before
        // the pass so that only that pass's lines are returned.
        platform->change_script([&](auto& script) { script.top_windows = snapshot; });
        log = &CapturedLog::fresh();
        flows::detection_pass(daemon->detection_rooms());
        return service_lines(*log);
    }
    // Advances the clock first, so the pass sees `wait` gone since the last one.
    Lines after(std::chrono::milliseconds wait, const WindowSnapshot& snapshot) {
        clock->advance(wait);
        return pass(snapshot);
    }

    // The running pipeline's target read under its lock, or none when there is no pipeline.
    std::optional<video::CaptureTarget> target() {
        auto pipeline = capture::state_of(daemon->recorder()).pipeline().lock();
        return pipeline->has_value() ? std::optional((*pipeline)->target) : std::nullopt;
    }
    std::size_t ring_segments() {
        return capture::state_of(daemon->recorder()).replay_ring().with([&](auto& ring) {
            return ring.segments().size();
        });
    }
    // Pushes one 8-byte keyframe video packet so that the ring holds a segment, letting a case
    // check that a stop empties it.
    void put_in_ring() {
        capture::state_of(daemon->recorder()).replay_ring().with([&](auto& ring) {
            ring.push(MediaPacket{SharedBytes::copy_of(std::vector<std::uint8_t>(8, 1)), 0, 0, 1000,
                                  PacketKind::video, 0, true});
        });
    }
};

using std::chrono::milliseconds;
using std::chrono::seconds;

// The close is logged on the first empty pass, but the window target stays through the grace; the
// idle stop lands on the fifth empty pass after it, 10 s of manual time later, and it also empties
// the ring and ends the pump thread.
TEST(CaptureTick, AGameStartsAndClosesWithItsGrace) {
    Ticking ticking;
    EXPECT_EQ(ticking.pass(playing("cs2.exe")), joined({{cs2_line}, starting("window 0x2A")}));
    ticking.put_in_ring();
    EXPECT_EQ(ticking.after(seconds(2), nothing),
              Lines{"davive::buffer INFO game closed: Counter-Strike 2"});
    // Passes at 2, 4, 6 and 8 s after the close log nothing and keep the window target.
    for (int s = 2; s < 10; s += 2) {
        EXPECT_EQ(ticking.after(seconds(2), nothing), Lines{}) << s << " s after closing";
        EXPECT_EQ(ticking.target(), video::CaptureTarget{video::CaptureTarget::Window{cs2_window}});
    }
    EXPECT_EQ(ticking.after(seconds(2), nothing),
              (Lines{"davive::buffer INFO no game: stopping capture (idle)", stopped_line}));
    EXPECT_FALSE(ticking.target());
    EXPECT_EQ(ticking.ring_segments(), 0U);
    EXPECT_TRUE(threads_named_within("davive-pump", 0));

    // With stop_after_seconds = 0 the close and the idle stop come in the same pass.
    Ticking no_grace([](config::Config& s) { s.games.stop_after_seconds = 0; });
    no_grace.pass(playing("cs2.exe"));
    EXPECT_EQ(no_grace.after(seconds(2), nothing),
              (Lines{"davive::buffer INFO game closed: Counter-Strike 2",
                     "davive::buffer INFO no game: stopping capture (idle)", stopped_line}));
}

TEST(CaptureTick, TargetChanges) {
    Ticking ticking;
    ticking.pass(playing("cs2.exe"));
    // Going exclusive fullscreen moves capture from the window to display_1's monitor with a stop
    // and a restart in one pass; no new starting line is logged.
    EXPECT_EQ(ticking.after(seconds(2), playing("cs2.exe", cs2_window, true)),
              joined({{"davive::buffer INFO capture target changed: window 0x2A \u2192 monitor " +
                           display_1,
                       stopped_line, plan_line, video_line}}));
    EXPECT_EQ(ticking.target(), video::CaptureTarget{video::CaptureTarget::Monitor{display_1}});
    // Game A replaced by game B: only B's detection line.
    ticking.pass(playing("cs2.exe"));
    EXPECT_EQ(ticking.after(seconds(2), playing("dota2.exe", dota_window)),
              (Lines{"davive::buffer INFO game detected: Dota 2 (KnownForeground)",
                     "davive::buffer INFO capture target changed: window 0x2A \u2192 window 0x2C",
                     stopped_line, plan_line, video_line}));
}

// With the buffer always on, capture runs whether or not a game is detected, and a game's arrival
// or close only logs detection lines and never retargets.
TEST(CaptureTick, AlwaysOnCapturesTheConfiguredMonitorWithOrWithoutAGame) {
    Ticking primary([](config::Config& s) { s.buffer.always = true; });
    EXPECT_EQ(primary.pass(nothing), starting("primary monitor"));
    EXPECT_EQ(primary.after(seconds(2), playing("cs2.exe")), Lines{cs2_line});
    // A configured monitor is the target even when a game window is present on the first pass.
    Ticking second([](config::Config& s) {
        s.buffer.always = true;
        s.video.monitor = "\\\\.\\DISPLAY2";
    });
    EXPECT_EQ(second.pass(playing("cs2.exe")),
              joined({{cs2_line}, starting("monitor \\\\.\\DISPLAY2")}));
    EXPECT_EQ(second.after(seconds(2), nothing),
              Lines{"davive::buffer INFO game closed: Counter-Strike 2"});
}

TEST(CaptureTick, ASessionKeepsCaptureWhilePaused) {
    Ticking ticking;
    ticking.pass(playing("cs2.exe"));
    // Marks a session as requested directly in the shared state, as if recording had begun.
    capture::state_of(ticking.daemon->recorder())
        .session()
        .replace(session::Requested{ticking.data / "S.mp4"});
    CapturedLog& log = CapturedLog::fresh();
    // Pausing during a session logs nothing and the state word stays on recording.
    ticking.daemon->recorder().pause_buffer();
    EXPECT_TRUE(service_lines(log).empty());
    EXPECT_EQ(ticking.daemon->recorder().state_word(), "recording");
    // The session keeps capture running through the pass even though the buffer is paused.
    EXPECT_EQ(ticking.after(seconds(2), playing("cs2.exe")), Lines{});
    EXPECT_TRUE(ticking.target());
    // With the session gone, the paused buffer no longer wants capture, and it stops on the next
    // pass even though the game is still present.
    capture::state_of(ticking.daemon->recorder()).session().replace(session::None{});
    EXPECT_EQ(ticking.after(seconds(2), playing("cs2.exe")),
              (Lines{"davive::buffer INFO no game: stopping capture (idle)", stopped_line}));
    EXPECT_EQ(ticking.daemon->recorder().state_word(), "paused");
    // Pausing with no session stops capture at once.
    ASSERT_TRUE(ticking.daemon->recorder().start_buffer());
    CapturedLog& paused = CapturedLog::fresh();
    ticking.daemon->recorder().pause_buffer();
    // This stop happens inside the pause call itself, with no pass, and comes before the paused
    // line.
    EXPECT_EQ(service_lines(paused), (Lines{stopped_line, "davive::buffer INFO buffer paused"}));
}

TEST(CaptureTick, AManualStartWithTheBufferOffLastsOnePass) {
    // With the buffer disabled, start_buffer still starts a pipeline, though without the starting
    // line, only the plan and video lines.
    Ticking ticking([](config::Config& s) { s.buffer.enabled = false; });
    CapturedLog& log = CapturedLog::fresh();
    ASSERT_TRUE(ticking.daemon->recorder().start_buffer());
    EXPECT_EQ(service_lines(log), (Lines{plan_line, video_line}));
    EXPECT_EQ(ticking.after(seconds(2), nothing),
              (Lines{"davive::buffer INFO no game: stopping capture (idle)", stopped_line}));
}

TEST(CaptureTick, ACaptureThatStoppedByItselfRestartsAfterThreeSeconds) {
    Ticking ticking;
    ticking.pass(playing("cs2.exe"));
    // The stop event comes from the video source and the flag is set on another thread, so the
    // case polls for it.
    ASSERT_TRUE(ticking.platform->send_from_video(media::Stopped{"video", "the window closed"}));
    ASSERT_TRUE(eventually(
        [&] { return capture::state_of(ticking.daemon->recorder()).capture_stopped().load(); }));
    // The next pass reports the self-stop, tears the pipeline down and keeps the error as the
    // daemon's last error.
    EXPECT_EQ(ticking.after(seconds(2), playing("cs2.exe")),
              (Lines{"davive::buffer WARN capture stopped by itself; restarting in 3s if still "
                     "needed",
                     stopped_line}));
    EXPECT_EQ(ticking.daemon->last_error(), "video stopped: the window closed");
    // Measured from the pass that logged the stop: +1 s and +2.999 s log nothing, and +3 s starts
    // capture again.
    EXPECT_EQ(ticking.after(seconds(1), playing("cs2.exe")), Lines{});
    EXPECT_EQ(ticking.after(milliseconds(1999), playing("cs2.exe")), Lines{});
    EXPECT_EQ(ticking.after(milliseconds(1), playing("cs2.exe")), starting("window 0x2A"));
}

TEST(CaptureTick, AFailedStartBacksOffAFailedRestartDoesNot) {
    Ticking ticking;
    // Every video start now fails with "busy".
    ticking.platform->change_script([](auto& s) { s.video.start_error = "busy"; });
    const std::string window_error = "could not start video capture (window 0x2A): busy";
    // A failed start logs the starting and plan lines, then the same error twice, once from the
    // daemon and once from the buffer.
    const Lines failed_start = {"davive::buffer INFO starting capture (window 0x2A)", plan_line,
                                "davive::daemon ERROR " + window_error,
                                "davive::buffer ERROR " + window_error};
    EXPECT_EQ(ticking.pass(playing("cs2.exe")), joined({{cs2_line}, failed_start}));
    // The failed start backs off for 3 s: at 2.999 s nothing happens, and at 3 s the whole failed
    // start repeats.
    EXPECT_EQ(ticking.after(milliseconds(2999), playing("cs2.exe")), Lines{});
    EXPECT_EQ(ticking.after(milliseconds(1), playing("cs2.exe")), failed_start);

    // A restart that fails during a target change leaves no pipeline, and it sets no back-off.
    Ticking restart;
    restart.pass(playing("cs2.exe"));
    restart.platform->change_script([](auto& s) { s.video.start_error = "busy"; });
    const std::string monitor_error =
        "could not start video capture (monitor " + display_1 + "): busy";
    EXPECT_EQ(restart.after(seconds(2), playing("cs2.exe", cs2_window, true)),
              (Lines{"davive::buffer INFO capture target changed: window 0x2A \u2192 monitor " +
                         display_1,
                     stopped_line, plan_line, "davive::daemon ERROR " + monitor_error,
                     "davive::pipeline ERROR capture restart failed: " + monitor_error}));
    EXPECT_FALSE(restart.target());
    // The very next pass tries again.
    EXPECT_EQ(
        restart.pass(playing("cs2.exe", cs2_window, true)),
        (Lines{"davive::buffer INFO starting capture (monitor " + display_1 + ")", plan_line,
               "davive::daemon ERROR " + monitor_error, "davive::buffer ERROR " + monitor_error}));
}

TEST(CaptureTick, NothingWantedEmptiesTheRingOnEveryPass) {
    Ticking ticking;
    // With no game and no always-on, every pass empties the ring even though no capture runs; two
    // rounds show it happens on each pass, not just once.
    for (int pass = 0; pass < 2; ++pass) {
        ticking.put_in_ring();
        EXPECT_EQ(ticking.after(seconds(2), nothing), Lines{});
        EXPECT_EQ(ticking.ring_segments(), 0U) << pass;
    }
}

TEST(CaptureControl, AStartWhileCapturingChangesNothing) {
    Ticking ticking;
    // First start on the primary monitor. A second start for a window then makes no platform call,
    // logs nothing and keeps the first target.
    ASSERT_TRUE(ticking.daemon->recorder().start_capture({video::CaptureTarget::PrimaryMonitor{}}));
    const auto calls = ticking.platform->calls().size();
    CapturedLog& log = CapturedLog::fresh();
    ASSERT_TRUE(
        ticking.daemon->recorder().start_capture({video::CaptureTarget::Window{cs2_window}}));
    EXPECT_EQ(ticking.platform->calls().size(), calls);
    EXPECT_TRUE(service_lines(log).empty());
    EXPECT_EQ(ticking.target(), video::CaptureTarget{video::CaptureTarget::PrimaryMonitor{}});
}

TEST(CaptureControl, StateWord) {
    // The cases show a session giving recording, otherwise running capture giving buffering, and
    // with neither the buffer mode choosing paused or idle.
    struct Case {
        bool session;
        bool capturing;
        BufferMode mode;
        std::string_view word;
    };
    const Case cases[] = {
        {true, true, BufferMode::paused, "recording"},
        {true, false, BufferMode::automatic, "recording"},
        {false, true, BufferMode::paused, "buffering"},
        {false, true, BufferMode::automatic, "buffering"},
        {false, false, BufferMode::paused, "paused"},
        {false, false, BufferMode::on, "idle"},
        {false, false, BufferMode::automatic, "idle"},
    };
    // A fresh daemon for each case, so no state carries over; capture is started first, then the
    // session and the mode are set directly in the shared state.
    for (const Case& c : cases) {
        Ticking ticking;
        if (c.capturing) {
            ASSERT_TRUE(
                ticking.daemon->recorder().start_capture({video::CaptureTarget::PrimaryMonitor{}}));
        }
        if (c.session) {
            capture::state_of(ticking.daemon->recorder())
                .session()
                .replace(session::Requested{ticking.data / "S.mp4"});
        }
        capture::state_of(ticking.daemon->recorder()).buffer_mode().replace(c.mode);
        EXPECT_EQ(ticking.daemon->recorder().state_word(), c.word);
    }
}

TEST(CaptureControl, OverlappingPassesMakeOnePipeline) {
    Ticking ticking;
    // Each video start takes 200 ms, so the detection loop and a resume request can both ask for
    // capture while a start is still under way.
    ticking.platform->change_script([](auto& s) {
        s.top_windows = playing("cs2.exe");
        s.video.start_time = milliseconds(200);
    });
    // The detection loop runs on its own thread until the daemon reports stopping.
    std::thread games([daemon = ticking.daemon] {
        flows::detection_loop(daemon->detection_rooms(), [&] { return daemon->stopping(); });
    });
    std::thread request([daemon = ticking.daemon] { daemon->recorder().resume_auto(); });
    request.join();
    // Waits until a thread sleeps on the manual clock; the stop request and run_freely then let
    // the loop wake, see stopping and end.
    ASSERT_TRUE(eventually([&] { return ticking.clock->sleepers() == 1; }));
    ticking.daemon->request_stop();
    ticking.clock->run_freely();
    games.join();
    // Despite two requests, only one video start reached the platform, and exactly one pump thread
    // runs.
    EXPECT_EQ(ticking.platform->calls_of("VideoSource::start").size(), 1U);
    EXPECT_TRUE(ticking.target());
    EXPECT_TRUE(threads_named_within("davive-pump", 1, seconds(5)));
}

TEST(CaptureControl, ShutdownStopsCapture) {
    Ticking ticking;
    ASSERT_TRUE(ticking.daemon->recorder().start_capture({video::CaptureTarget::PrimaryMonitor{}}));
    ticking.put_in_ring();
    // Shutting down through the handle must stop capture, empty the ring and end the pump thread.
    DaemonHandle handle(std::nullopt, ticking.daemon);
    handle.shutdown();
    EXPECT_FALSE(ticking.target());
    EXPECT_EQ(ticking.ring_segments(), 0U);
    EXPECT_TRUE(threads_named_within("davive-pump", 0));
}

}  // namespace
}  // namespace nurvo::service::capture
