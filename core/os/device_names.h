#pragma once
#include <cstddef>
#include <string_view>

namespace nurvo::os {

// Windows opens a device instead of a file for CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM or
// LPT with a superscript 1, 2 or 3, whatever follows the first dot and with trailing spaces
// before it. Returns the byte length of that device part of `file_name` (the device letters
// without the spaces), or 0 when the name is not a device name.
std::size_t device_name_length(std::string_view file_name) noexcept;

}  // namespace nurvo::os
