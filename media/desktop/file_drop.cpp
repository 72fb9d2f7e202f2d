#include "media/desktop/file_drop.h"

namespace nurvo::desktop {
namespace {

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void put_unit(std::vector<std::uint8_t>& bytes, char16_t unit) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFFU));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::vector<std::uint8_t> file_drop_block(std::span<const std::u16string> paths) {
    std::size_t units = 1;  // the final zero
    for (const std::u16string& path : paths) {
        units += path.size() + 1;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(file_drop_header_size + 2 * units);
    put_u32(bytes, file_drop_header_size);  // where the list starts
    put_u32(bytes, 0);                      // drop point x
    put_u32(bytes, 0);                      // drop point y
    put_u32(bytes, 0);                      // not in a non-client area
    put_u32(bytes, 1);                      // the list is UTF-16
    for (const std::u16string& path : paths) {
        for (const char16_t unit : path) {
            put_unit(bytes, unit);
        }
        put_unit(bytes, 0);
    }
    put_unit(bytes, 0);
    return bytes;
}

}  // namespace nurvo::desktop
