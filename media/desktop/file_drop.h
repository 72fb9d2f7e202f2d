#pragma once
// The file-drop block that a file copy puts on the clipboard (CF_HDROP): a 20-byte header
// (offset of the list, drop point, non-client flag, wide flag) and then each path in UTF-16
// with a terminating zero, and one more zero.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nurvo::desktop {

inline constexpr std::size_t file_drop_header_size = 20;

// The block's bytes for `paths` (UTF-16 code units, no terminating zero), in the order given;
// little-endian, as the clipboard keeps it.
std::vector<std::uint8_t> file_drop_block(std::span<const std::u16string> paths);

}  // namespace nurvo::desktop
