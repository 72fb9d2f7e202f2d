#pragma once
// The Discord client's local IPC frame: the opcode and the payload length as unsigned 32-bit
// little-endian numbers, then the payload, compact UTF-8 JSON.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace nurvo::discord {

enum class Opcode : std::uint32_t {
    handshake = 0,
    frame = 1,
    close = 2,
    ping = 3,
    pong = 4,
};

inline constexpr std::size_t header_bytes = 8;
// The longest payload we accept from the peer.
inline constexpr std::uint32_t max_payload_bytes = 65536;
inline constexpr std::string_view frame_too_big_message = "frame too big";

struct FrameHeader {
    std::uint32_t opcode = 0;
    std::uint32_t length = 0;
};

// The header followed by `payload`.
std::string encode_frame(std::uint32_t opcode, std::string_view payload);

FrameHeader decode_header(const std::array<char, header_bytes>& bytes) noexcept;

// One frame read from the peer. The payload bytes are kept: a pong answers a ping with exactly
// the bytes it carried.
struct Frame {
    std::uint32_t opcode = 0;
    std::string payload;
    json::Value value;
};

}  // namespace nurvo::discord
