/*
 * Builds and parses the 8-byte frame header, which holds two unsigned 32-bit little-endian fields:
 * opcode, then payload length. encode_frame appends the payload right after the header.
 */
#include "shell/discord/frame.h"

namespace nurvo::discord {
namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
    // Lowest byte first: 0x00000102 is written as the bytes 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

std::uint32_t u32_le_at(const std::array<char, header_bytes>& bytes, std::size_t at) noexcept {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The cast through unsigned char keeps bytes above 0x7F from being sign-extended into the
        // high bits.
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, std::string_view payload) {
    std::string out;
    out.reserve(header_bytes + payload.size());
    append_u32_le(out, opcode);
    append_u32_le(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

FrameHeader decode_header(const std::array<char, header_bytes>& bytes) noexcept {
    return FrameHeader{u32_le_at(bytes, 0), u32_le_at(bytes, 4)};
}

}  // namespace nurvo::discord
