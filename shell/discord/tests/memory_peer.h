#pragma once
// Test support: an in-memory Discord client behind the byte-stream seam, and a fake clock
// whose sleeps move simulated time.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/discord/byte_stream.h"
#include "shell/discord/timing.h"

namespace nurvo::discord::testing {

// Simulated time: sleeping moves it, nothing else does. The wall clock moves with it.
class FakeClock {
  public:
    MonotonicTime now{std::chrono::hours(1000)};
    std::uint64_t unix_at_start = 1'700'000'000;
    Duration slept{};
    std::size_t sleeps = 0;

    void advance(Duration span) { now += span; }
    std::uint64_t unix_seconds() const;

    // A Timing reading this clock, with the real intervals.
    Timing timing();

  private:
    MonotonicTime start_ = now;
};

struct PeerFrame {
    std::uint32_t opcode = 0;
    std::string payload;
};

// The client's peer: what the client will read, what it wrote, and how the peer behaves.
struct MemoryPeer {
    std::string to_client;    // bytes waiting for the client
    std::string from_client;  // every byte the client wrote
    std::size_t write_capacity = std::numeric_limits<std::size_t>::max();  // per write
    std::size_t read_chunk = std::numeric_limits<std::size_t>::max();      // per peek
    bool ended = false;  // the peer closed: after to_client, the end
    std::optional<Error> peek_error;
    std::optional<Error> write_error;
    bool closed_by_client = false;
    // Called with every whole frame the client writes.
    std::function<void(MemoryPeer&, const PeerFrame&)> on_frame;
    // Called on every read of the client.
    std::function<void()> on_read;

    void send(std::uint32_t opcode, std::string_view payload);
    // The frames the client wrote, decoded.
    std::vector<PeerFrame> frames() const;
};

// A ByteStream over a shared MemoryPeer.
std::unique_ptr<ByteStream> memory_stream(std::shared_ptr<MemoryPeer> peer);

// Answers like the Discord client: READY to a handshake, an echo of the nonce to a command.
void answer_like_discord(MemoryPeer& peer, const PeerFrame& frame);

// Pipes 0 to 9 in memory: `behaviour` decides each opening; every opened peer is kept.
class MemoryOpener final : public PipeOpener {
  public:
    using Behaviour =
        std::function<tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure>(unsigned index)>;
    explicit MemoryOpener(Behaviour behaviour) : behaviour_(std::move(behaviour)) {}

    tl::expected<std::unique_ptr<ByteStream>, OpenFailure> open(unsigned index) override;

    std::vector<unsigned> tried;                     // every index asked for, in order
    std::vector<std::shared_ptr<MemoryPeer>> peers;  // every pipe opened, in order

  private:
    Behaviour behaviour_;
};

// A Discord client on pipe 0 that answers every handshake and command.
MemoryOpener::Behaviour discord_on_pipe_zero();
// No pipe exists.
MemoryOpener::Behaviour no_discord();

OpenFailure missing_pipe();

}  // namespace nurvo::discord::testing
