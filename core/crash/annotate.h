#pragma once
// Marks each stack-trace frame that lies in the program's own image with its offset from the
// load address ("  [exe+0x1a2b]"), which addr2line or nm turn into a function name without the
// address-space layout of the crashed run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::crash {

inline constexpr std::uint64_t image_span = 256ULL * 1024 * 1024;

// Each line of `trace` ends with a line feed; a line whose first "0x" word (trailing ":" and
// "-" stripped, value within 64 bits) lies within 256 MiB above `load_address` gets the
// offset. Without a load address the text stays as it is.
std::string annotate_backtrace(std::string_view trace, std::optional<std::uint64_t> load_address);

}  // namespace nurvo::crash
