/*
 * Parses MP4 boxes out of a byte span without copying. `parse_boxes` walks a flat run of size/type
 * headers, `Box::children` reparses a box's payload from the offset where its child boxes begin,
 * and `find_box` descends a slash-separated path through those children. Every span points into
 * the caller's bytes, which must outlive the returned boxes. Sizes that overrun the data, and
 * reads past the end, throw `std::runtime_error`.
 */
#include "mux/testing/box_tree.h"

#include <stdexcept>

namespace nurvo::mux_testing {
namespace {

// Big-endian read of `n` bytes; the bytes 00 00 01 00 give 256.
std::uint64_t read_be(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t n) {
    if (offset + n > bytes.size()) {
        throw std::runtime_error("read past the end of a box");
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value = value << 8 | bytes[offset + i];
    }
    return value;
}

// Where a box's child boxes start inside its payload, or none for a leaf.
std::optional<std::size_t> children_offset(std::string_view type) {
    for (std::string_view container :
         {"moov", "trak", "edts", "mdia", "minf", "dinf", "stbl", "udta"}) {
        if (type == container) {
            return 0;
        }
    }
    // 78 and 28 are the fixed sample-entry fields that precede the nested boxes of avc1 and mp4a.
    // Any type not listed here is a leaf, and its `children()` is empty.
    if (type == "stsd" || type == "dref") {
        return 8;  // version, flags, entry count
    }
    if (type == "avc1") {
        return 78;
    }
    if (type == "mp4a") {
        return 28;
    }
    return std::nullopt;
}

}  // namespace

std::uint32_t Box::u32(std::size_t offset) const {
    return static_cast<std::uint32_t>(read_be(payload, offset, 4));
}
std::uint64_t Box::u64(std::size_t offset) const {
    return read_be(payload, offset, 8);
}
std::uint16_t Box::u16(std::size_t offset) const {
    return static_cast<std::uint16_t>(read_be(payload, offset, 2));
}

std::vector<Box> Box::children() const {
    std::optional<std::size_t> offset = children_offset(type);
    if (!offset) {
        return {};
    }
    return parse_boxes(payload.subspan(*offset));
}

std::vector<Box> parse_boxes(std::span<const std::uint8_t> bytes) {
    std::vector<Box> boxes;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t size = read_be(bytes, at, 4);
        std::size_t header = 8;
        // A size of 1 means a 64-bit largesize follows the type, which makes the header 16 bytes.
        // A size of 0 fails the check below.
        if (size == 1) {
            size = read_be(bytes, at + 8, 8);
            header = 16;
        }
        if (size < header || at + size > bytes.size()) {
            throw std::runtime_error("box size does not fit");
        }
        Box box;
        box.type.assign(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        box.whole = bytes.subspan(at, size);
        box.payload = box.whole.subspan(header);
        boxes.push_back(box);
        at += size;
    }
    return boxes;
}

// `index` counts the children of the first path element that contain a match, taking the first
// match inside each one. For "trak/mdia/minf/stbl/stts" with index 1, the result is the stts of
// the second trak that has one.
std::optional<Box> find_box(const Box& root, std::string_view path, std::size_t index) {
    const std::size_t slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    std::size_t seen = 0;
    for (const Box& child : root.children()) {
        if (child.type != first) {
            continue;
        }
        if (slash == std::string_view::npos) {
            if (seen++ == index) {
                return child;
            }
            continue;
        }
        if (std::optional<Box> found = find_box(child, path.substr(slash + 1), 0)) {
            if (seen++ == index) {
                return found;
            }
        }
    }
    return std::nullopt;
}

std::optional<Box> find_box(std::span<const std::uint8_t> bytes, std::string_view path,
                            std::size_t index) {
    Box root;
    // "moov" is used only because `children_offset` gives 0 for it, which makes the whole span the
    // child list.
    root.type = "moov";  // any container: its payload is the list of boxes
    root.payload = bytes;
    root.whole = bytes;
    return find_box(root, path, index);
}

}  // namespace nurvo::mux_testing
