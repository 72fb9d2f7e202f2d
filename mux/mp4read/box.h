#pragma once
// Walking ISO base media boxes: headers read from a file, children found in a byte buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::os {
class ReadableFile;
}

namespace nurvo::mp4read {

using Bytes = std::span<const std::uint8_t>;

// A four-character box type such as "moov".
using BoxType = std::array<char, 4>;

constexpr BoxType box_type(const char (&text)[5]) noexcept {
    return {text[0], text[1], text[2], text[3]};
}

struct BoxHeader {
    std::uint64_t size = 0;  // the whole box, header included
    BoxType type{};
    std::uint8_t header_length = 8;  // 8, or 16 with a 64-bit size
};

// The header of the box at `offset` of a file `file_length` bytes long. A size below the header
// or an end past the file gives "truncated box".
Result<BoxHeader> read_box_header(const os::ReadableFile& file, std::uint64_t offset,
                                  std::uint64_t file_length);

// Children of a box, one after another in a buffer.
struct BoxCursor {
    Bytes buffer;
    std::size_t position = 0;
};

struct Box {
    BoxType type{};
    Bytes payload;  // after the header
    Bytes whole;    // header included
};

// The next child, advancing the cursor. A header that does not fit, a size below its header or
// a box running past the buffer ends the walk quietly: no error and no further children.
std::optional<Box> next_box(BoxCursor& cursor) noexcept;

// The payload of the first child of type `type` in `buffer`.
std::optional<Bytes> find_box(Bytes buffer, BoxType type) noexcept;

// Big-endian fields; the caller has checked that they lie inside `bytes`.
inline std::uint16_t read_u16(Bytes bytes, std::size_t at) noexcept {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
inline std::uint32_t read_u32(Bytes bytes, std::size_t at) noexcept {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}
inline std::uint64_t read_u64(Bytes bytes, std::size_t at) noexcept {
    return (std::uint64_t{read_u32(bytes, at)} << 32) | read_u32(bytes, at + 4);
}

// A four-byte code as text, with invalid UTF-8 replaced.
std::string type_text(Bytes four_bytes);

}  // namespace nurvo::mp4read
