// The handshake and the activity command against an in-memory peer.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json/parse.h"
#include "shell/discord/connect.h"
#include "shell/discord/exchange.h"
#include "shell/discord/tests/memory_peer.h"

namespace nurvo::discord {
namespace {

using testing::FakeClock;
using testing::MemoryPeer;
using testing::PeerFrame;

// Each fixture pairs a fake clock with a memory peer and a connection over that peer's stream; the
// peer is shared so a test can queue replies before a call and inspect the frames the client wrote
// after it.
struct Fixture {
    FakeClock clock;
    Timing timing = clock.timing();
    std::shared_ptr<MemoryPeer> peer = std::make_shared<MemoryPeer>();
    DiscordConnection connection{testing::memory_stream(peer), timing};
};

// The READY dispatch that a handshake waits for on opcode 1.
constexpr std::string_view ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";

// The activity is parsed in pipe form and dereferenced directly, so the literal must stay valid
// JSON.
json::Value activity() {
    return *json::parse(R"({"details":"Clipping X"})", json::Form::pipe);
}

// The handshake writes exactly one frame, opcode 0, with "v" before "client_id" and no spaces.
TEST(Handshake, SendsVersionAndClientIdExactly) {
    Fixture f;
    f.peer->send(1, ready);
    ASSERT_TRUE(handshake(f.connection, "1234567890").has_value());
    const auto frames = f.peer->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].payload, R"({"v":1,"client_id":"1234567890"})");
}

// What the peer sends after the handshake, and how the handshake ends.
struct HandshakeCase {
    // Names the case in failure output.
    const char* effect;
    std::vector<PeerFrame> replies;
    std::optional<std::string> error;  // none: READY accepted
};

// Replies are queued before the call, so the client reads them in order: opcodes other than 1, 2
// and 3 are skipped, the first opcode-1 frame decides even when READY follows it, and a missing or
// non-string evt is reported as its JSON text ("null" when absent or when the reply is not an
// object); opcode 2 ends with its message, or "closed" when the message is missing or not a
// string.
TEST(Handshake, Replies) {
    const std::vector<HandshakeCase> cases = {
        {"READY accepted", {{1, std::string(ready)}}, std::nullopt},
        {"other opcodes skipped", {{4, "{}"}, {7, "[]"}, {1, std::string(ready)}}, std::nullopt},
        {"first opcode-1 frame decides",
         {{1, R"({"evt":"ERROR"})"}, {1, std::string(ready)}},
         R"(no READY: "ERROR")"},
        {"no evt at all", {{1, R"({"cmd":"DISPATCH"})"}}, "no READY: null"},
        {"evt not a string", {{1, R"({"evt":{"a":1}})"}}, R"(no READY: {"a":1})"},
        {"reply not an object", {{1, "[1]"}}, "no READY: null"},
        {"close with message",
         {{2, R"({"code":4000,"message":"Invalid Client ID"})"}},
         "Invalid Client ID"},
        {"close without message", {{2, R"({"code":1000})"}}, "closed"},
        {"close with a message that is not text", {{2, R"({"message":5})"}}, "closed"},
    };
    // Each case gets a fresh fixture, so no queued reply or written frame leaks between cases.
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& reply : c.replies) {
            f.peer->send(reply.opcode, reply.payload);
        }
        auto made = handshake(f.connection, "1");
        if (c.error) {
            ASSERT_FALSE(made.has_value()) << c.effect;
            EXPECT_EQ(made.error().message, *c.error) << c.effect;
        } else {
            // gtest streams the message only when the expectation fails, so error() is read only
            // when made holds an error.
            EXPECT_TRUE(made.has_value()) << c.effect << ": " << made.error().message;
        }
    }
}

// Opcode 3 is a ping; the answer is opcode 4 with the payload byte for byte, spaces, the escape
// and "1.50" included, so the client echoes the raw text rather than re-serialising the parsed
// value.
TEST(Handshake, PingIsAnsweredWithTheSameBytes) {
    Fixture f;
    const std::string ping = R"({ "nonce" : "a\u00e9", "n": 1.50 })";
    f.peer->send(3, ping);
    f.peer->send(1, ready);
    ASSERT_TRUE(handshake(f.connection, "1").has_value());
    const auto frames = f.peer->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].opcode, 4u);
    EXPECT_EQ(frames[1].payload, ping);
}

// With nothing queued the fake clock records exactly 10 s of sleeping before the error, which puts
// the handshake deadline at ten seconds.
TEST(Handshake, SilentPeerFailsAfterTenSeconds) {
    Fixture f;
    auto made = handshake(f.connection, "1");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message, "Discord didn't answer");
    EXPECT_EQ(f.clock.slept, 10s);
}

// on_read advances the clock 11 s on each read, so the deadline has passed once the skipped
// opcode-4 frame is read; the test expects this to give a different text from the silent case.
TEST(Handshake, DeadlinePassingBetweenFramesIsTheCommandsText) {
    Fixture f;
    // A skipped frame that takes past the deadline to arrive; READY would come after it.
    f.peer->send(4, "{}");
    f.peer->send(1, ready);
    f.peer->on_read = [&f] { f.clock.advance(11s); };
    auto made = handshake(f.connection, "1");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().message, "Discord didn't answer the command");
}

// nonce and evt are spliced in as raw JSON, so callers pass quoted text for strings: R"("1")" is
// the string "1", while "1" is the number 1; the doubled braces are fmt's escape for literal
// braces.
std::string reply_with_nonce(std::string_view nonce, std::string_view evt = "null") {
    return fmt::format(R"({{"cmd":"SET_ACTIVITY","data":{{}},"evt":{},"nonce":{}}})", evt, nonce);
}

// answer_like_discord replies to each command, so both calls succeed; the nonce is a string
// counting "1", "2", and pid and activity sit under "args".
TEST(Command, CarriesPidActivityAndNonceCountingFromOne) {
    Fixture f;
    f.peer->on_frame = testing::answer_like_discord;
    ASSERT_TRUE(set_activity(f.connection, 4242, activity()).has_value());
    ASSERT_TRUE(set_activity(f.connection, 4242, activity()).has_value());
    const auto frames = f.peer->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].opcode, 1u);
    EXPECT_EQ(
        frames[0].payload,
        R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"details":"Clipping X"}},"nonce":"1"})");
    EXPECT_EQ(nlohmann::json::parse(frames[1].payload)["nonce"], "2");
}

struct CommandCase {
    const char* effect;
    std::vector<PeerFrame> replies;
    std::optional<std::string> error;
};

// A reply counts only when its nonce is the string "1": another nonce (even with evt ERROR), the
// number 1 and nonce-less events are all skipped, while evt ERROR with the right nonce fails with
// data.message as JSON text, or "null" without one.
TEST(Command, Replies) {
    const std::vector<CommandCase> cases = {
        {"reply with the nonce", {{1, reply_with_nonce(R"("1")")}}, std::nullopt},
        {"another nonce ignored, the right one accepted",
         {{1, reply_with_nonce(R"("7")", R"("ERROR")")},
          {1, reply_with_nonce("1")},
          {1, reply_with_nonce(R"("1")")}},
         std::nullopt},
        {"events ignored",
         {{1, R"({"evt":"ACTIVITY_JOIN"})"}, {1, reply_with_nonce(R"("1")")}},
         std::nullopt},
        {"error with a message",
         {{1,
           R"({"cmd":"SET_ACTIVITY","data":{"code":4000,"message":"child \"activity\" fails"},"evt":"ERROR","nonce":"1"})"}},
         R"(Discord refused activity: "child \"activity\" fails")"},
        {"error without a message",
         {{1, reply_with_nonce(R"("1")", R"("ERROR")")}},
         "Discord refused activity: null"},
        {"close during the command", {{2, R"({"message":"bye"})"}}, "bye"},
        {"silence", {}, "Discord didn't answer"},
    };
    // Each case starts from a fresh fixture, so the nonce sent is always "1".
    for (const auto& c : cases) {
        Fixture f;
        for (const auto& reply : c.replies) {
            f.peer->send(reply.opcode, reply.payload);
        }
        auto sent = set_activity(f.connection, 1, activity());
        if (c.error) {
            ASSERT_FALSE(sent.has_value()) << c.effect;
            EXPECT_EQ(sent.error().message, *c.error) << c.effect;
        } else {
            EXPECT_TRUE(sent.has_value()) << c.effect << ": " << sent.error().message;
        }
    }
}

// Frame 0 is the command itself; the ping queued ahead of the reply is answered as frame 1 before
// the reply is accepted.
TEST(Command, PingWhileWaitingIsAnswered) {
    Fixture f;
    f.peer->send(3, "[1]");
    f.peer->send(1, reply_with_nonce(R"("1")"));
    ASSERT_TRUE(set_activity(f.connection, 1, activity()).has_value());
    const auto frames = f.peer->frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].opcode, 4u);
    EXPECT_EQ(frames[1].payload, "[1]");
}

// Connecting over the pipes 0 to 9.
TEST(Connect, UsesTheFirstPipeThatOpensAndPassesTheOwnerCheck) {
    FakeClock clock;
    const Timing timing = clock.timing();
    // Indices 0 to 3 are missing and 4 fails the owner check, so the expected tried list 0 to 5
    // shows that both failures move on to the next pipe and the first working pipe ends the
    // search.
    testing::MemoryOpener opener(
        [](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
            if (index < 4) {
                return tl::unexpected(testing::missing_pipe());
            }
            if (index == 4) {
                return tl::unexpected(
                    OpenFailure{Error{"the pipe belongs to another Windows user"}});
            }
            auto peer = std::make_shared<MemoryPeer>();
            peer->on_frame = testing::answer_like_discord;
            return peer;
        });
    auto connection = connect(opener, timing, "1", 77);
    ASSERT_TRUE(connection.has_value()) << connection.error().message;
    EXPECT_EQ((*connection)->process_id, 77u);
    // Nonce 0 after the handshake means the first command carries "1".
    EXPECT_EQ((*connection)->nonce, 0u);
    EXPECT_EQ(opener.tried, (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
}

TEST(Connect, AFailedHandshakeEndsTheAttempt) {
    FakeClock clock;
    const Timing timing = clock.timing();
    // Every index would close at once, yet only index 0 is tried: a handshake failure ends the
    // whole attempt, and the client closes that peer itself.
    testing::MemoryOpener opener(
        [](unsigned) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
            auto peer = std::make_shared<MemoryPeer>();
            peer->send(2, "{}");
            return peer;
        });
    auto connection = connect(opener, timing, "1", 77);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, "closed");
    EXPECT_EQ(opener.tried, std::vector<unsigned>{0});
    EXPECT_TRUE(opener.peers[0]->closed_by_client);
}

TEST(Connect, ModeFailureEndsTheAttempt) {
    FakeClock clock;
    const Timing timing = clock.timing();
    testing::MemoryOpener opener(
        [](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
            if (index == 0) {
                return tl::unexpected(testing::missing_pipe());
            }
            // The second OpenFailure field set to true stops the search at index 1 with this
            // message, while the missing pipe at index 0 was skipped.
            return tl::unexpected(OpenFailure{Error{"Access is denied."}, true});
        });
    auto connection = connect(opener, timing, "1", 77);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, "Access is denied.");
    EXPECT_EQ(opener.tried, (std::vector<unsigned>{0, 1}));
}

TEST(Connect, NoPipeGivesTheLastError) {
    FakeClock clock;
    const Timing timing = clock.timing();
    // Every index fails without that stop flag, so all ten pipes 0 to 9 are tried and the message
    // of index 9 is what connect returns.
    testing::MemoryOpener opener(
        [](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
            return tl::unexpected(OpenFailure{Error{fmt::format("pipe {} missing", index)}});
        });
    auto connection = connect(opener, timing, "1", 77);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().message, "pipe 9 missing");
    EXPECT_EQ(opener.tried.size(), 10u);
}

}  // namespace
}  // namespace nurvo::discord
