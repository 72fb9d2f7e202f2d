// The presence loop over a scripted recording service, and the thread's start.
#include <atomic>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/support/white_space.h"
#include "core/testing/captured_log.h"
#include "shell/discord/build_values.h"
#include "shell/discord/presence_loop.h"
#include "shell/discord/start.h"
#include "shell/discord/tests/memory_peer.h"

namespace nurvo::discord {
namespace {

using nurvo::testing::CapturedLog;
using testing::FakeClock;
using testing::MemoryOpener;

// A recording service whose values the test sets; each step of the loop may change them.
class ScriptedSource final : public PresenceSource {
  public:
    // The flags start in the state where the loop keeps going; a test or its each_step hook turns
    // one off to stop the loop or clear the presence.
    bool stop = false;
    bool enabled = true;
    bool capturing = true;
    std::optional<SeenGame> game;
    // icon_for searches this in order, so with duplicate names the earlier entry wins.
    std::vector<std::pair<std::string, std::string>> icons;  // the games table
    // Returned for every window asked about; 0 is what presence_target takes as an unknown
    // process, as the second test shows.
    std::uint32_t pid_of_window = 0;
    std::function<void(ScriptedSource&)> each_step;  // called when the loop checks the stop flag
    // Records each window handle passed to window_process, so a test can check which window was
    // looked up and how often.
    std::vector<std::int64_t> windows_asked;

    // Runs the hook before reading stop, so a hook can set stop on the very step that should end
    // the loop; the loop tests also use this call as their step counter and time check.
    bool stop_requested() override {
        if (each_step) {
            each_step(*this);
        }
        return stop;
    }
    bool presence_enabled() override { return enabled; }
    bool capture_running() override { return capturing; }
    std::optional<SeenGame> detected_game() override { return game; }
    // Exact, case-sensitive match on the game name; nullopt when no entry matches.
    std::optional<std::string> icon_for(std::string_view name) override {
        for (const auto& [game_name, icon] : icons) {
            if (game_name == name) {
                return icon;
            }
        }
        return std::nullopt;
    }
    std::uint32_t window_process(std::int64_t window) override {
        windows_asked.push_back(window);
        return pid_of_window;
    }
};

// A target exists only when presence is enabled, capture is running and a game is detected; each
// check below turns off exactly one of the three.
TEST(PresenceTarget, NeedsPresenceOnACaptureAndAGame) {
    ScriptedSource source;
    source.game = SeenGame{"Celeste", std::nullopt};
    EXPECT_TRUE(presence_target(source).has_value());
    source.enabled = false;
    EXPECT_FALSE(presence_target(source).has_value());
    source.enabled = true;
    source.capturing = false;
    EXPECT_FALSE(presence_target(source).has_value());
    source.capturing = true;
    source.game.reset();  // capturing the screen without a detected game
    EXPECT_FALSE(presence_target(source).has_value());
}

// The lower-case entry is skipped and the first of two exact duplicates is used, giving "first";
// the window 0x1234 is asked about exactly once.
TEST(PresenceTarget, IconOfTheFirstExactlyNamedEntryAndTheWindowsProcess) {
    ScriptedSource source;
    source.icons = {{"celeste", "lower"}, {"Celeste", "first"}, {"Celeste", "second"}};
    source.game = SeenGame{"Celeste", 0x1234};
    source.pid_of_window = 777;
    auto target = presence_target(source);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->icon_key, "first");
    EXPECT_TRUE(target->process_id_known);
    EXPECT_EQ(target->process_id, 777u);
    EXPECT_EQ(source.windows_asked, std::vector<std::int64_t>{0x1234});

    source.pid_of_window = 0;  // the window's process cannot be told
    EXPECT_FALSE(presence_target(source)->process_id_known);
    // A game with no window and no table entry gets neither an icon nor a known process.
    source.game = SeenGame{"Hades", std::nullopt};
    target = presence_target(source);
    EXPECT_FALSE(target->icon_key.has_value());
    EXPECT_FALSE(target->process_id_known);
}

// Members are built in declaration order: the log is reset first, timing reads clock, setup holds
// pointers to opener and timing, and started copies the clock's start, so reordering them would
// read members not yet built.
struct LoopHarness {
    explicit LoopHarness(MemoryOpener::Behaviour behaviour = testing::discord_on_pipe_zero())
        : opener(std::move(behaviour)) {}

    CapturedLog& log = CapturedLog::fresh();
    FakeClock clock;
    Timing timing = clock.timing();
    MemoryOpener opener;
    PresenceSetup setup{"123", "https://example.test/download", &opener, &timing};
    ScriptedSource source;
    MonotonicTime started = clock.now;

    Duration elapsed() const { return clock.now - started; }
};

// Presence is switched off at the first step at or after 20 s of simulated time, the connection
// must then close within one 5 s step, and the loop stops at 60 s.
TEST(PresenceLoop, TurningPresenceOffClearsWithinOneStep) {
    LoopHarness h;
    h.source.game = SeenGame{"Celeste", std::nullopt};
    std::optional<Duration> switched_off_at;
    std::optional<Duration> closed_at;
    h.source.each_step = [&](ScriptedSource& source) {
        if (!switched_off_at && h.elapsed() >= 20s) {
            source.enabled = false;
            switched_off_at = h.elapsed();
        }
        if (!closed_at && !h.opener.peers.empty() && h.opener.peers[0]->closed_by_client) {
            closed_at = h.elapsed();
        }
        source.stop = h.elapsed() >= 60s;
    };
    presence_loop(h.source, h.setup, 1000);
    ASSERT_TRUE(closed_at.has_value());
    // The gap runs from the step that switched presence off to the first step that saw the peer
    // closed.
    EXPECT_LE(*closed_at - *switched_off_at, 5s);
    ASSERT_EQ(h.opener.peers.size(), 1u);
    // Nothing was written after the handshake and the one command.
    EXPECT_EQ(h.opener.peers[0]->frames().size(), 2u);
}

// The loop must return within 5 s of the step that raised the flag, closing its connection without
// sending anything more.
TEST(PresenceLoop, StopFlagEndsTheLoopWithinOneStepAndClosesTheConnection) {
    LoopHarness h;
    h.source.game = SeenGame{"Celeste", std::nullopt};
    std::optional<Duration> raised_at;
    h.source.each_step = [&](ScriptedSource& source) {
        if (!raised_at && h.elapsed() >= 12s) {
            source.stop = true;
            raised_at = h.elapsed();
        }
    };
    presence_loop(h.source, h.setup, 1000);
    ASSERT_TRUE(raised_at.has_value());
    EXPECT_LE(h.elapsed() - *raised_at, 5s);
    ASSERT_EQ(h.opener.peers.size(), 1u);
    EXPECT_TRUE(h.opener.peers[0]->closed_by_client);
    EXPECT_EQ(h.opener.peers[0]->frames().size(), 2u);  // no clearing is sent
}

// With no pipe to open every attempt fails; over 3600 s one attempt per 30 s gives 120 attempts,
// each asking for all ten pipe indices.
TEST(PresenceLoop, StepsEveryFiveSeconds) {
    LoopHarness h(testing::no_discord());
    h.source.game = SeenGame{"Celeste", std::nullopt};
    std::size_t steps = 0;
    h.source.each_step = [&](ScriptedSource& source) {
        ++steps;
        source.stop = h.elapsed() >= 3600s;
    };
    presence_loop(h.source, h.setup, 1000);
    EXPECT_EQ(steps, 721u);  // 720 steps of 5 s, then the one that sees the flag
    EXPECT_EQ(h.opener.tried.size(), 120u * 10u);
}

// An empty id and one made only of ASCII and ideographic white space both count as absent; each
// call logs one info record, two in all, and the first is checked word for word.
TEST(PresenceStart, WithoutApplicationIdNothingStarts) {
    CapturedLog& log = CapturedLog::fresh();
    auto source = std::make_shared<ScriptedSource>();
    for (std::string_view id : {"", " \t\u3000"}) {
        EXPECT_FALSE(start_presence(id, "https://example.test/download", source).has_value());
    }
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, log::Level::info);
    EXPECT_EQ(records[0].target, "Nurvo::discord");
    EXPECT_EQ(records[0].message, "discord: no application id in this build; Rich Presence off");
}

// stop is already raised, so the thread's loop ends at its first check and join returns instead of
// waiting forever.
TEST(PresenceStart, WithApplicationIdTheThreadRunsUntilTheStopFlag) {
    CapturedLog::fresh();
    auto source = std::make_shared<ScriptedSource>();
    source->stop = true;
    auto thread = start_presence("123", "https://example.test/download", source);
    ASSERT_TRUE(thread.has_value());
    thread->join();
}

// The id carries no surrounding white space, and the download page is an https address ending in
// /download.
TEST(BuildValues, IdIsTrimmedAndTheDownloadPageIsOnTheSite) {
    EXPECT_EQ(application_id(), unicode::trim(application_id()));
    EXPECT_TRUE(download_page().ends_with("/download"));
    EXPECT_TRUE(download_page().starts_with("https://"));
}

}  // namespace
}  // namespace nurvo::discord
