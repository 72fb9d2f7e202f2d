// Settings apply on a scripted platform over a temporary data folder: what each change does to
// the running service, the settings file as Python's TOML reader sees it, a failed save, and
// applies racing each other.
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/config/settings_file.h"
#include "core/library/library.h"
#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/packet_builders.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"
#include "service/capture/buffer.h"
#include "service/capture/ring_limits.h"
#include "service/capture/tests/capture_test_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/settings/settings.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::fake_platform;
using testing::FakePlatform;
using testing::make_daemon;
using testing::PlatformScript;

// Matches the window number in game(), so the game remembered at start and the captured window
// agree.
constexpr media::WindowHandle game_window{77};

// The game each Running remembers at time 0, and the one capture_target is checked against when
// the target changes.
records::DetectedGame game() {
    return records::DetectedGame{"Counter-Strike 2",
                                 "cs2.exe",
                                 77,
                                 "\\\\.\\DISPLAY2",
                                 false,
                                 false,
                                 records::DetectionReason::known_foreground};
}

// Tests compare this count before and after an apply to see what the apply itself called.
std::size_t count(const FakePlatform& platform, std::string_view operation) {
    return platform.calls_of(operation).size();
}

// Drains every pending event without blocking, so a later call sees only newer ones; true when any
// was SettingsChanged.
bool settings_changed_sent(channel::Receiver<Event>& events) {
    while (auto event = events.try_receive()) {
        if (std::holds_alternative<event::SettingsChanged>(*event)) {
            return true;
        }
    }
    return false;
}

// A running service as a test needs it: a Daemon over the scripted platform with two audio
// tracks, capturing the game window unless told otherwise.
struct Running {
    TempDir data;
    std::shared_ptr<FakePlatform> platform;
    std::shared_ptr<Daemon> daemon;
    channel::Receiver<Event> events;

    explicit Running(bool capture = true) {
        PlatformScript script;
        // Two scripted tracks, so a volume change records one set_volumes call per track.
        script.audio_tracks = {media::testing::ScriptedSource{}, media::testing::ScriptedSource{}};
        platform = fake_platform(data, std::move(script));
        config::Config settings;
        daemon = make_daemon(platform, settings);
        events = daemon->subscribe();
        // Remembered before capture starts so the games room has a current game when apply_capture
        // picks a new target.
        daemon->games().remember(game(), 0);
        // With capture off no pipeline runs, so apply_capture returns early and target() stays
        // empty.
        if (capture) {
            EXPECT_TRUE(
                daemon->recorder().start_capture({video::CaptureTarget::Window{game_window}}));
        }
    }
    ~Running() {
        // The session is cleared before capture stops, so each case leaves nothing running behind
        // it.
        capture::state_of(daemon->recorder()).session().replace(capture::session::None{});
        daemon->recorder().stop_capture();
    }

    std::optional<video::CaptureTarget> target() {
        auto pipeline = capture::state_of(daemon->recorder()).pipeline().lock();
        // Read under the pipeline's lock; empty when no pipeline exists.
        return pipeline->has_value() ? std::optional((*pipeline)->target) : std::nullopt;
    }
};

// One row of the table: before prepares state, change edits a copy of the settings in force, and
// check gets the count of video sources created before the apply plus the log captured during it.
struct Case {
    std::string label;
    bool capture = true;
    std::function<void(Running&)> before;  // on the running service, before the apply
    std::function<void(config::Config&)> change;
    std::function<void(Running&, std::size_t starts, const CapturedLog&)> check;
};

// Keeps only the settings target's service lines, so checks see what the apply logged and not
// capture's lines.
std::vector<std::string> settings_lines(const CapturedLog& log) {
    std::vector<std::string> lines;
    for (const std::string& line : testing::service_lines(log)) {
        if (line.starts_with("davive::settings ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(SettingsApply, WhatEachChangeDoes) {
    const Case cases[] = {
        {"a key that nothing running reads", true,
         [](Running& r) {
             capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 // Limits of 1 and 1 make the ring disagree with the settings, showing that
                 // size_ring runs on every apply even when nothing running reads the change.
                 ring.set_limits(1, 1);
             });
         },
         [](config::Config& c) { c.ui.theme = config::Theme::light; },
         [](Running& r, std::size_t starts, const CapturedLog& log) {
             const capture::RingLimits limits = capture::ring_limits(r.daemon->settings());
             auto ring = capture::state_of(r.daemon->recorder()).replay_ring().lock();
             // The ring is back at the limits the settings give, though only the theme changed.
             EXPECT_EQ(ring->window_us(), static_cast<std::int64_t>(limits.window_us));
             EXPECT_EQ(ring->budget_bytes(), limits.budget_bytes);
             // Equal to starts means no new video source was created.
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
             EXPECT_EQ(count(*r.platform, "AudioTrack::set_volumes"), 0U);
             EXPECT_EQ(count(*r.platform, "HotkeyBackend::register"), 0U);
             EXPECT_EQ(count(*r.platform, "set_autostart"), 0U);
             EXPECT_TRUE(settings_lines(log).empty());
         }},
        {"the system volume while capturing",
         true,
         {},
         [](config::Config& c) { c.audio.system_volume = 40; },
         [](Running& r, std::size_t starts, const CapturedLog& log) {
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
             // One call per track in track order; the arguments carry the track index, the system
             // volume and the microphone volume.
             EXPECT_EQ(r.platform->calls_of("AudioTrack::set_volumes"),
                       (std::vector<media::testing::PlatformCall>{
                           {"AudioTrack::set_volumes", "0 40 100"},
                           {"AudioTrack::set_volumes", "1 40 100"}}));
             EXPECT_EQ(settings_lines(log),
                       (std::vector<std::string>{
                           "davive::settings INFO audio volumes: system 40%, microphone 100%"}));
         }},
        {"the system volume without capture",
         false,
         {},
         [](config::Config& c) { c.audio.system_volume = 40; },
         [](Running& r, std::size_t, const CapturedLog& log) {
             // With no capture running, the recorder changes no tracks and apply_volumes returns
             // before its log line.
             EXPECT_EQ(count(*r.platform, "AudioTrack::set_volumes"), 0U);
             EXPECT_TRUE(settings_lines(log).empty());
             EXPECT_FALSE(r.target());
         }},
        {"the frame rate restarts on the same window",
         true,
         {},
         [](config::Config& c) { c.video.fps = 30; },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             // fps is a video key, so capture_differs asks for a restart; mode and monitor are
             // unchanged, so the running window target is reused.
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts + 1);
             EXPECT_EQ(r.platform->calls_of("create_video_source").back().arguments,
                       "30 fps, backend 0");
             EXPECT_EQ(r.target(),
                       (video::CaptureTarget{video::CaptureTarget::Window{game_window}}));
         }},
        {"capturing the monitor instead chooses a new target",
         true,
         {},
         [](config::Config& c) { c.video.capture = config::CaptureMode::monitor; },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             // A changed capture mode makes apply_capture choose the target afresh from the new
             // settings and the current game.
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts + 1);
             const auto target = r.target();
             ASSERT_TRUE(target);
             EXPECT_NE(*target, (video::CaptureTarget{video::CaptureTarget::Window{game_window}}));
             EXPECT_EQ(*target, capture::buffer::capture_target(r.daemon->settings(), game()));
         }},
        {"the buffer turned off stops capture and ends a manual start", true,
         [](Running& r) {
             // Buffer mode on and one 10-byte packet buffered: with the buffer disabled and no
             // session, capture stops and the mode goes back to automatic.
             capture::state_of(r.daemon->recorder()).buffer_mode().replace(capture::BufferMode::on);
             capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 ring.push(nurvo::testing::keyframe(0, 1000, 10));
             });
         },
         [](config::Config& c) { c.buffer.enabled = false; },
         [](Running& r, std::size_t, const CapturedLog&) {
             EXPECT_FALSE(r.target());
             // Zero bytes show that stopping capture emptied the ring.
             EXPECT_EQ(capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 return ring.total_bytes();
             }),
                       0U);
             EXPECT_EQ(capture::state_of(r.daemon->recorder()).buffer_mode().copy(),
                       capture::BufferMode::automatic);
         }},
        {"the buffer turned off during a session recording keeps capture", true,
         [](Running& r) {
             // A requested session counts as recording, so turning the buffer off must keep
             // capture and its buffered bytes.
             capture::state_of(r.daemon->recorder())
                 .session()
                 .replace(capture::session::Requested{r.data / "session.mp4"});
             capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 ring.push(nurvo::testing::keyframe(0, 1000, 10));
             });
         },
         [](config::Config& c) { c.buffer.enabled = false; },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             EXPECT_EQ(r.target(),
                       (video::CaptureTarget{video::CaptureTarget::Window{game_window}}));
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
             // The 10 bytes pushed before the apply are still buffered.
             EXPECT_EQ(capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
                 return ring.total_bytes();
             }),
                       10U);
         }},
        {"a shorter buffer sheds the oldest segments at once", true,
         [](Running& r) {
             auto ring = capture::state_of(r.daemon->recorder()).replay_ring().lock();
             for (std::int64_t s = 0; s < 60; ++s) {
                 // Sixty one-second keyframes of 100 bytes fill the default 60 s window, the first
                 // starting at 0.
                 ring->push(nurvo::testing::keyframe(s * 1'000'000, 1'000'000, 100));
             }
             EXPECT_EQ(ring->segments().front().start_us, 0);
         },
         [](config::Config& c) { c.buffer.seconds = 20; },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             auto ring = capture::state_of(r.daemon->recorder()).replay_ring().lock();
             // A 20 s window trims at once: the 40 oldest segments go, so the front starts at 40 s
             // and 20 s stay buffered, with no restart.
             EXPECT_EQ(ring->window_us(), 20'000'000);
             EXPECT_EQ(ring->segments().front().start_us, 40'000'000);
             EXPECT_EQ(ring->buffered_span_us(), 20'000'000);
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
         }},
        {"changed hotkeys are registered again",
         true,
         {},
         [](config::Config& c) { c.hotkeys.mark_moment = "Ctrl+Alt+M"; },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             // Exactly one register call, and its arguments name the new shortcut.
             ASSERT_EQ(count(*r.platform, "HotkeyBackend::register"), 1U);
             EXPECT_NE(
                 r.platform->calls_of("HotkeyBackend::register")[0].arguments.find("Ctrl+Alt+M"),
                 std::string::npos);
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
         }},
        {"a custom game rebuilds the game table",
         true,
         {},
         [](config::Config& c) {
             // After the rebuild the table maps this entry's file name to its game name.
             c.games.custom = {{"My Game", "C:\\Games\\mygame.exe"}};
         },
         [](Running& r, std::size_t starts, const CapturedLog&) {
             EXPECT_EQ(r.daemon->games().lookup("mygame.exe"), "My Game");
             EXPECT_EQ(count(*r.platform, "create_video_source"), starts);
         }},
    };

    // Each case's saved file, separated by NUL, and its applied settings as a JSON line are
    // gathered for one Python run after the loop.
    std::string toml_texts;
    std::string json_texts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Running r(c.capture);
        if (c.before) {
            c.before(r);
        }
        const std::size_t starts = count(*r.platform, "create_video_source");
        config::Config next = r.daemon->settings();
        c.change(next);
        // A fresh log per case, so settings_lines sees only this apply's lines.
        const CapturedLog& log = CapturedLog::fresh();
        const Result<settings::Applied> applied =
            flows::apply_settings(r.daemon->settings_rooms(), next);
        ASSERT_TRUE(applied) << applied.error().message;
        // Defaults with each single change are valid, so no case warns.
        EXPECT_TRUE(applied->warnings.empty());
        EXPECT_EQ(r.daemon->settings(), applied->settings);
        EXPECT_TRUE(settings_changed_sent(r.events));
        c.check(r, starts, log);

        // The file is read after the apply returns, so it holds what this apply saved.
        toml_texts += nurvo::testing::read_file(r.daemon->settings_in_force().file()) + '\0';
        std::string json;
        ASSERT_TRUE(applied->settings.to_json(json));
        json_texts += json + "\n";
    }

    // Python's TOML reader reads each saved file as the applied record.
    TempDir folder;
    nurvo::testing::write_file(folder / "texts.toml", toml_texts);
    nurvo::testing::write_file(folder / "texts.json", json_texts);
    // The script compares each TOML text with its JSON line and prints "ok" with the number of
    // pairs it matched.
    const auto python = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "core/config/tests/toml_oracle.py",
        {(folder / "texts.toml").string(), (folder / "texts.json").string()});
    if (!python) {
        // Skipped rather than failed where Python cannot run; the C++ checks above have already
        // run.
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(python->output, "ok " + std::to_string(std::size(cases)) + "\n");
}

TEST(SettingsApply, StartWithTheSystemFollowsItsSetting) {
    TempDir data;
    PlatformScript script;
    // A start-at-login command is set, so apply_autostart has something to write.
    script.autostart_command = "\"/opt/nurvo/nurvo\" --background";
    auto platform = fake_platform(data, script);
    ServiceOptions options;
    options.autostart_command = script.autostart_command;
    auto daemon = make_daemon(platform, {}, options);
    config::Config next = daemon->settings();
    // Turning start-at-login off makes old and next differ, so the platform is asked once to
    // remove it.
    next.general.autostart = false;
    ASSERT_TRUE(flows::apply_settings(daemon->settings_rooms(), next));
    EXPECT_EQ(platform->calls_of("set_autostart"),
              (std::vector<media::testing::PlatformCall>{{"set_autostart", "(remove)"}}));
    ASSERT_TRUE(
        flows::apply_settings(daemon->settings_rooms(), next));  // unchanged: not touched again
    EXPECT_EQ(count(*platform, "set_autostart"), 1U);
}

TEST(SettingsApply, WarningsOfTheValidatorThenOfTheClipsFolder) {
    TempDir data;
    PlatformScript script;
    // The scripted folder check rejects this relative path, so check_clips_dir adds a warning and
    // the applied settings drop the folder.
    script.folder_checks[std::filesystem::path("relative/clips")] =
        desktop::FolderCheck::rejected("not a full path");
    auto platform = fake_platform(data, std::move(script));
    auto daemon = make_daemon(platform);
    config::Config next = daemon->settings();
    // An out-of-range rate gives the validator's warning, which comes first because validation
    // runs before the folder check.
    next.video.fps = 1000;
    next.storage.clips_dir = "relative/clips";
    const Result<settings::Applied> applied = flows::apply_settings(daemon->settings_rooms(), next);
    ASSERT_TRUE(applied) << applied.error().message;
    ASSERT_EQ(applied->warnings.size(), 2U);
    EXPECT_NE(applied->warnings[0].find("fps"), std::string::npos) << applied->warnings[0];
    EXPECT_EQ(applied->warnings[1],
              "storage.clips_dir relative/clips \u2192 default (not a full path)");
    // The rejected folder is cleared, leaving the default in effect.
    EXPECT_FALSE(applied->settings.storage.clips_dir);
    EXPECT_EQ(daemon->settings(), applied->settings);
    // The saved file reloads to exactly the settings in force.
    EXPECT_EQ(config::load_settings(daemon->settings_in_force().file()).config, applied->settings);
}

TEST(SettingsApply, TheLibraryStoreFollowsTheClipsFolderInEffect) {
    TempDir data;
    auto daemon = make_daemon(fake_platform(data));
    // The fake platform's default clips folder, where the first favorite's library.json is
    // written.
    const std::filesystem::path old_folder = data / "Videos";
    const std::filesystem::path new_folder = data / "Moved";
    std::filesystem::create_directories(old_folder);
    std::filesystem::create_directories(new_folder);
    ASSERT_TRUE(daemon->library().set_favorite({"Old.mp4"}, nurvo::library::Change::add));
    // Kept to show the folder switch leaves the old store's file untouched.
    const std::string old_file = nurvo::testing::read_file(old_folder / "library.json");

    config::Config next = daemon->settings();
    next.storage.clips_dir = os::path_to_utf8(new_folder);
    ASSERT_TRUE(flows::apply_settings(daemon->settings_rooms(), next));
    {
        library::ClipLibrary& store = daemon->library();
        EXPECT_EQ(store.store_folder(), new_folder);
        // The new folder has no library.json yet, so its store starts with no favorites.
        EXPECT_TRUE(store.state().favorites.empty()) << "the new folder's store starts empty";
        ASSERT_TRUE(store.set_favorite({"New.mp4"}, nurvo::library::Change::add));
        ASSERT_TRUE(store.set_markers("New.mp4", {1500, 250}));
    }
    // Unchanged byte for byte, since the old store was dropped without a save.
    EXPECT_EQ(nurvo::testing::read_file(old_folder / "library.json"), old_file);
    // What a later start reads from the new folder.
    nurvo::library::Library reloaded(new_folder);
    EXPECT_EQ(reloaded.state().favorites, std::set<std::string>{"New.mp4"});
    // Markers given as 1500 and 250 read back sorted as 250 and 1500.
    EXPECT_EQ(reloaded.state().markers.at("New.mp4"), (std::vector<std::uint64_t>{250, 1500}));

    // An apply that keeps the folder keeps the store: its count of changes goes on.
    const std::uint64_t changes = daemon->library().change_count();
    // Only the frame rate changes, so follow_clips_folder keeps the store and its change count
    // stays where it was.
    next.video.fps = 30;
    ASSERT_TRUE(flows::apply_settings(daemon->settings_rooms(), next));
    EXPECT_EQ(daemon->library().change_count(), changes);
    // A nonzero count shows the equality above is not just zero against zero.
    EXPECT_GT(changes, 0U);
}

TEST(SettingsApply, AFailedSaveChangesNothing) {
    Running r;
    const config::Config old = r.daemon->settings();
    // A folder where the settings file belongs makes the save fail; the inner folder later shows
    // the save did not replace it.
    std::filesystem::create_directory(
        r.daemon->settings_in_force().file());  // the file's place is taken
    std::filesystem::create_directory(r.daemon->settings_in_force().file() / "inside");
    config::Config next = old;
    // A warning-raising rate and a 5 s buffer, neither of which may take effect.
    next.video.fps = 1000;  // a warning that must not come back
    next.buffer.seconds = 5;
    const CapturedLog& log = CapturedLog::fresh();
    const Result<settings::Applied> applied =
        flows::apply_settings(r.daemon->settings_rooms(), next);
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().message.starts_with("could not save settings: "))
        << applied.error().message;
    // The only settings line is the error, with the same text as the returned message.
    EXPECT_EQ(settings_lines(log),
              (std::vector<std::string>{"davive::settings ERROR " + applied.error().message}));
    EXPECT_EQ(r.daemon->settings(), old);
    EXPECT_TRUE(std::filesystem::is_directory(r.daemon->settings_in_force().file() / "inside"));
    // Still the default 60 s window, since size_ring is never reached after a failed save.
    EXPECT_EQ(capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
        return ring.window_us();
    }),
              60'000'000);
    // No event, because the failure returns before the emit.
    EXPECT_FALSE(settings_changed_sent(r.events));
}

TEST(SettingsApply, ConcurrentAppliesLeaveTheFileInForce) {
    Running r;
    config::Config a = r.daemon->settings();
    config::Config b = a;
    b.ui.theme = config::Theme::light;
    b.buffer.seconds = 30;
    b.video.fps = 30;
    b.audio.system_volume = 50;
    b.hotkeys.mark_moment = "Alt+K";
    // Each thread alternates the two settings 100 times, in opposite orders, so applies of
    // different settings interleave.
    auto run = [&](const config::Config& first, const config::Config& second) {
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(
                flows::apply_settings(r.daemon->settings_rooms(), i % 2 == 0 ? first : second));
        }
    };
    std::thread one(run, a, b);
    std::thread two(run, b, a);
    one.join();
    two.join();
    const config::Config in_force = r.daemon->settings();
    // Whichever apply ran last, the file and the settings in force agree, because an apply holds
    // one_apply_at_a_time from reading the old settings to the end.
    EXPECT_EQ(config::load_settings(r.daemon->settings_in_force().file()).config, in_force);
    const capture::RingLimits limits = capture::ring_limits(in_force);
    // The ring's window also follows the settings in force, not a loser's.
    EXPECT_EQ(capture::state_of(r.daemon->recorder()).replay_ring().with([&](auto& ring) {
        return ring.window_us();
    }),
              static_cast<std::int64_t>(limits.window_us));
    // Neither settings turns the buffer off, so capture is still running after all the restarts.
    EXPECT_TRUE(r.target());
}

}  // namespace
}  // namespace nurvo::service
