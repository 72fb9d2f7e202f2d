/*
 * Checks what detection passes log, return and remember as the scripted list of top-level windows
 * changes between passes. Pass bundles a fake platform, a manual clock starting at 50,000,000 µs
 * and a daemon built on both. Each run rewrites the script's window snapshot and then calls
 * detect_and_remember on the daemon's detection rooms, so the tests vary only the order of
 * snapshots and clock moves. The loop test instead lets detection_loop run on a thread of its own
 * and steps the manual clock one pass_slice at a time, counting passes by the platform's
 * top_windows calls.
 */
#include <gtest/gtest.h>

#include "service/flows/detection_pass.h"
#include "service/tests/daemon_test_support.h"

namespace nurvo::service::flows {
namespace {

using desktop::TopWindow;
using desktop::WindowSnapshot;
using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::fake_platform;
using testing::make_daemon;
using testing::service_lines;

// Two distinct handles, so the snapshot can point its foreground at the game's window while an
// unrelated window is listed too.
constexpr media::WindowHandle game_window{0x2A};
constexpr media::WindowHandle other_window{0x2B};

// The game's executable goes in the first window, titled "Some Title", followed by an explorer
// window; foreground false leaves no foreground handle at all, and fullscreen marks only the
// game's window.
WindowSnapshot showing(std::string exe, bool foreground = true, bool fullscreen = false) {
    return WindowSnapshot{
        foreground ? std::optional(game_window) : std::nullopt,
        {TopWindow{std::move(exe), "Some Title", std::nullopt, game_window, fullscreen, false},
         TopWindow{"C:\\Windows\\explorer.exe", "", std::nullopt, other_window, false, false}},
        false};
}

// No foreground and no windows, so a pass over it finds no game and closes whatever was detected.
const WindowSnapshot nothing{};

struct Pass {
    std::shared_ptr<media::testing::FakePlatform> platform;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<Daemon> daemon;

    // Because the clock starts at 50,000,000 µs, two 2 s advances give the 54,000,000 and
    // 56,000,000 the tests expect; stop_after_seconds becomes the games grace that the Grace test
    // varies.
    explicit Pass(const TempDir& data, std::uint32_t stop_after_seconds = 10)
        : platform(fake_platform(data)), clock(std::make_shared<ManualClock>(50'000'000)) {
        config::Config settings;
        settings.games.stop_after_seconds = stop_after_seconds;
        daemon = make_daemon(platform, settings, {}, Environment{clock, start_named_thread});
    }

    capture::buffer::PassFacts run(const WindowSnapshot& snapshot) {
        platform->change_script([&](auto& script) { script.top_windows = snapshot; });
        return detect_and_remember(daemon->detection_rooms());
    }
};

// Each case gets its own data directory, daemon and log, so no detection carries into the next
// case; CS2.exe and cs2.exe both name Counter-Strike 2, and the unknown fullscreen executable is
// named by its window title.
TEST(DetectionPass, DetectedLinesNameTheReason) {
    struct Case {
        WindowSnapshot snapshot;
        std::string line;
    };
    const Case cases[] = {
        {showing("C:\\Games\\CS2.exe"),
         "davive::buffer INFO game detected: Counter-Strike 2 (KnownForeground)"},
        {showing("C:\\Games\\cs2.exe", false),
         "davive::buffer INFO game detected: Counter-Strike 2 (KnownWindow)"},
        {showing("C:\\Games\\unknown.exe", true, true),
         "davive::buffer INFO game detected: Some Title (Fullscreen)"},
    };
    for (const Case& c : cases) {
        TempDir data;
        Pass pass(data);
        // Taken fresh before the first pass, so only this case's lines are compared.
        CapturedLog& log = CapturedLog::fresh();
        const auto facts = pass.run(c.snapshot);
        EXPECT_EQ(service_lines(log), std::vector<std::string>{c.line});
        EXPECT_TRUE(facts.game);
        EXPECT_TRUE(facts.in_grace);
        // The same game again: no new line.
        pass.run(c.snapshot);
        EXPECT_EQ(service_lines(log).size(), 1U);
    }
}

// Passes at 50 s (cs2), 52 s (dota2), 54 s (dota2 without the foreground), then two empty passes
// at 56 s; only the second of these empty passes is a repeat, and it adds no line.
TEST(DetectionPass, AReplacedGameLogsOnlyTheNewOneAndAClosedGameItsName) {
    TempDir data;
    Pass pass(data);
    CapturedLog& log = CapturedLog::fresh();
    pass.run(showing("cs2.exe"));
    pass.clock->advance(std::chrono::seconds(2));
    pass.run(showing("dota2.exe"));
    pass.clock->advance(std::chrono::seconds(2));
    pass.run(showing("dota2.exe", false));  // another reason, same game: no line
    pass.clock->advance(std::chrono::seconds(2));
    pass.run(nothing);
    pass.run(nothing);
    EXPECT_EQ(service_lines(log),
              (std::vector<std::string>{
                  "davive::buffer INFO game detected: Counter-Strike 2 (KnownForeground)",
                  "davive::buffer INFO game detected: Dota 2 (KnownForeground)",
                  "davive::buffer INFO game closed: Dota 2"}));
    const games::Detection detection = pass.daemon->games().detection();
    EXPECT_FALSE(detection.current);
    // The time kept is the last pass that still saw Dota 2 (54 s), not the pass that first found
    // it (52 s).
    EXPECT_EQ(detection.last_game, (std::pair<std::string, std::uint64_t>{"Dota 2", 54'000'000}));
    // Closing is stamped with the first empty pass, 56 s.
    EXPECT_EQ(detection.closed_at_us, 56'000'000U);
}

// With a 10 s grace, 9 s after closing is still in grace and 10 s is not, so the window is
// half-open; a 0 s grace is never in grace, and a clock set back before the close counts as in
// grace only when the grace is nonzero.
TEST(DetectionPass, Grace) {
    struct Case {
        std::uint32_t stop_after_seconds;
        std::int64_t seconds_after_close;  // negative: the clock went backwards
        bool in_grace;
    };
    const Case cases[] = {
        {10, 0, true}, {10, 9, true},  {10, 10, false}, {10, 300, false},
        {0, 0, false}, {10, -5, true}, {0, -5, false},
    };
    for (const Case& c : cases) {
        TempDir data;
        Pass pass(data, c.stop_after_seconds);
        pass.run(showing("cs2.exe"));
        pass.clock->advance(std::chrono::seconds(2));
        const auto closing = pass.run(nothing);
        // The closing pass itself is in grace exactly when the grace is nonzero.
        EXPECT_EQ(closing.in_grace, c.stop_after_seconds > 0);
        // For -5 the product converts to a huge unsigned value and the sum wraps modulo 2^64,
        // giving now_us minus 5,000,000.
        pass.clock->set(closing.now_us +
                        static_cast<std::uint64_t>(c.seconds_after_close * 1'000'000));
        const auto later = pass.run(nothing);
        EXPECT_EQ(later.in_grace, c.in_grace)
            << c.stop_after_seconds << " s, " << c.seconds_after_close << " s after";
    }
    // Nothing ever detected: never in grace.
    TempDir data;
    Pass pass(data);
    EXPECT_FALSE(pass.run(nothing).in_grace);
}

// The first pass runs before the loop's first sleep; the following ten sleeps of one pass_slice
// each pass without a pass, and the second pass comes only once the tenth has ended.
TEST(GamesLoop, FirstPassAtOnceThenEveryTwoSeconds) {
    TempDir data;
    Pass pass(data);
    pass.platform->change_script([&](auto& script) { script.top_windows = showing("cs2.exe"); });
    std::thread loop([daemon = pass.daemon] {
        detection_loop(daemon->detection_rooms(), [&] { return daemon->stopping(); });
    });
    auto passes = [&] { return pass.platform->calls_of("top_windows").size(); };
    // Spins until the loop has begun this many sleeps, so each check runs only after the loop has
    // finished its work before that sleep and is blocked on the manual clock.
    auto wait_for_sleeps = [&](std::uint64_t count) {
        while (pass.clock->sleeps_begun() < count) {
            std::this_thread::yield();
        }
    };
    wait_for_sleeps(1);
    EXPECT_EQ(passes(), 1U);
    for (std::uint64_t slice = 1; slice < 10; ++slice) {
        pass.clock->advance(pass_slice);
        wait_for_sleeps(slice + 1);
    }
    EXPECT_EQ(passes(), 1U);
    pass.clock->advance(pass_slice);  // the tenth slice ends: the second pass
    wait_for_sleeps(11);
    EXPECT_EQ(passes(), 2U);
    // Stop is asked before the slice ends, so the woken loop sees stopping() and leaves without a
    // third pass.
    pass.daemon->request_stop();
    pass.clock->advance(pass_slice);
    loop.join();
    EXPECT_EQ(passes(), 2U);
}

}  // namespace
}  // namespace nurvo::service::flows
