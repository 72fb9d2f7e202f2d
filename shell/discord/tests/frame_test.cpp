// Frames on the wire and the non-blocking reads and writes under a deadline.
#include <gtest/gtest.h>

#include "core/json/parse.h"
#include "shell/discord/connection.h"
#include "shell/discord/tests/memory_peer.h"

namespace nurvo::discord {
namespace {

using testing::FakeClock;
using testing::MemoryPeer;

// The constructor sets the deadline one command timeout ahead of the fake clock, since these calls
// work against connection.deadline rather than starting a timer of their own.
struct Fixture {
    FakeClock clock;
    Timing timing = clock.timing();
    std::shared_ptr<MemoryPeer> peer = std::make_shared<MemoryPeer>();
    DiscordConnection connection{testing::memory_stream(peer), timing};

    Fixture() { connection.deadline = clock.now + timing.command_timeout; }
};

// Eight bytes: opcode, then length, each as 32-bit little-endian, e.g. header(1, 18) gives 01 00
// 00 00 12 00 00 00.
std::string header(std::uint32_t opcode, std::uint32_t length) {
    std::string bytes;
    for (std::uint32_t value : {opcode, length}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    return bytes;
}

TEST(Frame, HeaderIsOpcodeThenLengthLittleEndian) {
    EXPECT_EQ(encode_frame(1, "{}"), std::string("\x01\x00\x00\x00\x02\x00\x00\x00{}", 10));
    // 0x04030201 comes out as 01 02 03 04, and an empty payload gives length 0 and only the
    // header.
    EXPECT_EQ(encode_frame(0x04030201, ""), std::string("\x01\x02\x03\x04\x00\x00\x00\x00", 8));
}

TEST(Frame, WriteSendsCompactJson) {
    Fixture f;
    auto value = json::parse(R"({ "a" : [1, 2.5, "é"] })", json::Form::pipe);
    ASSERT_TRUE(write_frame(f.connection, Opcode::frame, *value).has_value());
    // Spaces are dropped and é stays as two UTF-8 bytes: {"a":[1,2.5,"é"]} is 18 bytes.
    EXPECT_EQ(f.peer->from_client, header(1, 18) + R"({"a":[1,2.5,"é"]})");
}

TEST(Frame, PartialWritesContinueAndStalledWritesPoll) {
    Fixture f;
    // Each write accepts at most 3 bytes, so the 18 bytes take six writes.
    f.peer->write_capacity = 3;
    ASSERT_TRUE(write_frame_bytes(f.connection, Opcode::ping, "0123456789").has_value());
    EXPECT_EQ(f.peer->from_client, header(3, 10) + "0123456789");
    // No sleeps: a partial write is continued at once, and polling starts only when nothing was
    // taken.
    EXPECT_EQ(f.clock.sleeps, 0u);
}

TEST(Frame, PeerThatNeverReadsFailsAtTheDeadline) {
    Fixture f;
    f.peer->write_capacity = 0;
    auto written = write_frame_bytes(f.connection, Opcode::frame, "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Discord isn't reading");
    // Retried every 25 ms until the 10 s deadline, and no further.
    EXPECT_EQ(f.clock.slept, 10s);
    // 10 s at 25 ms a try is 400 sleeps.
    EXPECT_EQ(f.clock.sleeps, 400u);
}

TEST(Frame, WriteErrorFailsAtOnce) {
    Fixture f;
    // A write error is returned with its own text and no sleep.
    f.peer->write_error = Error{"Broken pipe"};
    auto written = write_frame_bytes(f.connection, Opcode::frame, "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "Broken pipe");
    EXPECT_EQ(f.clock.sleeps, 0u);
}

TEST(Frame, ReadsAFrameArrivingInPieces) {
    Fixture f;
    f.peer->send(1, R"({"evt":"READY"})");
    // Each read hands out 3 bytes, so header and payload arrive in pieces and are reassembled.
    f.peer->read_chunk = 3;
    auto frame = read_frame(f.connection);
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->opcode, 1u);
    EXPECT_EQ(frame->payload, R"({"evt":"READY"})");
    ASSERT_TRUE(frame->value.is_object());
    EXPECT_EQ(frame->value.find("evt")->as_string(), "READY");
}

TEST(Frame, LargestPayloadIsAccepted) {
    Fixture f;
    // 65534 'x' plus two quotes is 65536 bytes, the largest payload accepted.
    const std::string payload = "\"" + std::string(65534, 'x') + "\"";
    f.peer->send(1, payload);
    auto frame = read_frame(f.connection);
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->payload.size(), 65536u);
}

TEST(Frame, TooBigIsRefusedBeforeThePayloadIsRead) {
    Fixture f;
    // 65537 is one byte over the limit.
    f.peer->to_client = header(1, 65537) + "{}";
    auto frame = read_frame(f.connection);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, "frame too big");
    // Only the eight header bytes were consumed; the payload is left unread.
    EXPECT_EQ(f.peer->to_client, "{}");
}

TEST(Frame, PayloadThatIsNotJsonGivesTheReadersError) {
    // Truncated text, plain words, an empty payload and two values in a row each fail with exactly
    // the parser's own message.
    for (std::string_view garbage : {"{\"evt\":", "not json", "", "{} {}"}) {
        Fixture f;
        f.peer->send(1, garbage);
        auto frame = read_frame(f.connection);
        ASSERT_FALSE(frame.has_value()) << garbage;
        EXPECT_EQ(frame.error().message, json::parse(garbage, json::Form::pipe).error().message);
    }
}

TEST(Frame, SilentPeerFailsAtTheDeadline) {
    // In the header and in the middle of the payload alike.
    for (const std::string& partial : {std::string(), header(1, 10) + "{\"a\""}) {
        // Both the empty stream and the half-received payload wait out the full 10 s.
        Fixture f;
        f.peer->to_client = partial;
        auto frame = read_frame(f.connection);
        ASSERT_FALSE(frame.has_value());
        EXPECT_EQ(frame.error().message, "Discord didn't answer");
        EXPECT_EQ(f.clock.slept, 10s);
    }
}

TEST(Frame, PeerThatClosesIsTheEndOfData) {
    Fixture f;
    // The header promises 10 bytes, but the peer has ended, which is reported as unexpected_eof.
    f.peer->to_client = header(1, 10);
    f.peer->ended = true;
    auto frame = read_frame(f.connection);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, end_of_data_message);
    EXPECT_EQ(frame.error().kind, ErrorKind::unexpected_eof);
}

TEST(Frame, FailingPeekGivesTheSystemError) {
    Fixture f;
    // A failing peek is returned at once with the system's text, without sleeping.
    f.peer->peek_error = Error{"The pipe has been ended."};
    auto frame = read_frame(f.connection);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().message, "The pipe has been ended.");
    EXPECT_EQ(f.clock.sleeps, 0u);
}

}  // namespace
}  // namespace nurvo::discord
