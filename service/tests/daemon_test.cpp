/*
 * Unit tests for the service's settings decisions and the Daemon's shared parts, each run against
 * a fake platform over a temporary data folder. Table-driven cases pin the replay ring's time
 * window, audio track count and byte budget, the autostart decision with its log line, and whether
 * a configured clips folder is kept, cleared or bypassed. The Daemon tests build one with
 * make_daemon, without threads or a pipe, and check event fan-out, last-error logging and when the
 * game table picks up changed settings. Log checks go through service_lines, so only records with
 * a davive:: target count.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/config/settings_file.h"
#include "core/os/file.h"
#include "ipc/request_client.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/capture/ring_limits.h"
#include "service/library/clips_folder.h"
#include "service/settings/settings.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service {
namespace {

using media::testing::PlatformCall;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::fake_platform;
using testing::make_daemon;
using testing::PlatformScript;
using testing::service_lines;

TEST(RingLimits, Formulas) {
    struct Case {
        std::string label;
        bool system_audio, microphone, separate;
        std::uint32_t max_ram_mib;
        capture::RingLimits expected;
    };
    // Sixty seconds in microseconds: buffer.seconds 60 plus keep_after_seconds 0, the same in
    // every case.
    const std::uint64_t window = 60'000'000;
    // The expected budgets are the per-second rate times 61, capped by the RAM limit. One mixed
    // track gives (30000 + 160) kbps × 125 = 3,770,000 bytes/s, × 61 = 229,970,000; two tracks
    // give 30320 × 125 × 61 = 231,190,000; video alone gives 61 × 30000 × 125. A 100 MiB cap is
    // 100 × 1,048,576 = 104,857,600.
    const Case cases[] = {
        {"one mixed track", true, true, false, 512, {window, 1, 229'970'000}},
        {"two separate tracks", true, true, true, 512, {window, 2, 231'190'000}},
        {"no audio: video only", false, false, true, 512, {window, 0, 61ULL * 30000 * 125}},
        {"microphone alone: one track", false, true, true, 512, {window, 1, 229'970'000}},
        {"system audio alone", true, false, true, 512, {window, 1, 229'970'000}},
        {"a large RAM cap never raises the budget",
         true,
         true,
         false,
         100'000,
         {window, 1, 229'970'000}},
        {"a small RAM cap caps it", true, true, false, 100, {window, 1, 104'857'600}},
    };
    // The settings are rebuilt for each case, so only the audio switches and the RAM cap differ
    // between rows.
    for (const Case& c : cases) {
        config::Config settings;
        settings.buffer.seconds = 60;
        settings.buffer.keep_after_seconds = 0;
        settings.video.keyframe_interval_secs = 1;
        settings.video.max_bitrate_kbps = 30000;
        settings.audio.bitrate_kbps = 160;
        settings.audio.system_audio = c.system_audio;
        settings.audio.microphone = c.microphone;
        settings.audio.separate_tracks = c.separate;
        settings.buffer.max_ram_mib = c.max_ram_mib;
        EXPECT_EQ(capture::ring_limits(settings), c.expected) << c.label;
    }
}

// Every input is UINT32_MAX, so a product kept in 32 bits would wrap and show up as a wrong window
// or budget.
TEST(RingLimits, ThirtyTwoBitMaximaDoNotWrap) {
    constexpr std::uint32_t max = UINT32_MAX;
    config::Config settings;
    settings.buffer.seconds = max;
    settings.buffer.keep_after_seconds = max;
    settings.video.keyframe_interval_secs = max;
    settings.video.max_bitrate_kbps = max;
    settings.audio.bitrate_kbps = max;
    settings.audio.separate_tracks = true;
    settings.buffer.max_ram_mib = max;
    const capture::RingLimits limits = capture::ring_limits(settings);
    // The window is (seconds + keep_after_seconds) in microseconds, here 2 × max × 1,000,000,
    // which needs 64 bits.
    EXPECT_EQ(limits.window_us, 2ULL * max * 1'000'000);
    EXPECT_EQ(limits.audio_tracks, 2U);
    // The rate product is far larger here, so the cap of max MiB decides the budget.
    EXPECT_EQ(limits.budget_bytes, std::uint64_t{max} * 1'048'576);
    // The same with a small RAM cap: the rate product did not wrap to a small number.
    settings.buffer.max_ram_mib = 1;
    EXPECT_EQ(capture::ring_limits(settings).budget_bytes, 1'048'576U);
    settings.buffer.max_ram_mib = max;
    // Seconds 1 and keyframe interval 1 make the multiplier 2. Three streams at max kbps (video
    // and two separate audio tracks) make the rate 3 × max × 125 bytes/s, still far below the
    // max-MiB cap.
    settings.buffer.seconds = 1;
    settings.buffer.keep_after_seconds = 0;
    settings.video.keyframe_interval_secs = 1;
    EXPECT_EQ(capture::ring_limits(settings).budget_bytes, 2ULL * (3ULL * max) * 125);
}

TEST(ApplyAutostart, DecisionTable) {
    // The command is passed to the daemon as its autostart command. Each case compares the
    // platform's current entry with it to decide whether to write, remove or leave the entry.
    const std::string command = "\"C:\\Nurvo\\Nurvo.exe\" --background";
    // Windows starts the recorder with itself; the Linux build when the user signs in.
#if defined(_WIN32)
    const std::string on_line = "INFO start with Windows: on";
    const std::string off_line = "INFO start with Windows: off";
    const std::string refused_line = "WARN could not update start-with-Windows: access denied";
#else
    const std::string on_line = "INFO start when you sign in: on";
    const std::string off_line = "INFO start when you sign in: off";
    const std::string refused_line =
        "WARN could not update the autostart entry (start when you sign in): access denied";
#endif
    // current is the entry the fake platform reports and refusal is the error its set_autostart
    // returns. sets is the exact list of set_autostart calls expected, where "(remove)" is the
    // removal the fake platform records when autostart is off.
    struct Case {
        std::string label;
        bool wanted;
        std::optional<std::string> current;
        std::optional<std::string> refusal;
        std::vector<PlatformCall> sets;
        std::string line;
    };
    // A trailing space already counts as different, so the entry is rewritten. A refused write is
    // still attempted once and turns the usual INFO line into the WARN line.
    const Case cases[] = {
        {"on, already equal", true, command, std::nullopt, {}, on_line},
        {"on, absent", true, std::nullopt, std::nullopt, {{"set_autostart", command}}, on_line},
        {"on, different", true, command + " ", std::nullopt, {{"set_autostart", command}}, on_line},
        {"on, refused",
         true,
         std::nullopt,
         "access denied",
         {{"set_autostart", command}},
         refused_line},
        {"off, absent", false, std::nullopt, std::nullopt, {}, off_line},
        {"off, present", false, "x", std::nullopt, {{"set_autostart", "(remove)"}}, off_line},
        {"off, refused",
         false,
         "x",
         "access denied",
         {{"set_autostart", "(remove)"}},
         refused_line},
    };
    for (const Case& c : cases) {
        TempDir data;
        auto platform = fake_platform(data);
        platform->change_script([&](auto& script) {
            script.autostart_command = c.current;
            script.set_autostart_error = c.refusal;
        });
        config::Config settings;
        settings.general.autostart = c.wanted;
        auto shared = make_daemon(platform, settings, ServiceOptions{command, {}, false, {}});
        // The log is started fresh after make_daemon, so only lines written by apply_autostart are
        // compared.
        CapturedLog& log = CapturedLog::fresh();
        settings::apply_autostart(*shared->platform(), shared->options().autostart_command,
                                  shared->settings().general.autostart);
        EXPECT_EQ(platform->calls_of("set_autostart"), c.sets) << c.label;
        // Each case logs exactly one service line, whether or not the platform was touched.
        EXPECT_EQ(service_lines(log), std::vector<std::string>{"davive::daemon " + c.line})
            << c.label;
    }
}

// make_daemon's default ServiceOptions carry no autostart command. Without one, the platform is
// neither asked for the current entry nor written, and nothing is logged.
TEST(ApplyAutostart, WithoutACommandNothingIsTouched) {
    for (bool wanted : {true, false}) {
        TempDir data;
        auto platform = fake_platform(data);
        config::Config settings;
        settings.general.autostart = wanted;
        auto shared = make_daemon(platform, settings);
        CapturedLog& log = CapturedLog::fresh();
        settings::apply_autostart(*shared->platform(), shared->options().autostart_command,
                                  shared->settings().general.autostart);
        EXPECT_TRUE(platform->calls_of("autostart_command").empty());
        EXPECT_TRUE(platform->calls_of("set_autostart").empty());
        EXPECT_TRUE(service_lines(log).empty());
    }
}

TEST(CheckClipsDir, Table) {
    using desktop::FolderCheck;
    // configured is storage.clips_dir before the check and after is its value afterwards. checks
    // holds the scripted folder verdicts; a folder not listed counts as usable on the fake
    // platform.
    struct Case {
        std::string label;
        std::optional<std::string> configured;
        std::map<std::filesystem::path, FolderCheck> checks;
        std::optional<std::string> after;
        std::optional<std::string> warning;  // "{data}" stands for the data folder
    };
    const std::string configured = "/media/u/Ext/Clips";
    // A rejected configured folder is cleared back to the default. An unavailable one is kept, and
    // the warning says clips go to the default until it returns. A rejected default falls further,
    // to {data}/Clips.
    const Case cases[] = {
        {"default usable", std::nullopt, {}, std::nullopt, std::nullopt},
        {"default unusable",
         std::nullopt,
         {{"{data}/Videos", FolderCheck::rejected("it leads to a network folder")}},
         std::nullopt,
         "the default clips folder {data}/Videos can't be used (it leads to a network folder): "
         "clips go to {data}/Clips"},
        {"configured usable", configured, {}, configured, std::nullopt},
        {"configured unavailable",
         configured,
         {{configured, FolderCheck::unavailable("its drive isn't connected")}},
         configured,
         "storage.clips_dir /media/u/Ext/Clips is not available now (its drive isn't connected): "
         "clips go to {data}/Videos until it is back"},
        {"configured rejected",
         configured,
         {{configured, FolderCheck::rejected("a system folder")}},
         std::nullopt,
         "storage.clips_dir /media/u/Ext/Clips → default (a system folder)"},
    };
    for (const Case& c : cases) {
        TempDir data;
        // Folder texts as this system writes them.
        auto replace_data = [&](std::string text) {
            for (const std::string_view name : {"Videos", "Clips"}) {
                const std::string placeholder = "{data}/" + std::string(name);
                if (const auto at = text.find(placeholder); at != std::string::npos) {
                    text.replace(at, placeholder.size(), os::path_to_utf8(data / name));
                }
            }
            return text;
        };
        PlatformScript script;
        for (const auto& [folder, check] : c.checks) {
            // The keys in the table are only "{data}/..." templates, so they must be turned into
            // real paths before the fake platform can match them.
            script.folder_checks[replace_data(folder.string())] = check;
        }
        auto platform = fake_platform(data, script);
        config::Config settings;
        settings.storage.clips_dir = c.configured;
        const auto warning = settings::check_clips_dir(*platform, settings);
        EXPECT_EQ(settings.storage.clips_dir, c.after) << c.label;
        EXPECT_EQ(warning, c.warning ? std::optional(replace_data(*c.warning)) : std::nullopt)
            << c.label;
    }
}

// Fallback order: a usable configured folder, else the platform default {data}/Videos, else
// {data}/Clips. A missing setting skips the first step.
TEST(ResolveClipsDir, FallsBackToTheDataFolder) {
    using desktop::FolderCheck;
    TempDir data;
    PlatformScript script;
    script.folder_checks["/mnt/x"] = FolderCheck::rejected("no");
    auto platform = fake_platform(data, script);
    // /mnt/y has no scripted verdict, so it is usable and returned as given.
    EXPECT_EQ(library::resolve_clips_dir(*platform, std::string("/mnt/y")), "/mnt/y");
    EXPECT_EQ(library::resolve_clips_dir(*platform, std::string("/mnt/x")), data / "Videos");
    platform->change_script([&](auto& s) {
        s.folder_checks[data / "Videos"] = FolderCheck::unavailable("its drive isn't connected");
    });
    // Once the default is also unavailable, both a rejected folder and no setting end at
    // {data}/Clips.
    EXPECT_EQ(library::resolve_clips_dir(*platform, std::string("/mnt/x")), data / "Clips");
    EXPECT_EQ(library::resolve_clips_dir(*platform, std::nullopt), data / "Clips");
    // The Daemon is built after the script change, so it resolves its clips folder with the same
    // rules at construction.
    auto shared = make_daemon(platform);
    EXPECT_EQ(shared->clips_dir(), data / "Clips");
}

TEST(DaemonSubscribe, EverySubscriberGetsItsOwnCopy) {
    TempDir data;
    auto shared = make_daemon(fake_platform(data));
    auto first = shared->subscribe();
    auto second = shared->subscribe();
    // One announce must reach both subscribers. If the first receive took the event away from the
    // second, the second ASSERT would fail.
    shared->announce(event::Warning{WarningKind::buffer_reset});
    for (auto* receiver : {&first, &second}) {
        auto received = receiver->try_receive();
        ASSERT_TRUE(received);
        EXPECT_EQ(std::get<event::Warning>(*received).kind, WarningKind::buffer_reset);
    }
}

// Setting an error writes one ERROR line. Clearing it with nullopt changes the value but writes
// nothing.
TEST(DaemonLastError, LoggedWhenSetClearedSilently) {
    TempDir data;
    auto shared = make_daemon(fake_platform(data));
    CapturedLog& log = CapturedLog::fresh();
    shared->set_last_error("could not start video capture (x): y");
    EXPECT_EQ(shared->last_error(), "could not start video capture (x): y");
    shared->set_last_error(std::nullopt);
    EXPECT_EQ(shared->last_error(), std::nullopt);
    EXPECT_EQ(service_lines(log), std::vector<std::string>{
                                      "davive::daemon ERROR could not start video capture (x): y"});
}

TEST(DaemonGameTable, RebuiltFromTheCurrentSettings) {
    TempDir data;
    auto shared = make_daemon(fake_platform(data));
    EXPECT_EQ(shared->games().lookup("cs2.exe"), "Counter-Strike 2");
    // Changing the settings in force does not touch the game table: lookups still use the table
    // built at make_daemon until rebuild_table runs.
    shared->settings_in_force().with(
        [&](auto& settings) { settings.games.disabled = {"CS2.EXE"}; });
    shared->settings_in_force().with([&](auto& settings) {
        settings.games.custom = {{"Mine", "mine.exe"}};
    });
    EXPECT_EQ(shared->games().lookup("cs2.exe"), "Counter-Strike 2");
    shared->games().rebuild_table();
    EXPECT_EQ(shared->games().lookup("cs2.exe"), std::nullopt);
    // A custom entry becomes known only after the rebuild, next to the carried list.
    EXPECT_EQ(shared->games().lookup("mine.exe"), "Mine");
    EXPECT_EQ(shared->games().table_facts().games_known, 269U);
}

}  // namespace
}  // namespace nurvo::service
