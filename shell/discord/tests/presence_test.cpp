// The presence state machine on a simulated timeline against an in-memory Discord client.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/testing/captured_log.h"
#include "shell/discord/connect.h"
#include "shell/discord/presence.h"
#include "shell/discord/tests/memory_peer.h"

namespace nurvo::discord {
namespace {

using nurvo::testing::CapturedLog;
using testing::FakeClock;
using testing::MemoryOpener;
using testing::MemoryPeer;

// The program's own process id given to PresenceState; commands announced for our own process
// carry it as args.pid.
constexpr std::uint32_t own_pid = 1000;

// Declaration order matters: the log is reset first, timing captures clock, setup points at opener
// and timing, and state starts at the clock's current time, which the early and late game tests
// measure from.
struct Harness {
    explicit Harness(MemoryOpener::Behaviour behaviour = testing::discord_on_pipe_zero())
        : opener(std::move(behaviour)) {}

    CapturedLog& log = CapturedLog::fresh();
    FakeClock clock;
    Timing timing = clock.timing();
    MemoryOpener opener;
    PresenceSetup setup{"123", "https://example.test/download", &opener, &timing};
    PresenceState state{own_pid, clock.now};

    // Updates at the current simulated time; tests move that time with clock.advance between
    // calls.
    void update(const std::optional<PresenceTarget>& target) {
        update_presence(setup, state, target, clock.now);
    }
    // Runs the loop's rhythm: one update every 5 s for `span`.
    void run(const std::optional<PresenceTarget>& target, Duration span) {
        // Updates at the start and then every 5 s before end, so a span of 60 s gives 12 updates,
        // at 0 to 55 s, and leaves the clock at the end.
        const auto end = clock.now + span;
        while (clock.now < end) {
            update(target);
            clock.advance(5s);
        }
    }

    // Every SET_ACTIVITY command any peer received, in order.
    std::vector<nlohmann::json> commands() const {
        // Includes the frames written to closed peers, so the list covers every connection's
        // history.
        std::vector<nlohmann::json> out;
        for (const auto& peer : opener.peers) {
            for (const auto& frame : peer->frames()) {
                if (frame.opcode == 1) {
                    out.push_back(nlohmann::json::parse(frame.payload));
                }
            }
        }
        return out;
    }
    // Only records for the discord target at the given level are kept, in logging order.
    std::vector<std::string> lines(log::Level level) const {
        std::vector<std::string> out;
        for (const auto& record : log.records()) {
            if (record.level == level && record.target == "Nurvo::discord") {
                out.push_back(record.message);
            }
        }
        return out;
    }
};

// A given pid marks the process as known; without one the id is 0 and marked unknown.
PresenceTarget game(std::string name, std::optional<std::uint32_t> pid = std::nullopt,
                    std::optional<std::string> icon = std::nullopt) {
    return PresenceTarget{std::move(name), std::move(icon), pid.has_value(), pid.value_or(0)};
}

// With no target for 60 s, no pipe is ever asked for.
TEST(Presence, NoTargetOpensNothing) {
    Harness h;
    h.run(std::nullopt, 60s);
    EXPECT_TRUE(h.opener.tried.empty());
}

// Twelve updates over 55 s send only one command, whose start timestamp is the wall time of the
// first update.
TEST(Presence, ShowsOnceAndResendsAfterSixtySeconds) {
    Harness h;
    const auto start_unix = h.clock.unix_seconds();
    h.run(game("Celeste"), 60s);  // updates at 0, 5, ..., 55 s
    auto commands = h.commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0]["args"]["pid"], own_pid);
    EXPECT_EQ(commands[0]["args"]["activity"]["timestamps"]["start"], start_unix);
    EXPECT_EQ(
        h.lines(log::Level::info),
        std::vector<std::string>{"discord: showing \"Clipping Celeste\" (on Nurvo's process)"});

    h.update(game("Celeste"));  // 60 s: the same activity again, on the same connection
    commands = h.commands();
    ASSERT_EQ(commands.size(), 2u);
    // The refresh is the second command on the same connection, so its nonce counts on to "2".
    EXPECT_EQ(commands[1]["nonce"], "2");
    EXPECT_EQ(commands[1]["args"]["activity"], commands[0]["args"]["activity"]);
    EXPECT_EQ(h.opener.peers.size(), 1u);
    EXPECT_EQ(h.lines(log::Level::info).size(), 1u);  // no new line for a refresh
}

// An icon change 5 s after the first show is sent without waiting for the 60 s refresh, and it
// keeps the original start time.
TEST(Presence, IconChangeIsSentAtOnce) {
    Harness h;
    h.update(game("Celeste"));
    h.clock.advance(5s);
    h.update(game("Celeste", std::nullopt, "celeste"));
    const auto commands = h.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1]["args"]["activity"]["assets"]["large_image"], "celeste");
    EXPECT_EQ(commands[1]["args"]["activity"]["timestamps"],
              commands[0]["args"]["activity"]["timestamps"]);
}

// Losing the target closes the connection without writing anything more, and the clearing is
// logged only at debug level.
TEST(Presence, TargetGoneClosesTheConnectionAndSendsNothing) {
    Harness h;
    h.update(game("Celeste"));
    ASSERT_EQ(h.opener.peers.size(), 1u);
    const auto peer = h.opener.peers[0];
    const auto bytes_before = peer->from_client.size();
    h.clock.advance(5s);
    h.update(std::nullopt);
    EXPECT_TRUE(peer->closed_by_client);
    EXPECT_EQ(peer->from_client.size(), bytes_before);
    EXPECT_EQ(h.lines(log::Level::debug), std::vector<std::string>{"discord: presence cleared"});
    // The game back: a new connection, a new start time, the nonce from 1 again.
    h.clock.advance(5s);
    h.update(game("Celeste"));
    ASSERT_EQ(h.opener.peers.size(), 2u);
    const auto commands = h.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1]["nonce"], "1");
    // The two 5 s advances put the second start time 10 s after the first.
    EXPECT_EQ(commands[1]["args"]["activity"]["timestamps"]["start"],
              commands[0]["args"]["activity"]["timestamps"]["start"].get<std::uint64_t>() + 10);
}

// Of the 5 s updates over 90 s, only those at 0, 30 and 60 s try the pipes, each trying all
// pipe_count indices; the first failure is logged at info and later ones at debug.
TEST(Presence, FailuresAreRetriedEveryThirtySecondsAndLoggedOnceAtInfo) {
    Harness h(testing::no_discord());
    h.run(game("Celeste"), 90s);  // attempts at 0, 30 and 60 s
    EXPECT_EQ(h.opener.tried.size(), 3u * pipe_count);
    EXPECT_EQ(h.lines(log::Level::info),
              std::vector<std::string>{"discord: presence not shown (The system cannot find the "
                                       "file specified.); retrying every 30 s"});
    EXPECT_EQ(h.lines(log::Level::debug),
              (std::vector<std::string>{
                  "discord: still not shown (The system cannot find the file specified.)",
                  "discord: still not shown (The system cannot find the file specified.)"}));
}

// Pipe 0 answers the handshake but rejects every command with an ERROR event that carries the
// command's nonce.
TEST(Presence, RefusalFailsTheAttemptAndRetriesNoSoonerThanThirtySeconds) {
    Harness h([](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
        if (index != 0) {
            return tl::unexpected(testing::missing_pipe());
        }
        auto peer = std::make_shared<MemoryPeer>();
        peer->on_frame = [](MemoryPeer& p, const testing::PeerFrame& frame) {
            if (frame.opcode == 0) {
                testing::answer_like_discord(p, frame);
            } else {
                const auto nonce = nlohmann::json::parse(frame.payload)["nonce"];
                p.send(1, nlohmann::json{{"evt", "ERROR"},
                                         {"data", {{"message", "bad activity"}}},
                                         {"nonce", nonce}}
                              .dump());
            }
        };
        return peer;
    });
    // Six updates, at 0 to 25 s: the first fails on the refusal and closes its connection, and
    // none of the others opens a new one.
    h.run(game("Celeste"), 30s);
    ASSERT_EQ(h.opener.peers.size(), 1u);
    EXPECT_TRUE(h.opener.peers[0]->closed_by_client);
    EXPECT_EQ(h.lines(log::Level::info),
              std::vector<std::string>{"discord: presence not shown (Discord refused activity: "
                                       "\"bad activity\"); retrying every 30 s"});
    h.update(game("Celeste"));  // 30 s
    EXPECT_EQ(h.opener.peers.size(), 2u);
}

// At 14 s after the state began the game counts as early, so the command names our own process,
// and it keeps doing so through two minutes of refreshes.
TEST(Presence, EarlyGameIsAnnouncedForTheProgramsOwnProcess) {
    Harness h;
    h.clock.advance(14s);
    h.update(game("Hades", 4242));
    ASSERT_EQ(h.commands().size(), 1u);
    EXPECT_EQ(h.commands()[0]["args"]["pid"], own_pid);
    // It stays on the program's process: the game never becomes late.
    h.run(game("Hades", 4242), 120s);
    for (const auto& command : h.commands()) {
        EXPECT_EQ(command["args"]["pid"], own_pid);
    }
}

// At 15 s after the state began the game counts as late, so the first show names the game's
// process; with the early test this puts the boundary between 14 and 15 s.
TEST(Presence, LateGameIsAnnouncedForItsProcessFirstThenForOursAfterAReconnection) {
    Harness h;
    h.clock.advance(15s);
    h.update(game("Hades", 4242));
    ASSERT_EQ(h.commands().size(), 1u);
    EXPECT_EQ(h.commands()[0]["args"]["pid"], 4242);
    EXPECT_EQ(
        h.lines(log::Level::info),
        std::vector<std::string>{"discord: showing \"Clipping Hades\" (on the game's process)"});
    // Refreshed on the same connection, still for the game.
    h.clock.advance(60s);
    h.update(game("Hades", 4242));
    ASSERT_EQ(h.commands().size(), 2u);
    EXPECT_EQ(h.commands()[1]["args"]["pid"], 4242);
    // Discord goes away; the next attempt, 30 s later, reconnects for our own process.
    h.opener.peers[0]->ended = true;
    // Without on_frame the refresh command gets no reply, so that refresh fails.
    h.opener.peers[0]->on_frame = nullptr;
    h.clock.advance(60s);
    h.update(game("Hades", 4242));
    // The failing refresh does not open a new pipe at once; the next try waits for the 30 s retry.
    EXPECT_EQ(h.opener.peers.size(), 1u);
    h.clock.advance(30s);
    h.update(game("Hades", 4242));
    ASSERT_EQ(h.opener.peers.size(), 2u);
    const auto commands = h.commands();
    EXPECT_EQ(commands.back()["args"]["pid"], own_pid);
    EXPECT_EQ(h.lines(log::Level::info).back(),
              "discord: showing \"Clipping Hades\" (on Nurvo's process)");
}

// Only two commands in all: the switch at 25 s opened the second peer, and the update at 30 s
// without a pid sends nothing.
TEST(Presence, PidKnownLaterIsKeptAndUnknownDoesNotForgetIt) {
    Harness h;
    h.clock.advance(20s);
    h.update(game("Hades"));  // late, pid unknown: our own
    h.clock.advance(5s);
    h.update(game("Hades", 4242));  // now known and never announced: the game's
    h.clock.advance(5s);
    h.update(game("Hades"));  // unknown again: the known one stays
    const auto commands = h.commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0]["args"]["pid"], own_pid);
    EXPECT_EQ(commands[1]["args"]["pid"], 4242);
    // The switch replaced the connection.
    ASSERT_EQ(h.opener.peers.size(), 2u);
    EXPECT_TRUE(h.opener.peers[0]->closed_by_client);
    EXPECT_FALSE(h.opener.peers[1]->closed_by_client);
}

// The behaviour records, at each opening, whether the previous peer is still open; the new pid
// 5151 forces a new connection while no pipe can be opened.
TEST(Presence, ReplacedConnectionIsClosedAfterTheNewAttemptEvenWhenItFails) {
    bool discord_up = true;
    std::shared_ptr<MemoryPeer> old_peer;
    bool old_open_during_attempt = false;
    Harness h([&](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
        if (old_peer) {
            old_open_during_attempt = !old_peer->closed_by_client;
        }
        if (!discord_up || index != 0) {
            return tl::unexpected(testing::missing_pipe());
        }
        auto peer = std::make_shared<MemoryPeer>();
        peer->on_frame = testing::answer_like_discord;
        return peer;
    });
    h.clock.advance(20s);
    h.update(game("Hades", 4242));
    ASSERT_EQ(h.opener.peers.size(), 1u);
    old_peer = h.opener.peers[0];
    // The game restarted under another process: a new connection is needed, and fails.
    discord_up = false;
    h.clock.advance(5s);
    h.update(game("Hades", 5151));
    // The old connection was still open while the new one was tried, was closed afterwards, and no
    // connection is left in the state.
    EXPECT_TRUE(old_open_during_attempt);
    EXPECT_TRUE(old_peer->closed_by_client);
    EXPECT_FALSE(h.state.connection);
    EXPECT_EQ(h.lines(log::Level::info).back(),
              "discord: presence not shown (The system cannot find the file specified.); "
              "retrying every 30 s");
}

// An hour of 5 s updates: with Discord present, one command per 60 s on a single connection;
// without it, one attempt per 30 s, 120 in all.
TEST(Presence, SimulatedHourKeepsTheRates) {
    {
        Harness h;
        h.run(game("Celeste"), 3600s);
        EXPECT_EQ(h.commands().size(), 60u);  // one per 60 s
        EXPECT_EQ(h.opener.peers.size(), 1u);
    }
    {
        Harness h(testing::no_discord());
        h.run(game("Celeste"), 3600s);
        EXPECT_EQ(h.opener.tried.size(), 120u * pipe_count);  // one attempt per 30 s
    }
}

}  // namespace
}  // namespace nurvo::discord
