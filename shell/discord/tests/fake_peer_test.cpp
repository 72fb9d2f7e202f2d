// The client over real Unix sockets against an independent fake Discord client written in
// Python (fake_discord.py), started in a private runtime folder and stopped by its process id.
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/parse.h"
#include "core/os/file.h"
#include "core/testing/captured_log.h"
#include "core/testing/temp_dir.h"
#include "shell/discord/connect.h"
#include "shell/discord/exchange.h"
#include "shell/discord/posix/unix_pipe.h"
#include "shell/discord/presence.h"
#include "shell/discord/start.h"

// The process environment, passed to posix_spawnp so the fake peer inherits the test's variables.
extern char** environ;

namespace nurvo::discord {
namespace {

using nurvo::testing::CapturedLog;
using nurvo::testing::TempDir;

// The static local runs the check once per process; it succeeds only when python3 exists and can
// import json, socket and struct.
bool have_python() {
    static const bool found =
        std::system("python3 -c 'import json, socket, struct' >/dev/null 2>&1") == 0;
    return found;
}

// One fake Discord client process serving discord-ipc-{index} in `folder`.
class FakeDiscord {
  public:
    // Stale record, ready marker and socket files from an earlier peer on the same index are
    // removed first, so the ready wait below cannot be satisfied by an old marker.
    FakeDiscord(const std::filesystem::path& folder, unsigned index, const std::string& scenario,
                std::optional<unsigned> uid = std::nullopt)
        : record_(folder / fmt::format("peer-{}.jsonl", index)) {
        const auto ready = std::filesystem::path(record_.string() + ".ready");
        for (const auto& stale : {record_, ready, folder / fmt::format("discord-ipc-{}", index)}) {
            std::filesystem::remove(stale);
        }
        std::vector<std::string> arguments = {
            "python3",       NURVO_SOURCE_DIR "/shell/discord/tests/fake_discord.py",
            folder.string(), std::to_string(index),
            scenario,        record_.string()};
        if (uid) {
            arguments.push_back("--uid");
            arguments.push_back(std::to_string(*uid));
        }
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // A failed spawn leaves pid_ at -1, so ready() stays false and the destructor kills
        // nothing.
        if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return;
        }
        // A loaded machine can take seconds to start Python.
        for (int i = 0; i < 3000 && !ready_; ++i) {
            // Polls up to 3000 times at 10 ms, about 30 s, for the ready marker the peer creates.
            ready_ = std::filesystem::exists(ready);
            if (!ready_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    // SIGKILL is followed by waitpid so the child is reaped before the next peer on the same index
    // starts.
    ~FakeDiscord() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // Copying is deleted because two copies would kill and wait on the same pid.
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    bool ready() const { return ready_; }

    // Every event the peer noted so far; waits a little for the one the test expects.
    std::vector<nlohmann::json> events(std::size_t at_least = 0) const {
        std::vector<nlohmann::json> out;
        // The whole record is re-read up to 1000 times, 10 ms apart (about 10 s), until it holds
        // at_least lines; after that, whatever was read is returned, so callers still check the
        // size.
        for (int i = 0; i < 1000; ++i) {
            out.clear();
            std::ifstream in(record_);
            std::string line;
            while (std::getline(in, line)) {
                out.push_back(nlohmann::json::parse(line));
            }
            if (out.size() >= at_least) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    // Keeps only events carrying "op", the frames the client sent, dropping the other noted events
    // such as a connection closing.
    std::vector<nlohmann::json> frames(std::size_t at_least = 0) const {
        std::vector<nlohmann::json> out;
        for (auto& event : events(at_least)) {
            if (event.contains("op")) {
                out.push_back(event);
            }
        }
        return out;
    }

  private:
    // JSON-lines file the peer appends one event to per line; the ready marker is this path plus
    // ".ready".
    std::filesystem::path record_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

class FakePeerTest : public ::testing::Test {
  protected:
    // The skip comes first so no test body runs without Python; the command timeout is cut to 500
    // ms for these tests.
    void SetUp() override {
        if (!have_python()) {
            GTEST_SKIP() << "python3 is not installed";
        }
        timing.command_timeout = 500ms;
    }

    // Returns nullopt when startup, connect and set_activity all succeed, otherwise the first
    // failure's message; the peer lives only for this call.
    std::optional<std::string> attempt(const std::string& scenario) {
        FakeDiscord peer(dir.path(), 0, scenario);
        if (!peer.ready()) {
            return "the fake Discord did not start";
        }
        auto connection = connect(*opener, timing, "1234", 42);
        if (!connection) {
            return connection.error().message;
        }
        json::Value activity = *json::parse(R"({"details":"Clipping X"})", json::Form::pipe);
        if (auto shown = set_activity(**connection, 42, std::move(activity)); !shown) {
            return shown.error().message;
        }
        return std::nullopt;
    }

    TempDir dir;
    Timing timing = Timing::real();
    // Opens the discord-ipc-N sockets inside the temporary folder.
    std::unique_ptr<PipeOpener> opener = posix::unix_pipe_opener(dir.path());
};

TEST_F(FakePeerTest, ReadyAndNonceEchoShowTheActivity) {
    CapturedLog& log = CapturedLog::fresh();
    FakeDiscord peer(dir.path(), 0, "ready");
    ASSERT_TRUE(peer.ready());
    PresenceSetup setup{"1234567", "https://example.test/download", opener.get(), &timing};
    // The 1000 here is the pid the first game's activity carries in frame 1, logged as "on Nurvo's
    // process".
    PresenceState state(1000, timing.now());
    update_presence(setup, state, PresenceTarget{"Celeste", std::nullopt, true, 4242},
                    timing.now());
    update_presence(setup, state, PresenceTarget{"Hades", std::nullopt, true, 4343},
                    timing.now() + 20s);
    const auto frames = peer.frames(4);
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[0]["op"], 0);
    EXPECT_EQ(frames[0]["payload"], R"({"v":1,"client_id":"1234567"})");
    std::vector<std::string> shown;
    for (const auto& record : log.records()) {
        shown.push_back(record.message);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "discord: showing \"Clipping Celeste\" (on Nurvo's process)",
                         "discord: showing \"Clipping Hades\" (on the game's process)"}));
    // The late game was sent for its own process over a new connection.
    EXPECT_EQ(frames[1]["conn"], 1);
    // Frame 0 is the handshake on connection 1, frame 1 the first activity on the same connection,
    // and the last frame the Hades activity on connection 2.
    EXPECT_EQ(nlohmann::json::parse(frames[1]["payload"].get<std::string>())["args"]["pid"], 1000);
    const auto last = frames.back();
    EXPECT_EQ(last["conn"], 2);
    EXPECT_EQ(nlohmann::json::parse(last["payload"].get<std::string>())["args"]["pid"], 4343);
}

TEST_F(FakePeerTest, ActivityTheClientReceives) {
    FakeDiscord peer(dir.path(), 0, "ready");
    ASSERT_TRUE(peer.ready());
    PresenceSetup setup{"1", "https://example.test/download", opener.get(), &timing};
    PresenceState state(1000, timing.now());
    // 200 characters, long enough to exercise both cuts below.
    const std::string name200 = std::string(100, 'a') + std::string(100, 'b');
    struct Row {
        const char* effect;
        PresenceTarget target;
        nlohmann::json assets;
        std::string details;
    };
    // The 200-character row expects large_text cut to 128 characters and details "Clipping " (9
    // characters) plus 119, also 128; a one-character name gets no large_text; an icon key becomes
    // large_image with the app icon moved to small_image.
    const std::vector<Row> rows = {
        {"200-character name",
         {name200, std::nullopt, false, 0},
         {{"large_image", "nurvo"}, {"large_text", name200.substr(0, 128)}},
         "Clipping " + name200.substr(0, 119)},
        {"1-character name",
         {"X", std::nullopt, false, 0},
         {{"large_image", "nurvo"}},
         "Clipping X"},
        {"with an icon key",
         {"Celeste", "celeste", false, 0},
         {{"large_image", "celeste"},
          {"small_image", "nurvo"},
          {"small_text", "Nurvo"},
          {"large_text", "Celeste"}},
         "Clipping Celeste"},
        {"without an icon key",
         {"Hades", std::nullopt, false, 0},
         {{"large_image", "nurvo"}, {"large_text", "Hades"}},
         "Clipping Hades"},
    };
    for (const auto& row : rows) {
        update_presence(setup, state, row.target, timing.now());
    }
    // One handshake plus four commands on a single connection, with nonces "1" to "4".
    auto frames = peer.frames(1 + rows.size());
    ASSERT_EQ(frames.size(), 1 + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto command = nlohmann::json::parse(frames[i + 1]["payload"].get<std::string>());
        EXPECT_EQ(command["cmd"], "SET_ACTIVITY");
        EXPECT_EQ(command["nonce"], std::to_string(i + 1)) << rows[i].effect;
        const auto& activity = command["args"]["activity"];
        EXPECT_EQ(activity["details"], rows[i].details) << rows[i].effect;
        EXPECT_EQ(activity["assets"], rows[i].assets) << rows[i].effect;
        EXPECT_EQ(activity["buttons"],
                  nlohmann::json::parse(
                      R"([{"label":"Download Nurvo","url":"https://example.test/download"}])"));
        // Each activity carries the download button from the setup and a start timestamp.
        EXPECT_TRUE(activity["timestamps"]["start"].is_number_unsigned());
    }
}

TEST_F(FakePeerTest, RefusalIsRetriedNoSoonerThanThirtySeconds) {
    CapturedLog& log = CapturedLog::fresh();
    FakeDiscord peer(dir.path(), 0, "error");
    ASSERT_TRUE(peer.ready());
    PresenceSetup setup{"1", "https://example.test/download", opener.get(), &timing};
    PresenceState state(1000, timing.now());
    const auto start = timing.now();
    const PresenceTarget target{"Celeste", std::nullopt, false, 0};
    // The peer's "error" scenario refuses the activity.
    update_presence(setup, state, target, start);
    // At 29 s no new attempt is made: still one log line and only the three events of the first
    // connection.
    update_presence(setup, state, target, start + 29s);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message,
              "discord: presence not shown (Discord refused activity: \"bad activity\"); "
              "retrying every 30 s");
    EXPECT_EQ(peer.events(3).size(), 3u);  // handshake, command, closed
    // At exactly 30 s a second connection is opened.
    update_presence(setup, state, target, start + 30s);
    const auto events = peer.events(6);
    EXPECT_EQ(events.back()["conn"], 2);
}

// Each row named by its effect: the scenario the peer plays and how the attempt ends.
TEST_F(FakePeerTest, Exchanges) {
    // The expected text is taken from the same parser, so the row follows its wording.
    const std::string garbage_error =
        json::parse(R"({"evt": READY})", json::Form::pipe).error().message;
    // wrong_nonce is expected to succeed; the rest end with the closing message, "closed", the
    // size limit, the parser's error, the deadline and the end-of-data text.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
        {"wrong_nonce", std::nullopt},
        {"close_message", "Invalid Client ID"},
        {"close_plain", "closed"},
        {"too_big", "frame too big"},
        {"garbage", garbage_error},
        {"silent", "Discord didn't answer"},
        {"hangup", std::string(end_of_data_message)},
    };
    // Each attempt starts its own peer on index 0 and kills it on return.
    for (const auto& [scenario, error] : rows) {
        EXPECT_EQ(attempt(scenario), error) << scenario;
    }
}

TEST_F(FakePeerTest, PingDuringTheHandshakeIsAnsweredWithIdenticalBytes) {
    FakeDiscord peer(dir.path(), 0, "ping");
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(connect(*opener, timing, "1", 42).has_value());
    const auto frames = peer.frames(2);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1]["op"], 4);
    // The ping's spacing and "2.50" come back unchanged.
    EXPECT_EQ(frames[1]["payload"], R"({ "nonce" : "p1", "x": [1, 2.50] })");
}

TEST_F(FakePeerTest, PeerThatNeverReadsStopsALargeWrite) {
    FakeDiscord peer(dir.path(), 0, "no_read");
    ASSERT_TRUE(peer.ready());
    auto connection = connect(*opener, timing, "1", 42);
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    // Far more than the socket's buffers hold.
    json::Value large = json::Value::string(std::string(8 << 20, 'x'));
    (*connection)->deadline = timing.now() + 500ms;
    auto written = write_frame(**connection, Opcode::frame, large);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Discord isn't reading");
}

TEST_F(FakePeerTest, SilentPeerFailsAtTheRealTenSecondDeadline) {
    FakeDiscord peer(dir.path(), 0, "silent");
    ASSERT_TRUE(peer.ready());
    // Real timing, so the handshake's 10 s deadline is measured in wall time and must land between
    // 10 and 11 s.
    const Timing real = Timing::real();
    const auto start = std::chrono::steady_clock::now();
    auto connection = connect(*opener, real, "1", 42);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, "Discord didn't answer");
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 11s);
}

TEST_F(FakePeerTest, MissingSocketsAreSkippedUpToTheNinth) {
    // Only index 9 is served, so sockets 0 to 8 are missing and must be skipped; one frame, the
    // handshake, reaches the peer.
    FakeDiscord peer(dir.path(), 9, "ready");
    ASSERT_TRUE(peer.ready());
    ASSERT_TRUE(connect(*opener, timing, "1", 42).has_value());
    EXPECT_EQ(peer.frames(1).size(), 1u);
}

TEST_F(FakePeerTest, SocketOfAnotherUserIsSkipped) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to serve a socket as user 65534";
    }
    // Lets user 65534 create its socket in the folder.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    FakeDiscord foreign(dir.path(), 0, "ready", 65534);
    ASSERT_TRUE(foreign.ready());
    FakeDiscord ours(dir.path(), 1, "ready");
    ASSERT_TRUE(ours.ready());
    ASSERT_TRUE(std::filesystem::exists(dir / "discord-ipc-0"));
    auto connection = connect(*opener, timing, "1", 42);
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    EXPECT_EQ(ours.frames(1).size(), 1u);
    // The connection is released before the foreign peer's record is read.
    connection->reset();
    EXPECT_TRUE(foreign.frames().empty());  // never written to
}

TEST_F(FakePeerTest, NoSocketAtAllFailsWithTheLastError) {
    // No peer is started, so every socket is missing and the last error is ENOENT's text.
    auto connection = connect(*opener, timing, "1", 42);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, os::os_error_message(ENOENT));
}

// Opt-in (NURVO_SLOW_TESTS=1), a minute of wall time: with no Discord listening the presence
// thread costs next to nothing.
TEST(PresenceThread, CostsLittleCpuWithoutDiscord) {
    const char* slow = std::getenv("NURVO_SLOW_TESTS");
    // Runs only when the variable is exactly "1".
    if (slow == nullptr || std::string_view(slow) != "1") {
        GTEST_SKIP() << "set NURVO_SLOW_TESTS=1 to run the presence thread for 60 s";
    }
    // Stops only through the atomic flag; every other answer is fixed, so the thread keeps trying
    // to show Celeste.
    struct Always final : PresenceSource {
        std::atomic<bool> stop = false;
        bool stop_requested() override { return stop; }
        bool presence_enabled() override { return true; }
        bool capture_running() override { return true; }
        std::optional<SeenGame> detected_game() override { return SeenGame{"Celeste", 1}; }
        std::optional<std::string> icon_for(std::string_view) override { return std::nullopt; }
        std::uint32_t window_process(std::int64_t) override { return 4242; }
    };
    TempDir runtime;
    // Points XDG_RUNTIME_DIR at an empty folder, so no Discord socket is there to find.
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1), 0);
    auto source = std::make_shared<Always>();
    auto thread = start_presence("1234", "https://example.test/download", source);
    ASSERT_TRUE(thread.has_value());
    // The floor beside it: a thread that only wakes every 5 s.
    std::atomic<bool> floor_stop = false;
    // The reference thread whose CPU time is printed beside the presence thread's.
    std::thread floor([&floor_stop] {
        while (!floor_stop) {
            std::this_thread::sleep_for(5s);
        }
    });
    // Reads a thread's own CPU clock in milliseconds, -1 on failure: 1 s and 500000 ns give
    // 1000.5.
    const auto cpu_ms = [](std::thread& of) {
        clockid_t clock{};
        timespec used{};
        if (::pthread_getcpuclockid(of.native_handle(), &clock) != 0 ||
            ::clock_gettime(clock, &used) != 0) {
            return -1.0;
        }
        return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
    };
    // The first step (thread start, one attempt over ten sockets), then the rest of the minute.
    std::this_thread::sleep_for(1s);
    const double first_ms = cpu_ms(*thread);
    std::this_thread::sleep_for(59s);
    const double used_ms = cpu_ms(*thread);
    const double floor_ms = cpu_ms(floor);
    // Both flags are set before joining, since each thread loops until its flag is seen.
    source->stop = true;
    floor_stop = true;
    thread->join();
    floor.join();
    std::printf(
        "presence thread CPU time without Discord: %.3f ms in the first second, "
        "%.3f ms over 60 s; a thread only sleeping 5 s at a time: %.3f ms\n",
        first_ms, used_ms, floor_ms);
    // Only the presence thread is held to a limit, 10 ms over the minute; the reference figure is
    // just printed.
    EXPECT_LT(used_ms, 10.0);
}

}  // namespace
}  // namespace nurvo::discord
