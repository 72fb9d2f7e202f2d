// The check, download and install sequence over a scripted self-updater.
#include "shell/updates/logic.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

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

// Every expected endpoint and error text below is built on this base.
constexpr std::string_view base = "https://updates.test";

// Each test builds its own rig. The before-exit action only counts calls, and the host's folder
// sits inside a temporary directory, so relaunch markers land there.
struct Rig {
    // has_key false stands for a build without a key. base_text lets a test supply an invalid
    // endpoint.
    explicit Rig(bool has_key = true, std::string base_text = std::string(base)) {
        updater = std::make_shared<FakeUpdater>();
        updates = std::make_unique<Updates>(UpdatesConfig{
            [this] { ++before_exits; }, updater, std::move(base_text), has_key, "production"});
        host.folder = dir.path() / "data";
    }
    UpdateStatus check() { return run_check(host, *updates, clock); }
    // Reads the pct field of every emitted event, whatever its state, so the checking and ready
    // events appear in the list too.
    std::vector<std::string> pcts() const {
        std::vector<std::string> values;
        for (const auto& payload : host.events()) {
            values.push_back(FakeHost::field(payload, "pct"));
        }
        return values;
    }

    nurvo::testing::TempDir dir;
    std::shared_ptr<FakeUpdater> updater;
    std::unique_ptr<Updates> updates;
    FakeHost host;
    VirtualClock clock;
    int before_exits = 0;
};

// Without a key the check never reaches the updater and emits nothing, and the answer equals the
// initial status.
TEST(UpdateCheck, ABuildWithoutKeyAnswersItsStatusUnchangedAndEmitsNothing) {
    Rig rig(false);
    const UpdateStatus result = rig.check();
    EXPECT_EQ(result, initial_status(false, "production"));
    EXPECT_EQ(rig.updater->checks, 0);
    EXPECT_TRUE(rig.host.events().empty());
}

// status() reports the host's automatic setting, while the stored status keeps its own true. A
// check asked for directly still runs.
TEST(UpdateCheck, TheStatusFollowsTheSettingsAutoValueWhileTheStoredOneStays) {
    Rig rig;
    rig.host.automatic_on = false;
    EXPECT_FALSE(status(*rig.updates, rig.host).automatic);
    EXPECT_TRUE(rig.updates->stored_status().automatic);
    const UpdateStatus result = rig.check();  // the page's check still runs
    EXPECT_EQ(rig.updater->checks, 1);
    EXPECT_FALSE(result.automatic);
}

// Each updater answer maps to its states. A missing manifest is idle with no_release set.
// Transport and network failures read "cannot reach <base> (detail)". A signature failure is
// replaced by the fixed text. Anything else passes its message through unchanged.
TEST(UpdateCheck, EachOutcomeOfTheCheckEndsInItsStateWithItsEvents) {
    struct Case {
        std::string name;
        UpdaterResult<std::optional<Release>> answer;
        std::vector<std::string> states;
        std::optional<std::string> error;
        bool no_release;
    } cases[] = {
        {"nothing newer", std::optional<Release>{}, {"checking", "idle"}, std::nullopt, false},
        {"no manifest",
         tl::unexpected(UpdaterError{UpdaterErrorKind::no_release, "HTTP 404"}),
         {"checking", "idle"},
         std::nullopt,
         true},
        {"transport",
         tl::unexpected(UpdaterError{UpdaterErrorKind::transport, "connection refused"}),
         {"checking", "error"},
         "cannot reach https://updates.test (connection refused)",
         false},
        {"network text",
         tl::unexpected(UpdaterError{UpdaterErrorKind::network, "HTTP 500 for x"}),
         {"checking", "error"},
         "cannot reach https://updates.test (HTTP 500 for x)",
         false},
        {"manifest signature",
         tl::unexpected(UpdaterError{UpdaterErrorKind::signature_invalid, "bad"}),
         {"checking", "error"},
         std::string(invalid_signature_text),
         false},
        {"other",
         tl::unexpected(UpdaterError{UpdaterErrorKind::other, "odd manifest"}),
         {"checking", "error"},
         "odd manifest",
         false},
        {"newer",
         std::optional<Release>{release_of("1.2.0")},
         {"checking", "downloading", "ready"},
         std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        std::string endpoint;
        // The endpoint is recorded to show that "/stable/latest.json" is appended to the base.
        rig.updater->on_check = [&](const std::string& url) {
            endpoint = url;
            return c.answer;
        };
        const UpdateStatus result = rig.check();
        EXPECT_EQ(endpoint, "https://updates.test/stable/latest.json");
        EXPECT_EQ(rig.host.states(), c.states);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.no_release, c.no_release);
        // Every outcome, including the errors, stamps the clock's UTC time as checked_at.
        EXPECT_EQ(result.checked_at, rig.clock.utc);
        EXPECT_EQ(result.state, c.states.back());
    }
}

TEST(UpdateCheck, AnInvalidEndpointIsAnErrorWithoutCheckTime) {
    // The inputs are not https, have no host, have a space in the host, or have a non-numeric
    // port. None of them reaches the updater or gets a check time.
    for (const std::string bad :
         {"http://updates.test", "https://", "https://a b", "https://h:x"}) {
        SCOPED_TRACE(bad);
        Rig rig(true, bad);
        const UpdateStatus result = rig.check();
        EXPECT_EQ(result.state, "error");
        EXPECT_TRUE(result.error.has_value());
        EXPECT_FALSE(result.checked_at.has_value());
        EXPECT_EQ(rig.updater->checks, 0);
    }
}

TEST(UpdateCheck, TheVersionAlreadyPendingIsReadyWithoutDownloading) {
    Rig rig;
    rig.updater->on_check = [](const std::string&) {
        return UpdaterResult<std::optional<Release>>(release_of("1.2.0"));
    };
    rig.check();
    rig.updates->change_status([](UpdateStatus& s) { s.pct = 100; });
    const auto events_before = rig.host.events().size();
    // The second check offers the same 1.2.0 that is already pending, so it goes from checking
    // straight to ready, and the download count stays at one.
    rig.check();
    EXPECT_EQ(rig.updater->downloads, 1);
    const auto states = rig.host.states();
    EXPECT_EQ(std::vector<std::string>(states.begin() + events_before, states.end()),
              (std::vector<std::string>{"checking", "ready"}));
}

// For 333, 333 and 334 of 1000 bytes, the percents 33.3 and 66.6 become 33 and 66. The leading
// zeros come from checking and the download's start, and the last 100 from ready. Chunks of 1 byte
// never reach a new whole percent. For 600 and 600, the 1200 bytes show as 100, not 120.
TEST(UpdateCheck, ProgressIsEmittedAtEachWholePercentChange) {
    struct Case {
        std::vector<std::size_t> chunks;
        std::optional<std::uint64_t> total;
        std::vector<std::string> pcts;
    } cases[] = {
        {{333, 333, 334}, 1000, {"0", "0", "33", "66", "100", "100"}},
        {{333, 333, 334}, std::nullopt, {"0", "0", "100"}},
        {{1, 1, 1}, 1000, {"0", "0", "100"}},
        {{600, 600}, 1000, {"0", "0", "60", "100", "100"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.updater->chunks = c.chunks;
        rig.updater->declared_total = c.total;
        rig.updater->on_check = [](const std::string&) {
            return UpdaterResult<std::optional<Release>>(release_of("1.2.0", "notes"));
        };
        rig.check();
        EXPECT_EQ(rig.pcts(), c.pcts);
        EXPECT_EQ(rig.updates->stored_status().notes, "notes");
    }
}

TEST(UpdateCheck, AFailedDownloadOrVerificationKeepsTheOlderPendingUpdate) {
    for (const bool at_verify : {false, true}) {
        Rig rig;
        std::string offered = "1.2.0";
        rig.updater->on_check = [&](const std::string&) {
            return UpdaterResult<std::optional<Release>>(release_of(offered));
        };
        rig.check();
        offered = "1.3.0";
        const UpdaterError error{UpdaterErrorKind::signature_invalid, "flipped"};
        (at_verify ? rig.updater->verify_error : rig.updater->download_error) = error;
        const UpdateStatus result = rig.check();
        EXPECT_EQ(result.state, "error");
        EXPECT_EQ(result.error, std::string(invalid_signature_text));
        EXPECT_TRUE(rig.updates->pending_version_is("1.2.0"));
    }
}

// Nothing pending, and an export running, are both refused before anything changes: no events, an
// unchanged status, the pending update kept, and no marker.
TEST(UpdateInstall, RefusalsChangeNothingAndEmitNothing) {
    Rig rig;
    auto nothing = install(rig.host, *rig.updates, true);
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().message, nothing_downloaded_text);
    rig.updates->put_pending({release_of("1.2.0"), {1, 2}});
    rig.host.exports = 1;
    auto exporting = install(rig.host, *rig.updates, true);
    ASSERT_FALSE(exporting);
    EXPECT_EQ(exporting.error().message, export_running_text);
    EXPECT_TRUE(rig.host.events().empty());
    EXPECT_EQ(rig.updates->stored_status(), initial_status(true, "production"));
    EXPECT_TRUE(rig.updates->has_pending());
    EXPECT_FALSE(std::filesystem::exists(*rig.host.folder / relaunch_marker));
}

// The update is placed directly without a check, so the single verify counted is the one made just
// before installing.
TEST(UpdateInstall, ASuccessWritesTheMarkerOfItsModeAndRunsTheBeforeExitActionOnce) {
    for (const bool show : {true, false}) {
        Rig rig;
        rig.updates->put_pending({release_of("1.2.0"), {1, 2, 3}});
        ASSERT_TRUE(install(rig.host, *rig.updates, show));
        EXPECT_EQ(nurvo::testing::read_file(*rig.host.folder / relaunch_marker),
                  show ? "show" : "background");
        EXPECT_EQ(rig.before_exits, 1);
        EXPECT_EQ(rig.updater->verifies, 1);  // verified again before install
        EXPECT_EQ(rig.updater->installed_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(rig.host.states(), std::vector<std::string>{"installing"});
    }
}

TEST(UpdateInstall, AFailureRestoresThePendingUpdateOverOneStoredMeanwhile) {
    for (const bool at_verify : {false, true}) {
        Rig rig;
        rig.updates->change_status([](UpdateStatus& s) { s.checked_at = 5; });
        rig.updates->put_pending({release_of("1.2.0"), {1}});
        const UpdaterError error{UpdaterErrorKind::other, "cannot start the installer"};
        (at_verify ? rig.updater->verify_error : rig.updater->install_error) = error;
        rig.host.on_emit = [&] {
            if (rig.updates->stored_status().state == "installing") {
                rig.updates->put_pending({release_of("1.3.0"), {2}});
            }
        };
        const auto result = install(rig.host, *rig.updates, true);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "cannot start the installer");
        EXPECT_FALSE(std::filesystem::exists(*rig.host.folder / relaunch_marker));
        EXPECT_TRUE(rig.updates->pending_version_is("1.2.0"));
        const UpdateStatus now = rig.updates->stored_status();
        EXPECT_EQ(now.state, "error");
        EXPECT_EQ(now.error, "cannot start the installer");
        EXPECT_EQ(now.checked_at, 5);
        EXPECT_EQ(rig.before_exits, 0);
        EXPECT_EQ(rig.host.states(), (std::vector<std::string>{"installing", "error"}));
    }
}

TEST(UpdateCheck, ConcurrentChecksRunOneCheckAndTheRestAnswerTheCurrentStatus) {
    Rig rig;
    std::promise<void> release_check;
    std::shared_future<void> released = release_check.get_future().share();
    rig.updater->on_check = [&](const std::string&) {
        released.wait();
        return UpdaterResult<std::optional<Release>>(std::optional<Release>{});
    };
    std::vector<std::future<UpdateStatus>> answers;
    answers.push_back(std::async(std::launch::async, [&] { return rig.check(); }));
    // Waits until the first check is inside the updater, so the 15 that follow find a check
    // already running.
    while (rig.updater->checks == 0) {
        std::this_thread::sleep_for(1ms);
    }
    for (int i = 0; i < 15; ++i) {
        answers.push_back(std::async(std::launch::async, [&] { return rig.check(); }));
    }
    // Those later checks return "checking" while the first is still blocked, which shows they do
    // not wait for it.
    for (std::size_t i = 1; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].get().state, "checking");
    }
    release_check.set_value();
    EXPECT_EQ(answers[0].get().state, "idle");
    EXPECT_EQ(rig.updater->checks, 1);
}

TEST(UpdateCheck, NoLockIsHeldWhileTheUpdaterWorksOrAnEventIsEmitted) {
    Rig rig;
    // Another thread takes every lock of the state while the updater and the emit run; a held
    // lock would make it wait past the deadline.
    int probes = 0;
    // From another thread, tries begin_check and has_pending and must finish within 5 s. A lock
    // held by the check or the emit would make it time out.
    const auto probe = [&] {
        auto other = std::async(std::launch::async, [&] {
            UpdateStatus copy;
            const bool began = rig.updates->begin_check(copy);
            (void)rig.updates->has_pending();
            return began;
        });
        ASSERT_EQ(other.wait_for(5s), std::future_status::ready);
        EXPECT_FALSE(other.get());  // the check in progress holds the flag, not a lock
        ++probes;
    };
    rig.updater->on_check = [&](const std::string&) {
        probe();
        return UpdaterResult<std::optional<Release>>(release_of("1.2.0"));
    };
    rig.host.on_emit = probe;
    rig.check();
    // One probe runs inside the updater's check, and the rest run from the events emitted during
    // the check and the download.
    EXPECT_GE(probes, 4);
}

}  // namespace
}  // namespace nurvo::updates
