// The memory-target decision over sequences of window events: which level is requested, and
// how often the service's status is asked.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "shell/window/memory_target.h"

namespace nurvo::window {
namespace {

struct Scene {
    bool minimized = false;
    bool focused = true;
    std::optional<bool> game = std::nullopt;  // none: no service
    bool minimized_fails = false;
    bool focused_fails = false;
};

struct Tracker {
    std::atomic<bool> last{false};
    std::vector<bool> requests;
    int status_queries = 0;

    void on(WindowEventKind event, const Scene& scene) {
        MemoryQueries queries;
        queries.is_minimized = [&]() -> Result<bool> {
            if (scene.minimized_fails) {
                return fail("no answer");
            }
            return scene.minimized;
        };
        queries.is_focused = [&]() -> Result<bool> {
            if (scene.focused_fails) {
                return fail("no answer");
            }
            return scene.focused;
        };
        queries.game_detected = [&] {
            ++status_queries;
            return scene.game;
        };
        track_memory_target(event, queries, last, [&](bool low) { requests.push_back(low); });
    }
};

TEST(MemoryTarget, MinimizingAsksLowAndRestoringNormal) {
    Tracker t;
    t.on(WindowEventKind::resized, Scene{.minimized = true, .focused = false, .game = false});
    t.on(WindowEventKind::resized, Scene{.minimized = false, .focused = true, .game = false});
    EXPECT_EQ(t.requests, (std::vector<bool>{true, false}));
    EXPECT_EQ(t.status_queries, 1);  // only while unfocused
}

TEST(MemoryTarget, AGameInTheForegroundAsksLowAndComingBackNormal) {
    Tracker t;
    t.on(WindowEventKind::focused, Scene{.focused = false, .game = true});
    t.on(WindowEventKind::focused, Scene{.focused = false, .game = true});  // same: nothing sent
    t.on(WindowEventKind::focused, Scene{.focused = true, .game = true});
    EXPECT_EQ(t.requests, (std::vector<bool>{true, false}));
    EXPECT_EQ(t.status_queries, 2);
}

TEST(MemoryTarget, LosingTheFocusWithoutAGameOrServiceChangesNothing) {
    Tracker t;
    t.on(WindowEventKind::focused, Scene{.focused = false, .game = false});
    t.on(WindowEventKind::focused, Scene{.focused = false, .game = std::nullopt});
    EXPECT_TRUE(t.requests.empty());
    EXPECT_EQ(t.status_queries, 2);
}

TEST(MemoryTarget, FailedQueriesCountAsNotMinimizedAndLeaveTheFocusOut) {
    Tracker t;
    t.on(WindowEventKind::resized,
         Scene{.game = true, .minimized_fails = true, .focused_fails = true});
    EXPECT_TRUE(t.requests.empty());
    EXPECT_EQ(t.status_queries, 0);
}

TEST(MemoryTarget, OtherEventsAreIgnored) {
    Tracker t;
    t.on(WindowEventKind::destroyed, Scene{.minimized = true});
    t.on(WindowEventKind::other, Scene{.minimized = true});
    EXPECT_TRUE(t.requests.empty());
    EXPECT_EQ(t.status_queries, 0);
}

TEST(MemoryTarget, TheLevelBelongsToTheProcessNotTheWindow) {
    // A window built after one was left low: the web view starts normal while the level says
    // low, so only a turn to normal is sent.
    Tracker t;
    t.last = true;
    t.on(WindowEventKind::resized, Scene{.minimized = true});
    t.on(WindowEventKind::resized, Scene{.minimized = false});
    EXPECT_EQ(t.requests, (std::vector<bool>{false}));
    EXPECT_FALSE(process_memory_level().load());
}

}  // namespace
}  // namespace nurvo::window
