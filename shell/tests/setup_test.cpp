// Set-up, pipe requests, run events and shutdown over a Daemon on a scripted platform, served on
// a real pipe of this test, with the application on a plain loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/crash/session.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "ipc/request_client.h"
#include "ipc/tests/pipe_test_support.h"
#include "media/testing/fake_platform.h"
#include "service/rooms.h"
#include "shell/discord/start.h"
#include "shell/setup.h"
#include "shell/testing/queue_loop.h"
#include "shell/window/window.h"

namespace nurvo::app {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;

// Counts captured records whose target and message both match exactly, so a test can assert that a
// line was logged once and not repeated.
int count_lines(const CapturedLog& log, std::string_view target, std::string_view message) {
    const auto records = log.records();
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const auto& r) {
        return r.target == target && r.message == message;
    }));
}

// Turns an answer into one string for comparison. A transport failure becomes "no answer: " plus
// its message, and an Error response becomes "error " plus its message, so an Error saying
// starting gives "error starting". Anything else gives its kind.
std::string kind_of(const Result<ipc::Response>& answer) {
    if (!answer) {
        return "no answer: " + answer.error().message;
    }
    if (const auto* failed = std::get_if<ipc::Response::Error>(&answer->message)) {
        return "error " + failed->message;
    }
    return std::string(answer->kind());
}

// Per test: a private runtime folder and a data folder, the application on a QueueLoop, and the
// options, parts and threads that setup receives. Tests change parts or options before calling
// run.
struct SetupFixture {
    ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    std::shared_ptr<App> app = App::create(std::make_unique<testing::QueueLoop>());
    LaunchOptions options;
    SetupParts parts;
    SetupThreads threads;
    std::atomic<int> windows_opened{0};

    SetupFixture() {
        // A unique pipe name keeps each test's server apart from the others.
        options.pipe_name = ipc::testing::unique_pipe_name();
        options.daemon_slot = std::make_shared<DaemonSlotState>();
        options.background = true;
        media::testing::PlatformScript script;
        script.data_dir = data.path();
        script.default_clips_dir = data / "Videos";
        auto platform = std::make_shared<media::testing::FakePlatform>(std::move(script));
        // Every call hands out the same scripted platform.
        parts.make_platform = [platform] { return platform; };
        parts.open_window = [this](App& running) {
            ++windows_opened;
            window::open(running);
        };
        // Writes the running-session marker that marker_exists looks for, so the shutdown tests
        // can see it removed.
        EXPECT_TRUE(crash::begin_session(data.path(), "Nurvo 1.1.0", 1, 2));
    }

    Result<ipc::Response> ask(ipc::Request request) const {
        return ipc::request(options.pipe_name, request);
    }

    // Runs the loop: set-up, then `then` on the loop thread; returns the exit code.
    int run(std::function<void(App&)> then) {
        // `then` runs only when setup succeeded, and setup's result is returned to app->run as it
        // is. Run events go to on_run_event with the fixture's slot and data folder.
        return app->run(
            [&](App& running) -> Result<void> {
                Result<void> done = setup(options, running, parts, threads);
                if (done) {
                    then(running);
                }
                return done;
            },
            [&](App&, RunEvent& event) { on_run_event(options.daemon_slot, data.path(), event); });
    }

    bool marker_exists() const {
        return std::filesystem::exists(data / std::string(crash::session_marker_name));
    }
};

// The service that set-up started, once its rooms are registered with the application; null
// before.
std::shared_ptr<service::Daemon> registered_service(App& running, const LaunchOptions& options) {
    // Without Rooms in the application state, setup has not registered the service yet, so null is
    // returned before the slot is read.
    if (!running.state<service::Rooms>()) {
        return nullptr;
    }
    const std::lock_guard lock(options.daemon_slot->mutex);
    return options.daemon_slot->handle ? options.daemon_slot->handle->daemon() : nullptr;
}

// Status asked from inside start_presence, while setup is still running, gets the error starting.
// Asked after setup, the service itself answers with a status.
TEST(Setup, StatusIsAnsweredStartingUntilTheServiceIsInTheSlotThenByTheService) {
    SetupFixture f;
    std::string during;
    // Presence starts between the pipe server's start and the filling of the slot.
    f.parts.start_presence = [&](std::shared_ptr<service::Rooms>) -> std::optional<std::thread> {
        during = kind_of(f.ask(ipc::Request{ipc::Request::Status{}}));
        return std::nullopt;
    };
    std::string after;
    std::thread client;
    const int code = f.run([&](App& running) {
        // The request goes from another thread so that `then` returns and the loop keeps running
        // while the client waits. The client ends the loop itself.
        client = std::thread([&] {
            after = kind_of(f.ask(ipc::Request{ipc::Request::Status{}}));
            running.exit(0);
        });
    });
    client.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(during, "error starting");
    EXPECT_EQ(after, "status");
}

// Both requests are made from inside setup. OpenUrl is refused as disabled even before the service
// is in the slot, while Status still reports starting.
TEST(Setup, TheProcesssOwnRequestsAreAnsweredWhileTheServiceStarts) {
    SetupFixture f;
    std::string open_url;
    std::string status;
    f.parts.start_presence = [&](std::shared_ptr<service::Rooms>) -> std::optional<std::thread> {
        open_url = kind_of(f.ask(ipc::Request{ipc::Request::OpenUrl{"nurvo-app://sign-in"}}));
        status = kind_of(f.ask(ipc::Request{ipc::Request::Status{}}));
        return std::nullopt;
    };
    f.run([](App& running) { running.exit(0); });
    EXPECT_EQ(open_url, "error disabled");
    EXPECT_EQ(status, "error starting");
}

TEST(Setup, OpenUrlIsRefusedAsDisabledAndLoggedShowWindowOpensOnTheLoop) {
    SetupFixture f;
    CapturedLog& log = CapturedLog::fresh();
    std::string open_url;
    std::string show_window;
    std::thread client;
    f.run([&](App& running) {
        client = std::thread([&] {
            open_url = kind_of(f.ask(ipc::Request{ipc::Request::OpenUrl{"nurvo-app://sign-in"}}));
            show_window = kind_of(f.ask(ipc::Request{ipc::Request::ShowWindow{}}));
            // After the window's closure, which was queued first.
            running.post([&running] { running.exit(0); });
        });
    });
    client.join();
    EXPECT_EQ(open_url, "error disabled");
    // Each refusal and each window opening logs exactly one line.
    EXPECT_EQ(count_lines(log, account_log_target, ignored_link_text), 1);
    EXPECT_EQ(show_window, "ok");
    EXPECT_EQ(f.windows_opened, 1);
    EXPECT_EQ(count_lines(log, window::log_target, "no window in this build yet"), 1);
}

// The Shutdown answer is ok, the loop ends with 0, and the service seen during setup is left
// stopping.
TEST(Setup, ShutdownOverThePipeEndsTheLoopWithZeroStopsTheServiceOnceAndRemovesTheMarker) {
    SetupFixture f;
    CapturedLog& log = CapturedLog::fresh();
    // The marker written by the fixture must be there first, or its absence at the end would prove
    // nothing.
    ASSERT_TRUE(f.marker_exists());
    std::string answer;
    std::thread client;
    std::shared_ptr<service::Daemon> daemon;
    const int code = f.run([&](App& running) {
        // Taken before the shutdown empties the slot.
        daemon = registered_service(running, f.options);
        client =
            std::thread([&] { answer = kind_of(f.ask(ipc::Request{ipc::Request::Shutdown{}})); });
    });
    client.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answer, "ok");
    ASSERT_NE(daemon, nullptr);
    EXPECT_TRUE(daemon->stopping());
    EXPECT_EQ(count_lines(log, log_target, "shutting down"), 1);
    EXPECT_FALSE(f.marker_exists());
    // The pipe server has stopped: nobody answers any more.
    EXPECT_EQ(kind_of(f.ask(ipc::Request{ipc::Request::Ping{}})).rfind("no answer", 0), 0U);
    // A second shutdown finds the slot empty.
    shutdown_sequence(f.options.daemon_slot, f.data.path(), "shutting down");
    // Still one line: the second shutdown_sequence found no service to stop and logged nothing.
    EXPECT_EQ(count_lines(log, log_target, "shutting down"), 1);
}

// request_exit without a code is prevented. After it a Ping still gets pong, and only the explicit
// exit(6) ends the loop, with code 6.
TEST(Setup, AnExitRequestWithoutACodeIsPreventedAndTheServiceGoesOn) {
    SetupFixture f;
    std::string still;
    std::thread client;
    const int code = f.run([&](App& running) {
        running.request_exit(std::nullopt);
        client = std::thread([&] {
            // Handled after the exit request, which was queued first.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            still = kind_of(f.ask(ipc::Request{ipc::Request::Ping{}}));
            running.exit(6);
        });
    });
    client.join();
    EXPECT_EQ(still, "pong");
    EXPECT_EQ(code, 6);
}

// shutdown_for_update logs its own line and removes the marker. The loop's later exit(0) then logs
// no plain shutdown line.
TEST(Setup, TheUpdatesShutdownStopsTheServiceAndTheLaterExitDoesNotAgain) {
    SetupFixture f;
    CapturedLog& log = CapturedLog::fresh();
    f.run([&](App& running) {
        shutdown_for_update(f.options.daemon_slot, f.data.path());
        EXPECT_FALSE(f.marker_exists());
        running.exit(0);
    });
    EXPECT_EQ(count_lines(log, log_target, "shutting down to install an update"), 1);
    EXPECT_EQ(count_lines(log, log_target, "shutting down"), 0);
}

// Subscribing before the recording starts captures every event. After run returns, the queue is
// drained without blocking and Warnings are dropped, leaving the recording's start and its stop.
TEST(Setup, TheUpdatesShutdownEndsARequestedSessionRecordingFirst) {
    SetupFixture f;
    std::shared_ptr<service::Daemon> daemon;
    std::optional<channel::Receiver<service::Event>> events;
    f.run([&](App& running) {
        daemon = registered_service(running, f.options);
        events = daemon->subscribe();
        ASSERT_TRUE(daemon->recorder().start_recording());
        shutdown_for_update(f.options.daemon_slot, f.data.path());
        running.exit(0);
    });
    ASSERT_NE(daemon, nullptr);
    EXPECT_FALSE(daemon->recorder().session_open());
    EXPECT_FALSE(daemon->recorder().capturing());
    std::vector<std::string> texts;
    while (auto event = events->try_receive()) {
        if (!std::holds_alternative<service::event::Warning>(*event)) {
            texts.push_back(service::events::debug_text(*event));
        }
    }
    // The stop comes from shutdown_for_update, so the recording is closed before the service
    // stops.
    EXPECT_EQ(texts, (std::vector<std::string>{"RecordingStarted", "RecordingStopped(None)"}));
}

// An id of blanks counts as none: start_presence returns no thread and logs one line saying Rich
// Presence is off.
TEST(Setup, WithoutADiscordIdPresenceSaysSoAndNoThreadStarts) {
    SetupFixture f;
    CapturedLog& log = CapturedLog::fresh();
    f.parts.start_presence = [](std::shared_ptr<service::Rooms>) {
        return discord::start_presence("  ", "https://nurvo.app/download", nullptr);
    };
    f.run([](App& running) { running.exit(0); });
    EXPECT_FALSE(f.threads.presence.has_value());
    EXPECT_EQ(count_lines(log, "Nurvo::discord",
                          "discord: no application id in this build; Rich Presence off"),
              1);
}

// A foreground start opens the window once during setup, and the deep link is logged as ignored,
// just as an OpenUrl request is.
TEST(Setup, AForegroundStartOpensTheWindowAndADeepLinkIsLoggedAsIgnored) {
    SetupFixture f;
    CapturedLog& log = CapturedLog::fresh();
    f.options.background = false;
    f.options.deep_link = "nurvo-app://sign-in";
    f.run([](App& running) { running.exit(0); });
    EXPECT_EQ(f.windows_opened, 1);
    EXPECT_EQ(count_lines(log, account_log_target, ignored_link_text), 1);
}

// emit runs on another thread, so lines are guarded by the mutex, and the test polls up to 500
// times 10 ms after run returns before comparing.
TEST(Setup, TheServicesEventsReachTheOutletsOnTheirOwnThread) {
    SetupFixture f;
    // Shared with the thread, which lives as long as the service.
    struct Forwarded {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    const auto forwarded = std::make_shared<Forwarded>();
    f.parts.core_event_outlets = [forwarded](App&) {
        core_events::Outlets outlets;
        outlets.emit = [forwarded](std::string_view event, std::string payload) -> Result<void> {
            const std::lock_guard lock(forwarded->mutex);
            forwarded->lines.push_back(std::string(event) + " " + payload);
            return {};
        };
        return outlets;
    };
    f.run([&](App& running) {
        const auto daemon = registered_service(running, f.options);
        ASSERT_NE(daemon, nullptr);
        daemon->announce(service::event::Warning{service::WarningKind::no_encoder});
        running.exit(0);
    });
    const auto lines = [&] {
        const std::lock_guard lock(forwarded->mutex);
        return forwarded->lines;
    };
    for (int i = 0; i < 500 && lines().empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The warning reaches emit as its event name followed by the kind in quotes.
    EXPECT_EQ(lines(), (std::vector<std::string>{"nurvo://warning \"no_encoder\""}));
}

// The threadsafe style re-runs the test binary for the death statement, which keeps the fixture's
// threads out of a forked copy. A tray that fails to start makes setup end the process with the
// setup line and the tray's message.
TEST(SetupDeathTest, ATrayThatCannotStartEndsTheProcessWithTheSetupLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetupFixture f;
            f.parts.start_tray = [](App&, std::shared_ptr<service::Rooms>) -> Result<void> {
                return fail("cannot create the tray icon: no tray");
            };
            f.run([](App&) {});
        },
        "Failed to setup app: cannot create the tray icon: no tray");
}

// The explicit length keeps the embedded NUL in the name, and any message after the setup prefix
// is accepted.
TEST(SetupDeathTest, AServiceThatCannotStartEndsTheProcessWithTheSetupLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetupFixture f;
            // A name no pipe can have: the server cannot open.
            f.options.pipe_name = std::string("bad\0name", 8);
            f.run([](App&) {});
        },
        "Failed to setup app: .+");
}

}  // namespace
}  // namespace nurvo::app
