#include "shell/discord/tests/memory_peer.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace nurvo::discord::testing {
namespace {

// Reads four bytes at `at` as a little-endian value, so bytes 05 00 00 00 give 5; the caller must
// ensure that at + 4 does not pass the end.
std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    }
    return value;
}

// Decodes whole frames from the front and stops at the first incomplete one: for a header
// announcing 10 payload bytes with only 6 present, that frame is left out and *used stays at its
// start, so the caller can keep the tail for a later call.
std::vector<PeerFrame> decode_frames(std::string_view bytes, std::size_t* used = nullptr) {
    std::vector<PeerFrame> frames;
    std::size_t at = 0;
    while (bytes.size() - at >= 8) {
        const std::uint32_t length = u32_at(bytes, at + 4);
        if (bytes.size() - at - 8 < length) {
            break;
        }
        frames.push_back(PeerFrame{u32_at(bytes, at), std::string(bytes.substr(at + 8, length))});
        at += 8 + length;
    }
    if (used != nullptr) {
        *used = at;
    }
    return frames;
}

class MemoryStream final : public ByteStream {
  public:
    explicit MemoryStream(std::shared_ptr<MemoryPeer> peer) : peer_(std::move(peer)) {}
    // Destroying the stream marks the peer closed, so a client that simply drops its connection
    // counts as having closed it.
    ~MemoryStream() override { close(); }

    // Runs the on_read hook first, so a hook can queue an answer that this same read then returns;
    // an empty to_client gives a read of 0 bytes.
    Result<std::size_t> try_read(std::span<char> into) override {
        if (peer_->on_read) {
            peer_->on_read();
        }
        const std::size_t count = std::min(into.size(), peer_->to_client.size());
        std::copy_n(peer_->to_client.begin(), count, into.begin());
        peer_->to_client.erase(0, count);
        return count;
    }

    // A set peek_error wins over any buffered bytes. With nothing buffered, an ended peer reports
    // 1 so the client goes on to a read, which then returns 0; otherwise the count is capped at
    // read_chunk.
    Result<std::size_t> bytes_waiting() override {
        if (peer_->peek_error) {
            return fail(*peer_->peek_error);
        }
        if (peer_->to_client.empty()) {
            return peer_->ended ? 1 : 0;
        }
        return std::min(peer_->to_client.size(), peer_->read_chunk);
    }

    // At most write_capacity bytes are taken per call and that count is returned, which lets tests
    // force partial writes. pending_ keeps the undecoded tail across calls, so a frame split over
    // several writes reaches on_frame once, when its last byte arrives.
    Result<std::size_t> try_write(std::string_view bytes) override {
        if (peer_->write_error) {
            return fail(*peer_->write_error);
        }
        const std::size_t count = std::min(bytes.size(), peer_->write_capacity);
        peer_->from_client.append(bytes.substr(0, count));
        pending_.append(bytes.substr(0, count));
        std::size_t used = 0;
        const auto frames = decode_frames(pending_, &used);
        pending_.erase(0, used);
        for (const auto& frame : frames) {
            if (peer_->on_frame) {
                peer_->on_frame(*peer_, frame);
            }
        }
        return count;
    }

    // Only marks the peer; its buffers stay readable for the test afterwards.
    void close() noexcept override { peer_->closed_by_client = true; }

  private:
    std::shared_ptr<MemoryPeer> peer_;
    std::string pending_;
};

}  // namespace

// Wall time is unix_at_start plus the whole seconds of simulated time since construction, so after
// sleeps totalling 10 s it reads unix_at_start + 10.
std::uint64_t FakeClock::unix_seconds() const {
    return unix_at_start +
           static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
}

Timing FakeClock::timing() {
    // The lambdas capture this, so the clock must outlive every Timing it hands out and stay at
    // the same address.
    Timing timing;
    timing.now = [this] { return now; };
    // A sleep returns at once, moving now and counting both the time slept and the number of
    // sleeps.
    timing.sleep = [this](Duration span) {
        now += span;
        slept += span;
        ++sleeps;
    };
    timing.unix_seconds = [this] { return unix_seconds(); };
    return timing;
}

// Writes the opcode and then the length, each least significant byte first, followed by the
// payload, which is the layout decode_frames reads.
void MemoryPeer::send(std::uint32_t opcode, std::string_view payload) {
    for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(payload.size())}) {
        for (int shift = 0; shift < 32; shift += 8) {
            to_client.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    to_client.append(payload);
}

std::vector<PeerFrame> MemoryPeer::frames() const {
    return decode_frames(from_client);
}

std::unique_ptr<ByteStream> memory_stream(std::shared_ptr<MemoryPeer> peer) {
    return std::make_unique<MemoryStream>(std::move(peer));
}

// Opcode 0, the handshake, gets a READY dispatch. Opcode 1 gets a reply carrying the command's cmd
// and nonce, with its args.activity as data. Other opcodes get no answer, and
// nlohmann::json::parse throws on a payload that is not JSON.
void answer_like_discord(MemoryPeer& peer, const PeerFrame& frame) {
    if (frame.opcode == 0) {
        peer.send(1, R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})");
    } else if (frame.opcode == 1) {
        const auto command = nlohmann::json::parse(frame.payload);
        nlohmann::json reply = {{"cmd", command["cmd"]},
                                {"data", command["args"]["activity"]},
                                {"evt", nullptr},
                                {"nonce", command["nonce"]}};
        peer.send(1, reply.dump());
    }
}

// The index is recorded before the behaviour runs, so failed openings are counted too; only
// successful ones are kept in peers.
tl::expected<std::unique_ptr<ByteStream>, OpenFailure> MemoryOpener::open(unsigned index) {
    tried.push_back(index);
    auto peer = behaviour_(index);
    if (!peer) {
        return tl::unexpected(std::move(peer.error()));
    }
    peers.push_back(*peer);
    return memory_stream(std::move(*peer));
}

OpenFailure missing_pipe() {
    return OpenFailure{Error{"The system cannot find the file specified.", ErrorKind::not_found},
                       false};
}

// Every opening of pipe 0 gets a new peer, so each reconnection shows up as another entry in
// MemoryOpener::peers.
MemoryOpener::Behaviour discord_on_pipe_zero() {
    return [](unsigned index) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
        if (index != 0) {
            return tl::unexpected(missing_pipe());
        }
        auto peer = std::make_shared<MemoryPeer>();
        peer->on_frame = answer_like_discord;
        return peer;
    };
}

MemoryOpener::Behaviour no_discord() {
    return [](unsigned) -> tl::expected<std::shared_ptr<MemoryPeer>, OpenFailure> {
        return tl::unexpected(missing_pipe());
    };
}

}  // namespace nurvo::discord::testing
