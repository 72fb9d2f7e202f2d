/*
 * Reads ISO base media box headers from a file and walks boxes inside an in-memory buffer. Both
 * paths read the 32-bit size and the four-character type, take a size of 1 to mean a 64-bit size
 * follows and 0 to mean the box runs to the end, and reject a box smaller than its header or
 * longer than the space left. read_box_header reports that as an error, while next_box ends the
 * walk quietly, and find_box scans children through next_box.
 */
#include "mux/mp4read/box.h"

#include <string_view>

#include "core/os/readable_file.h"
#include "core/support/utf8.h"
#include "mux/mp4read/errors.h"

namespace nurvo::mp4read {

Result<BoxHeader> read_box_header(const os::ReadableFile& file, std::uint64_t offset,
                                  std::uint64_t file_length) {
    std::array<std::uint8_t, 8> bytes{};
    if (auto read = file.read_exact_at(offset, bytes); !read) {
        return fail(std::move(read.error()));
    }
    BoxHeader header;
    header.type = {static_cast<char>(bytes[4]), static_cast<char>(bytes[5]),
                   static_cast<char>(bytes[6]), static_cast<char>(bytes[7])};
    const std::uint32_t size32 = read_u32(bytes, 0);
    // Space from the offset to the end of the file, clamped to 0 if the offset is past it; a box
    // at offset 100 of a 1000-byte file may be at most 900 bytes.
    const std::uint64_t room = offset <= file_length ? file_length - offset : 0;
    // Size 1: the real size is the 64-bit value after the type, and the header grows to 16 bytes.
    if (size32 == 1) {
        std::array<std::uint8_t, 8> large{};
        if (auto read = file.read_exact_at(offset + 8, large); !read) {
            return fail(std::move(read.error()));
        }
        header.size = read_u64(large, 0);
        header.header_length = 16;
    } else if (size32 == 0) {
        header.size = room;
    } else {
        header.size = size32;
    }
    // The lower bound keeps every accepted box at least header-sized, so a caller stepping by size
    // always moves forward.
    if (header.size < header.header_length || header.size > room) {
        return fail(errors::truncated_box, ErrorKind::invalid_data);
    }
    return header;
}

std::optional<Box> next_box(BoxCursor& cursor) noexcept {
    const Bytes buffer = cursor.buffer;
    // A position past the end or fewer than 8 bytes left ends the walk; parking the cursor at the
    // end makes later calls return nothing too.
    if (cursor.position > buffer.size() || buffer.size() - cursor.position < 8) {
        cursor.position = buffer.size();
        return std::nullopt;
    }
    const std::size_t start = cursor.position;
    const std::size_t room = buffer.size() - start;
    const std::uint32_t size32 = read_u32(buffer, start);
    std::uint64_t size = size32;
    std::size_t header_length = 8;
    if (size32 == 1) {
        // A 64-bit size needs all 16 header bytes inside the buffer.
        if (room < 16) {
            cursor.position = buffer.size();
            return std::nullopt;
        }
        size = read_u64(buffer, start + 8);
        header_length = 16;
    } else if (size32 == 0) {
        size = room;
    }
    if (size < header_length || size > room) {
        cursor.position = buffer.size();
        return std::nullopt;
    }
    // The cast keeps every bit because size is at most room, which is a size_t.
    const auto length = static_cast<std::size_t>(size);
    Box box;
    box.type = {static_cast<char>(buffer[start + 4]), static_cast<char>(buffer[start + 5]),
                static_cast<char>(buffer[start + 6]), static_cast<char>(buffer[start + 7])};
    box.whole = buffer.subspan(start, length);
    box.payload = box.whole.subspan(header_length);
    // The cursor moves to the byte after this box, where its next sibling starts.
    cursor.position = start + length;
    return box;
}

std::optional<Bytes> find_box(Bytes buffer, BoxType type) noexcept {
    BoxCursor cursor{buffer, 0};
    while (auto box = next_box(cursor)) {
        if (box->type == type) {
            return box->payload;
        }
    }
    return std::nullopt;
}

// Makes a raw four-byte code printable; bytes that are not valid UTF-8 are replaced rather than
// kept.
std::string type_text(Bytes four_bytes) {
    return utf8::replace_invalid(
        std::string_view(reinterpret_cast<const char*>(four_bytes.data()), four_bytes.size()));
}

}  // namespace nurvo::mp4read
