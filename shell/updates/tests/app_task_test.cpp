// The updates inside the program: the host reads the service, the window and the pool of the
// application it is given; the background task runs on its named thread and ends at once when
// told to stop, also in the middle of its 30-s sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/os/thread_name.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "service/rooms.h"
#include "service/tests/daemon_test_support.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/testing/queue_loop.h"
#include "shell/updates/app/app_host.h"
#include "shell/updates/app/background_task.h"
#include "shell/updates/tests/fakes.h"

namespace nurvo::updates {
namespace {

// Test program with a temporary data folder and an app driven by a queue loop. add_daemon builds a
// daemon with the given automatic setting and registers its Rooms with the app, which is where the
// host reads the service from.
struct Program {
    nurvo::testing::TempDir data;
    std::shared_ptr<app::App> app = app::App::create(std::make_unique<app::testing::QueueLoop>());

    std::shared_ptr<service::Daemon> add_daemon(bool automatic) {
        config::Config settings;
        settings.updates.automatic = automatic;
        auto daemon =
            service::testing::make_daemon(service::testing::fake_platform(data), settings);
        app->manage(std::make_shared<service::Rooms>(service::rooms_of(daemon)));
        return daemon;
    }
};

TEST(AppUpdateHost, ReadsTheServiceAndAddsItsOwnStop) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        Program program;
        bool told = false;
        // The host is created before any daemon exists. Its third argument is an extra stop
        // predicate that is consulted together with the service's own stop request.
        AppUpdateHost host(program.app, program.data.path(), [&told] { return told; });
        // Before the service runs: the settings' default, no state, no exports, no stop.
        EXPECT_TRUE(host.automatic());
        EXPECT_EQ(host.state_word(), "");
        EXPECT_FALSE(host.stopping());
        const auto daemon = program.add_daemon(automatic);
        EXPECT_EQ(host.automatic(), automatic);
        // Once the daemon is registered, the host reports the recorder's own state word.
        EXPECT_EQ(host.state_word(), std::string(daemon->recorder().state_word()));
        {
            // Two live Counted guards make the running count 2. Both end at the closing brace.
            const service::exporter::Exports::Counted first(daemon->exports());
            const service::exporter::Exports::Counted second(daemon->exports());
            EXPECT_EQ(host.exports_running(), 2U);
        }
        EXPECT_FALSE(host.stopping());
        // The extra predicate alone turns stopping on, and clearing it turns it off again.
        told = true;
        EXPECT_TRUE(host.stopping());
        told = false;
        // A stop requested on the service also counts, even with the predicate false.
        daemon->request_stop();
        EXPECT_TRUE(host.stopping());
        // No window host in this program: no window shown, and events reach nobody.
        EXPECT_FALSE(host.window_shown());
        host.emit("{}");
        EXPECT_EQ(host.data_dir(), program.data.path());
    }
}

// run_blocking uses the caller's thread while the app manages no pool. Once a pool is managed, it
// uses a pool thread, passes the body's error through, and after shutdown refuses with the pool's
// own text.
TEST(AppUpdateHost, BlockingBodiesRunOnThePoolAndAClosedPoolAnswersItsReason) {
    Program program;
    AppUpdateHost host(program.app, program.data.path());
    std::string ran_on;
    ASSERT_TRUE(host.run_blocking([&]() -> Result<void> {
        ran_on = "this thread";
        return {};
    }));
    EXPECT_EQ(ran_on, "this thread");  // no pool: the caller's thread

    const auto pool = std::make_shared<runtime::BlockingPool>();
    program.app->manage(pool);
    const auto failed = host.run_blocking([&]() -> Result<void> {
        ran_on = os::current_thread_name().value_or("");
        return fail("install failed");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "install failed");
    // Pool threads are named with the "nurvo-pool-" prefix; the name is read inside the body.
    EXPECT_TRUE(ran_on.starts_with("nurvo-pool-")) << ran_on;

    // After shutdown the body is not run, and the refusal reason is runtime::shutting_down_text.
    pool->shutdown();
    const auto refused = host.run_blocking([]() -> Result<void> { return {}; });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, runtime::shutting_down_text);
}

TEST(BackgroundTask, WithoutAKeyTheLoopLogsOnceAndEnds) {
    auto& log = nurvo::testing::CapturedLog::fresh();
    Program program;
    program.add_daemon(true);
    // A default UpdatesConfig is used here as a build without a key, so the task's loop is
    // expected to log and return on its own.
    auto updates = std::make_shared<Updates>(UpdatesConfig{});
    auto task = BackgroundTask::start(program.app, updates, program.data.path());
    ASSERT_TRUE(task) << task.error().message;
    (*task)->stop(std::chrono::seconds(10));
    int lines = 0;
    for (const auto& record : log.records()) {
        lines +=
            record.message == "updates: this build has no update key; automatic updates are off";
    }
    // Exactly one line: the notice is not repeated, for example on stop.
    EXPECT_EQ(lines, 1);
}

TEST(BackgroundTask, RunsOnItsNamedThreadAndStopsInTheMiddleOfItsSleep) {
    Program program;
    const auto daemon = program.add_daemon(true);
    auto updater = std::make_shared<testing::FakeUpdater>();
    auto updates = std::make_shared<Updates>(
        UpdatesConfig{[] {}, updater, "https://updates.test", true, "production"});
    std::string name;
    // Wraps the real thread starter only to record the thread name it is given.
    auto starter = [&name](std::string thread, service::ThreadBody body) {
        name = thread;
        return service::start_named_thread(std::move(thread), std::move(body));
    };
    auto task = BackgroundTask::start(program.app, updates, program.data.path(), starter);
    ASSERT_TRUE(task) << task.error().message;
    EXPECT_EQ(name, "nurvo-updates");
    // Gives the thread time to reach its first sleep. The first check comes 90 s in, so none has
    // happened yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the first sleep
    const auto before = std::chrono::steady_clock::now();
    (*task)->stop(std::chrono::seconds(20));
    // Woken by the signal, far before the 30-s poll would have ended.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(updater->checks, 0);
}

TEST(StopSignal, ASleepEndsWhenTheStopFlagRises) {
    StopSignal signal;
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    const auto before = std::chrono::steady_clock::now();
    // The raiser only sets the flag and never touches `signal`, so wait must notice the flag
    // through the predicate by itself.
    signal.wait(std::chrono::seconds(30), [&] { return stop.load(); });
    raiser.join();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

}  // namespace
}  // namespace nurvo::updates
