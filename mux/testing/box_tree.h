#pragma once
// Test support: a reader of the box tree our writer produces, to look at single fields.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::mux_testing {

struct Box {
    std::string type;
    std::span<const std::uint8_t> whole;    // header included
    std::span<const std::uint8_t> payload;  // after the header (a full box's version included)

    std::uint32_t u32(std::size_t payload_offset) const;
    std::uint64_t u64(std::size_t payload_offset) const;
    std::uint16_t u16(std::size_t payload_offset) const;
    std::uint8_t version() const { return payload[0]; }
    std::uint32_t flags() const { return u32(0) & 0xFFFFFF; }
    std::vector<Box> children() const;  // knows where stsd, avc1 and mp4a keep theirs
};

// The boxes one after another in `bytes`; throws on a size that does not fit.
std::vector<Box> parse_boxes(std::span<const std::uint8_t> bytes);

// The `index`-th box with this path below `root`, e.g. "trak/mdia/minf/stbl/stts"; the first
// path element is searched among root's children.
std::optional<Box> find_box(const Box& root, std::string_view path, std::size_t index = 0);
std::optional<Box> find_box(std::span<const std::uint8_t> bytes, std::string_view path,
                            std::size_t index = 0);

}  // namespace nurvo::mux_testing
