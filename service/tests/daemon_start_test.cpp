/*
 * Tests for starting and shutting down the daemon on a fake platform with a private pipe name.
 * They cover the start's log lines, the ring sized from the settings file, start failures from a
 * pipe already taken or a thread that can't start, the optional games-database thread, and what
 * shutdown stops and empties. StartFixture gives each test its own runtime folder, data folder,
 * pipe name and manual clock, and starts through daemon::start with a thread starter a test can
 * replace. On POSIX the tests read thread names from /proc to see which named threads run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/config/settings_file.h"
#include "ipc/request_client.h"
#include "ipc/testing/example_handler.h"
#include "ipc/tests/pipe_test_support.h"
#include "service/capture/tests/recorder_access.h"
#include "service/tests/daemon_test_support.h"

#ifndef _WIN32
#include <filesystem>
#include <fstream>
#endif

namespace nurvo::service {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;
using testing::fake_platform;
using testing::service_lines;

// True only when the pipe answered with a Pong; a failed request or any other answer counts as
// false.
bool answers_ping(const std::string& pipe) {
    auto answer = ipc::request(pipe, ipc::Request{ipc::Request::Ping{}});
    return answer && std::holds_alternative<ipc::Response::Pong>(answer->message);
}

#ifndef _WIN32
// The names of this process's threads, where the system lists them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds the
    // thread's name.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) {
            names.push_back(name);
        }
    }
    return names;
}

int threads_named(std::string_view name) {
    const auto names = thread_names();
    return static_cast<int>(std::count(names.begin(), names.end(), name));
}

// Waits up to 5 s for a thread of that name: a new thread may take a while to run and name
// itself on a busy machine.
bool thread_appears(std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 2 ms; false once five seconds pass with no thread of that name.
    while (threads_named(name) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
#endif

// A starter that fails for one thread name, as the system would when out of threads.
ThreadStarter failing_for(std::string failing) {
    // Only an exact name match fails; every other thread starts for real, so a single start step
    // fails in isolation.
    return [failing](std::string name, ThreadBody body) -> Result<std::thread> {
        if (name == failing) {
            return fail("Resource temporarily unavailable");
        }
        return start_named_thread(std::move(name), std::move(body));
    };
}

// Members are initialised in declaration order, so the data folder exists before the fake platform
// is built on it.
struct StartFixture {
    ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    std::string pipe = ipc::testing::unique_pipe_name();
    std::shared_ptr<media::testing::FakePlatform> platform = fake_platform(data);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    // Lets a games loop that a test left running see the stop flag and end.
    ~StartFixture() { clock->run_freely(); }

    // Defaults to empty options and the real named-thread starter.
    Result<DaemonHandle> start(ServiceOptions options = {},
                               ThreadStarter starter = start_named_thread) {
        return daemon::start(platform, std::move(options), pipe, ipc::testing::example_handler(),
                             Environment{clock, starter});
    }
};

TEST(DaemonStart, LogsWarningsTheDatabaseAndAutostartThenServes) {
    StartFixture fixture;
    config::Config stored;
    stored.games.custom = {{"Mine", "mine.exe"}, {"Other", "other.exe"}};
    ASSERT_TRUE(config::save_settings(stored, fixture.data / "config.toml"));
    {
        std::string text = nurvo::testing::read_file(fixture.data / "config.toml");
        // "stop_after_seconds = 10" is 23 characters, the length replaced; 9999 is written so that
        // loading gives exactly one warning.
        const auto at = text.find("stop_after_seconds = 10");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 23, "stop_after_seconds = 9999");
        nurvo::testing::write_file(fixture.data / "config.toml", text);
    }
    // The warnings the loader itself gives for this file; the start must log the same text as its
    // first line.
    const auto expected_warnings = config::load_settings(fixture.data / "config.toml").warnings;
    ASSERT_EQ(expected_warnings.size(), 1U);

    CapturedLog& log = CapturedLog::fresh();
    // The options carry a command in the autostart form, a quoted executable with --background, so
    // the start writes the entry and logs it on.
    auto handle = fixture.start(ServiceOptions{"\"nurvo\" --background", std::nullopt, false, {}});
    ASSERT_TRUE(handle) << handle.error().message;
    const auto lines = service_lines(log);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0], "davive::daemon WARN config: " + expected_warnings[0]);
    // The two added by you are the two custom games stored above.
    EXPECT_EQ(lines[1], "davive::daemon INFO games database v3 (269 games, 2 added by you)");
#if defined(_WIN32)
    EXPECT_EQ(lines[2], "davive::daemon INFO start with Windows: on");
#else
    EXPECT_EQ(lines[2], "davive::daemon INFO start when you sign in: on");
#endif
    // The out-of-range 9999 is not kept: the settings in force hold 300.
    EXPECT_EQ(handle->daemon()->settings().games.stop_after_seconds, 300U);
    EXPECT_TRUE(answers_ping(fixture.pipe));
    EXPECT_EQ(fixture.platform->calls_of("HotkeyBackend::register").size(), 1U);
#ifndef _WIN32
    // Waited for rather than read once, because a new thread names itself only after it runs.
    EXPECT_TRUE(thread_appears("davive-hotkeys"));
    EXPECT_TRUE(thread_appears("davive-games"));
#endif
    handle->shutdown();
}

TEST(DaemonStart, TheBufferLengthInTheSettingsFileSizesTheRing) {
    StartFixture fixture;
    config::Config stored;
    stored.buffer.seconds = 45;
    stored.buffer.keep_after_seconds = 5;
    stored.buffer.max_ram_mib = 100;  // below what 50 s at the default bitrates need
    ASSERT_TRUE(config::save_settings(stored, fixture.data / "config.toml"));
    auto handle = fixture.start();
    ASSERT_TRUE(handle) << handle.error().message;
    {
        auto ring = capture::state_of(handle->daemon()->recorder()).replay_ring().lock();
        // The buffer's and the keep-after seconds, and the RAM cap as the budget.
        EXPECT_EQ(ring->window_us(), 50'000'000);
        // 100 MiB is 104,857,600 bytes.
        EXPECT_EQ(ring->budget_bytes(), 100ULL * 1'048'576);
    }
    handle->shutdown();
}

bool under_wine() {
#ifdef _WIN32
    // Only Wine's ntdll exports wine_get_version, so finding it means the tests run under Wine.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

TEST(DaemonStart, Failures) {
    // Wine lets a second server open the same pipe name (no FILE_FLAG_FIRST_PIPE_INSTANCE).
    if (!under_wine()) {
        StartFixture fixture;
        auto first = fixture.start();
        ASSERT_TRUE(first);
        // The same pipe name is still held by the first daemon, so this start must fail on the
        // socket.
        auto second = fixture.start();
        ASSERT_FALSE(second);
        EXPECT_TRUE(
            second.error().message.starts_with("cannot open IPC socket '" + fixture.pipe + "': "))
            << second.error().message;
        first->shutdown();
    }
    {
        StartFixture fixture;
        // The hotkeys thread can't start: the start fails with the starter's text, and no server
        // is left answering.
        auto handle = fixture.start({}, failing_for("davive-hotkeys"));
        ASSERT_FALSE(handle);
        EXPECT_EQ(handle.error().message, "Resource temporarily unavailable");
        EXPECT_FALSE(answers_ping(fixture.pipe));
    }
    {
        StartFixture fixture;
        auto handle = fixture.start({}, failing_for("davive-games"));
        ASSERT_FALSE(handle);
        EXPECT_EQ(handle.error().message, "Resource temporarily unavailable");
        EXPECT_FALSE(answers_ping(fixture.pipe));  // the server was stopped first
    }
}

TEST(DaemonStart, TheGamesDatabaseThreadStartsOnlyWithAutomaticUpdates) {
    for (const bool automatic : {true, false}) {
        StartFixture fixture;
        config::Config stored;
        stored.updates.automatic = automatic;
        ASSERT_TRUE(config::save_settings(stored, fixture.data / "config.toml"));
        // Shared so the starter's copy of the lambda appends to the same vector the test reads
        // afterwards.
        auto names = std::make_shared<std::vector<std::string>>();
        const ThreadStarter recording = [names](std::string name, ThreadBody body) {
            names->push_back(name);
            return start_named_thread(std::move(name), std::move(body));
        };
        auto handle = fixture.start({}, recording);
        ASSERT_TRUE(handle) << handle.error().message;
        // The games-database thread is asked for once with automatic updates on, and never with
        // them off.
        EXPECT_EQ(std::count(names->begin(), names->end(), "davive-gamesdb"), automatic ? 1 : 0)
            << "automatic updates " << automatic;
        handle->shutdown();
    }
    // Its failure to start is no failure of the service.
    StartFixture fixture;
    // Every other thread starts, so the start as a whole succeeds.
    auto handle = fixture.start({}, failing_for("davive-gamesdb"));
    ASSERT_TRUE(handle) << handle.error().message;
    EXPECT_TRUE(answers_ping(fixture.pipe));
    handle->shutdown();
}

TEST(DaemonShutdown, StopsTheServerRaisesTheFlagAndEmptiesTheRing) {
    StartFixture fixture;
    // Without the games-database wait, the one sleeper is the games loop after its first pass.
    config::Config stored;
    stored.updates.automatic = false;
    ASSERT_TRUE(config::save_settings(stored, fixture.data / "config.toml"));
    auto handle = fixture.start();
    ASSERT_TRUE(handle);
    const std::shared_ptr<Daemon> shared = handle->daemon();
    // A sleeper on the manual clock means the games loop has gone to sleep after its first pass.
    while (fixture.clock->sleepers() == 0) {  // the first pass has run
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Compared after shutdown to show that the stop made no further platform calls.
    const auto calls_before = fixture.platform->calls().size();
    handle->shutdown();
    EXPECT_TRUE(shared->stopping());
    EXPECT_FALSE(answers_ping(fixture.pipe));
    EXPECT_TRUE(capture::state_of(shared->recorder()).replay_ring().with([&](auto& ring) {
        return ring.segments().empty();
    }));
    EXPECT_EQ(fixture.platform->calls().size(), calls_before);  // nothing else happened
    handle->shutdown();                                         // a second call does nothing
    // The second call doesn't reopen the pipe either.
    EXPECT_FALSE(answers_ping(fixture.pipe));
}

TEST(DaemonShutdown, TheGamesThreadEndsWithinOneSlice) {
    [[maybe_unused]] ipc::testing::PrivateRuntimeFolder runtime;
    TempDir data;
    const std::string pipe = ipc::testing::unique_pipe_name();
    // Started without the fixture's manual clock, so the games loop sleeps in real time, which the
    // timing below measures.
    auto handle = daemon::start(fake_platform(data), {}, pipe, ipc::testing::example_handler());
    ASSERT_TRUE(handle);
    // Watches the Daemon without owning it; it expires only when the last owner lets go.
    std::weak_ptr<Daemon> weak = handle->daemon();
    // Gives the games thread time to start and enter its loop before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto stopped = std::chrono::steady_clock::now();
    handle->shutdown();
    *handle = DaemonHandle(std::nullopt, nullptr);
    // The loop releases its Daemon when it ends; with the handle gone that is the last one.
    while (!weak.expired() &&
           std::chrono::steady_clock::now() - stopped < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_TRUE(weak.expired());
    EXPECT_LT(took, std::chrono::milliseconds(200 + 300));  // one slice and one pass, with room
#ifndef _WIN32
    // The thread drops the Daemon (and destroys it) just before it ends.
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Waits up to one second for the games thread to finish and leave the thread list.
    while (threads_named("davive-games") != 0 && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(threads_named("davive-games"), 0);
#endif
}

}  // namespace
}  // namespace nurvo::service
