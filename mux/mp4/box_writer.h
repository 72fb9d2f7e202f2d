#pragma once
// Builds ISO base media boxes in one growable buffer: a box is opened with a size placeholder,
// its children are written, and closing it patches the size. All integers are big-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nurvo::mp4 {

class BoxWriter {
  public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        u8(static_cast<std::uint8_t>(value >> 8));
        u8(static_cast<std::uint8_t>(value));
    }
    void u24(std::uint32_t value) {
        u8(static_cast<std::uint8_t>(value >> 16));
        u16(static_cast<std::uint16_t>(value));
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value >> 16));
        u16(static_cast<std::uint16_t>(value));
    }
    void u64(std::uint64_t value) {
        u32(static_cast<std::uint32_t>(value >> 32));
        u32(static_cast<std::uint32_t>(value));
    }
    // A four-character code such as "moov".
    void type(std::string_view four_characters);
    void bytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }

    // Returns the box's start, to be handed to close().
    std::size_t open(std::string_view box_type);
    std::size_t open_full(std::string_view box_type, std::uint8_t version, std::uint32_t flags);
    void close(std::size_t start);
    // Overwrites four bytes already written, e.g. an entry count known only afterwards.
    void patch_u32(std::size_t at, std::uint32_t value);

    void reserve(std::size_t capacity) { bytes_.reserve(capacity); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::vector<std::uint8_t> take() noexcept { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// A plain box: 32-bit size, type, payload.
std::vector<std::uint8_t> box(std::string_view box_type, std::span<const std::uint8_t> payload);
// A full box: 32-bit size, type, 8-bit version, 24-bit flags, payload.
std::vector<std::uint8_t> full_box(std::string_view box_type, std::uint8_t version,
                                   std::uint32_t flags, std::span<const std::uint8_t> payload);
// An MPEG-4 descriptor: tag, size (one byte up to 127, else four bytes of seven bits), payload.
std::vector<std::uint8_t> descriptor(std::uint8_t tag, std::span<const std::uint8_t> payload);

}  // namespace nurvo::mp4
