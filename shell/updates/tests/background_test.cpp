// The background task on a virtual clock: when it checks, how it backs off, when it installs.
#include "shell/updates/logic.h"

#include <gtest/gtest.h>

#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/updates/tests/fakes.h"

namespace nurvo::updates {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::FakeUpdater;
using testing::release_of;
using testing::VirtualClock;

// Each Rig gets its own updater, Updates, host and clock. The before-exit callback counts its
// calls in before_exits.
struct Rig {
    explicit Rig(bool has_key = true) {
        updater = std::make_shared<FakeUpdater>();
        updates = std::make_unique<Updates>(UpdatesConfig{
            [this] { ++before_exits; }, updater, "https://updates.test", has_key, "production"});
        // A data folder under the temporary directory, so the host reports a data_dir.
        host.folder = dir.path() / "data";
    }
    // Runs the loop until `limit` of virtual time has passed.
    void run_for(std::chrono::seconds limit) {
        // After each virtual sleep the test's script runs first; the stop is raised only after
        // that. The loop therefore ends at the first sleep that reaches `limit`.
        clock.after_sleep = [this, limit](std::chrono::seconds elapsed) {
            if (script) {
                script(elapsed);
            }
            if (elapsed >= limit) {
                host.stop = true;
            }
        };
        // Runs synchronously on the test thread, because VirtualClock sleeps return at once.
        background_loop(host, *updates, clock);
    }

    nurvo::testing::TempDir dir;
    std::shared_ptr<FakeUpdater> updater;
    std::unique_ptr<Updates> updates;
    FakeHost host;
    VirtualClock clock;
    std::function<void(std::chrono::seconds)> script;
    int before_exits = 0;
};

TEST(UpdateBackground, WithoutKeyItLogsOnceAndEnds) {
    auto& log = nurvo::testing::CapturedLog::fresh();
    Rig rig(false);
    background_loop(rig.host, *rig.updates, rig.clock);
    // No sleep happened at all: the loop returned before its first wait.
    EXPECT_EQ(rig.clock.elapsed, 0s);
    EXPECT_TRUE(rig.host.events().empty());
    int lines = 0;
    for (const auto& record : log.records()) {
        lines +=
            record.message == "updates: this build has no update key; automatic updates are off";
    }
    EXPECT_EQ(lines, 1);
}

// First check at 90 s. Failures 1 to 5 wait 1200, 2400, 4800, 9600 and 19200 s. Failures 6 and 7
// are capped at 21600 s, and the success after them also waits 21600 s, giving 8 waits.
TEST(UpdateBackground, FailedChecksBackOffAndASuccessReturnsToTheLongWait) {
    Rig rig;
    std::vector<long> times;
    int failures_left = 7;
    rig.updater->on_check = [&](const std::string&) -> UpdaterResult<std::optional<Release>> {
        times.push_back(static_cast<long>(rig.clock.elapsed.count()));
        if (failures_left-- > 0) {
            return tl::unexpected(UpdaterError{UpdaterErrorKind::transport, "down"});
        }
        return std::nullopt;
    };
    rig.run_for(200000s);
    std::vector<long> waits;
    for (std::size_t i = 1; i < times.size(); ++i) {
        waits.push_back(times[i] - times[i - 1]);
    }
    ASSERT_GE(waits.size(), 8u);
    EXPECT_EQ(times[0], 90);
    EXPECT_EQ(std::vector<long>(waits.begin(), waits.begin() + 8),
              (std::vector<long>{1200, 2400, 4800, 9600, 19200, 21600, 21600, 21600}));
}

TEST(UpdateBackground, TheDelayIsRoundedUpToThePoll) {
    // 0 failures gives the long 21600-s wait, 1 failure gives 1200 s, and 6 failures are already
    // at the cap, since 1200 × 32 would be 38400. UINT32_MAX must not overflow past the cap.
    EXPECT_EQ(check_delay(0), 21600s);
    EXPECT_EQ(check_delay(1), 1200s);
    EXPECT_EQ(check_delay(6), 21600s);
    EXPECT_EQ(check_delay(UINT32_MAX), 21600s);
}

TEST(UpdateBackground, ChecksOnlyWithAutoOnAndTheServiceIdleOrPaused) {
    struct Case {
        std::string word;
        bool automatic;
        int checks;
    } cases[] = {{"idle", true, 1},
                 {"paused", true, 1},
                 {"buffering", true, 0},
                 {"recording", true, 0},
                 {"idle", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Rig rig;
        rig.host.word = c.word;
        rig.host.automatic_on = c.automatic;
        // In 600 s only the check at 90 s falls inside. It is made only for "idle" or "paused"
        // with auto on.
        rig.run_for(600s);
        EXPECT_EQ(rig.updater->checks, c.checks);
    }
}

TEST(UpdateBackground, InstallsAfterTheGateHeldFor120SecondsAndRestartsTheWaitWhenItBreaks) {
    struct Case {
        std::string name;
        std::function<void(FakeHost&, std::chrono::seconds)> script;
        long installed_at;  // -1: never within the run
    } cases[] = {
        {"steady", [](FakeHost&, std::chrono::seconds) {}, 150},
        {"paused at 60",
         [](FakeHost& host, std::chrono::seconds t) { host.word = t == 60s ? "paused" : "idle"; },
         210},
        {"window shown at 90",
         [](FakeHost& host, std::chrono::seconds t) { host.shown = t == 90s; }, 240},
        {"export at 120",
         [](FakeHost& host, std::chrono::seconds t) { host.exports = t == 120s ? 1 : 0; }, 270},
        {"auto off", [](FakeHost& host, std::chrono::seconds) { host.automatic_on = false; }, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Checks find nothing new, so only the pending release below can be installed.
        rig.updater->on_check = [](const std::string&) {
            return UpdaterResult<std::optional<Release>>(std::optional<Release>{});
        };
        // Pending release 1.2.0 with the one-byte installer {1}.
        rig.updates->put_pending({release_of("1.2.0"), {1}});
        long installed_at = -1;
        // The install fails, so the release stays pending and the loop keeps running. Only the
        // first install time is recorded.
        rig.updater->install_error = UpdaterError{UpdaterErrorKind::other, "stays"};
        rig.script = [&](std::chrono::seconds t) {
            c.script(rig.host, t);
            if (rig.updater->installs > 0 && installed_at < 0) {
                // The install is seen after the next 30-s step, hence the 30 subtracted. Steady:
                // the gate first holds at 30 s, and 30 + 120 = 150. A break at 60, 90 or 120 s
                // restarts the wait 30 s later, giving 210, 240 and 270.
                installed_at = static_cast<long>(t.count()) - 30;
            }
        };
        rig.run_for(400s);
        EXPECT_EQ(installed_at, c.installed_at);
    }
}

}  // namespace
}  // namespace nurvo::updates
