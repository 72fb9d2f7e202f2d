/*
 * Implements BoxWriter's box framing and three one-shot helpers. open writes a zero size and the
 * four-character type, then returns the offset of that size field. open_full adds a version byte
 * and 24-bit flags. close overwrites the size with everything written since that offset, so a box
 * must be closed only after all its children, innermost first. box, full_box and descriptor wrap a
 * finished payload in a fresh writer and hand back its buffer.
 */
#include "mux/mp4/box_writer.h"

#include <cassert>

namespace nurvo::mp4 {

void BoxWriter::type(std::string_view four_characters) {
    assert(four_characters.size() == 4);
    // substr caps the code at four bytes even when asserts are compiled out.
    for (char c : four_characters.substr(0, 4)) {
        u8(static_cast<std::uint8_t>(c));
    }
}

std::size_t BoxWriter::open(std::string_view box_type) {
    std::size_t start = bytes_.size();
    u32(0);
    type(box_type);
    return start;
}

std::size_t BoxWriter::open_full(std::string_view box_type, std::uint8_t version,
                                 std::uint32_t flags) {
    std::size_t start = open(box_type);
    u8(version);
    u24(flags);
    return start;
}

void BoxWriter::close(std::size_t start) {
    // Boxes here hold sample tables, far below 4 GiB.
    patch_u32(start, static_cast<std::uint32_t>(bytes_.size() - start));
}

void BoxWriter::patch_u32(std::size_t at, std::uint32_t value) {
    bytes_[at] = static_cast<std::uint8_t>(value >> 24);
    bytes_[at + 1] = static_cast<std::uint8_t>(value >> 16);
    bytes_[at + 2] = static_cast<std::uint8_t>(value >> 8);
    bytes_[at + 3] = static_cast<std::uint8_t>(value);
}

std::vector<std::uint8_t> box(std::string_view box_type, std::span<const std::uint8_t> payload) {
    BoxWriter writer;
    // Reserves the eight header bytes (size and type) plus the payload, so the buffer is allocated
    // once.
    writer.reserve(8 + payload.size());
    std::size_t start = writer.open(box_type);
    writer.bytes(payload);
    writer.close(start);
    return writer.take();
}

std::vector<std::uint8_t> full_box(std::string_view box_type, std::uint8_t version,
                                   std::uint32_t flags, std::span<const std::uint8_t> payload) {
    BoxWriter writer;
    writer.reserve(12 + payload.size());
    std::size_t start = writer.open_full(box_type, version, flags);
    writer.bytes(payload);
    writer.close(start);
    return writer.take();
}

std::vector<std::uint8_t> descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload) {
    BoxWriter writer;
    writer.u8(tag);
    const std::size_t size = payload.size();
    // Sizes up to 127 fit in one byte. Larger ones take four 7-bit groups, high group first, with
    // 0x80 marking every byte but the last, so 200 becomes 80 80 81 48. Sizes must stay below
    // 2^28.
    if (size <= 127) {
        writer.u8(static_cast<std::uint8_t>(size));
    } else {
        writer.u8(static_cast<std::uint8_t>(0x80 | ((size >> 21) & 0x7F)));
        writer.u8(static_cast<std::uint8_t>(0x80 | ((size >> 14) & 0x7F)));
        writer.u8(static_cast<std::uint8_t>(0x80 | ((size >> 7) & 0x7F)));
        writer.u8(static_cast<std::uint8_t>(size & 0x7F));
    }
    writer.bytes(payload);
    return writer.take();
}

}  // namespace nurvo::mp4
