// The application over a plain loop: posting from other threads, exit requests and their run
// events, managed states, and a fatal set-up error.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/testing/queue_loop.h"

namespace nurvo::app {
namespace {

// loop points at the loop handed to App::create, so tests can call signal() on the loop the app
// owns.
struct Fixture {
    testing::QueueLoop* loop = nullptr;
    std::shared_ptr<App> app;
    std::vector<std::string> events;  // loop thread only

    Fixture() {
        auto owned = std::make_unique<testing::QueueLoop>();
        loop = owned.get();
        app = App::create(std::move(owned));
    }

    // Records every run event; prevents exit requests without a code.
    App::RunEventHandler recorder() {
        // Events are pushed in the order they arrive. An ExitRequested with a code is recorded as,
        // for example, "requested 7" and is not prevented, so the run goes on to its Exit event.
        return [this](App&, RunEvent& event) {
            if (auto* requested = std::get_if<ExitRequested>(&event)) {
                events.push_back(requested->code()
                                     ? "requested " + std::to_string(*requested->code())
                                     : "requested");
                if (!requested->code()) {
                    requested->prevent();
                }
            } else {
                // Every event that is not ExitRequested is read as Exit; std::get would throw on
                // any other alternative.
                events.push_back("exit " + std::to_string(std::get<Exit>(event).code));
            }
        };
    }
};

TEST(App, ClosuresPostedFromOtherThreadsRunOnTheLoopInOrderAndTheExitCodeComesBack) {
    Fixture f;
    std::vector<int> order;
    std::atomic<bool> all_on_loop{true};
    std::thread poster;
    // The poster thread posts 100 closures and then calls exit(7); all of them must run before the
    // loop ends, because order must hold exactly 0 to 99.
    const int code = f.app->run(
        [&](App& app) -> Result<void> {
            poster = std::thread([&] {
                for (int i = 0; i < 100; ++i) {
                    EXPECT_TRUE(app.post([&, i] {
                        order.push_back(i);
                        if (!app.on_loop_thread()) {
                            all_on_loop = false;
                        }
                    }));
                }
                app.exit(7);
            });
            return {};
        },
        f.recorder());
    // The thread is joined before order and all_on_loop, which it captured by reference, are read.
    poster.join();
    EXPECT_EQ(code, 7);
    ASSERT_EQ(order.size(), 100U);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(all_on_loop);
    // exit(7) is first offered as a request carrying 7, which the recorder does not prevent, and
    // the run then ends with Exit 7.
    EXPECT_EQ(f.events, (std::vector<std::string>{"requested 7", "exit 7"}));
}

TEST(App, PostAndWaitReturnsAfterTheClosureRanAndRunsAtOnceOnTheLoopThread) {
    Fixture f;
    int value = 0;
    bool inline_ran = false;
    std::thread waiter;
    f.app->run(
        [&](App& app) -> Result<void> {
            // On the loop thread the closure runs at once, as the next check of inline_ran
            // requires; a queued closure would wait on the very thread that must drain it.
            EXPECT_TRUE(app.post_and_wait([&] { inline_ran = true; }));
            EXPECT_TRUE(inline_ran);
            waiter = std::thread([&] {
                EXPECT_TRUE(app.post_and_wait([&] { value = 42; }));
                EXPECT_EQ(value, 42);
                app.exit(0);
            });
            return {};
        },
        f.recorder());
    waiter.join();
    EXPECT_EQ(value, 42);
}

TEST(App, AnExitRequestWithoutACodeCanBePreventedAndTheLoopGoesOn) {
    Fixture f;
    const int code = f.app->run(
        [&](App& app) -> Result<void> {
            // The recorder prevents this codeless request, so the loop keeps running and the
            // posted exit(3) later yields "requested 3" and then "exit 3".
            app.request_exit(std::nullopt);
            app.post([&app] { app.exit(3); });
            return {};
        },
        f.recorder());
    EXPECT_EQ(code, 3);
    EXPECT_EQ(f.events, (std::vector<std::string>{"requested", "requested 3", "exit 3"}));
}

TEST(App, TheProcessSignalAsksForExitWithCodeZero) {
    Fixture f;
    const int code = f.app->run(
        [&](App&) -> Result<void> {
            // signal() is raised during set-up; the loop's exit_signal turns it into an exit
            // request with code 0.
            f.loop->signal();
            return {};
        },
        f.recorder());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.events, (std::vector<std::string>{"requested 0", "exit 0"}));
}

TEST(App, AfterTheEndNothingPostedRunsAndAWaiterIsNotLeftHanging) {
    Fixture f;
    std::atomic<bool> late_ran{false};
    std::atomic<bool> waiter_result{true};
    std::thread waiter;
    f.app->run(
        [&](App& app) -> Result<void> {
            // The exit is handled before the waiter's closure is drained: it is dropped unrun.
            app.exit(0);
            waiter =
                std::thread([&] { waiter_result = app.post_and_wait([&] { late_ran = true; }); });
            return {};
        },
        [&](App&, RunEvent& event) {
            if (std::holds_alternative<ExitRequested>(event)) {
                // Let the waiter's closure reach the queue before the loop ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    waiter.join();
    // Both are false: the closure was dropped unrun and post_and_wait reported this, so the waiter
    // thread returned instead of blocking.
    EXPECT_FALSE(late_ran);
    EXPECT_FALSE(waiter_result);
    // Once run has ended, both posting calls return false at once.
    EXPECT_FALSE(f.app->post([] {}));
    EXPECT_FALSE(f.app->post_and_wait([] {}));
}

TEST(App, AStateOfOneTypeIsManagedOnceAndALaterOneIsDropped) {
    Fixture f;
    struct Core {
        int id = 0;
    };
    EXPECT_EQ(f.app->state<Core>(), nullptr);
    // manage accepts only the first state of a type; the second Core is refused, and state<Core>
    // still yields id 1.
    EXPECT_TRUE(f.app->manage(std::make_shared<Core>(Core{1})));
    EXPECT_FALSE(f.app->manage(std::make_shared<Core>(Core{2})));
    ASSERT_NE(f.app->state<Core>(), nullptr);
    EXPECT_EQ(f.app->state<Core>()->id, 1);
}

TEST(AppDeathTest, ASetUpErrorIsWrittenToStandardErrorAndAborts) {
    // The threadsafe style re-runs the test binary for the death test, so the fixture's loop and
    // threads start in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is matched against standard error: the fixed prefix followed by the
    // set-up's failure message.
    EXPECT_DEATH(
        {
            Fixture f;
            f.app->run([](App&) -> Result<void> { return fail("the tray has no icon"); },
                       f.recorder());
        },
        "Failed to setup app: the tray has no icon");
}

}  // namespace
}  // namespace nurvo::app
