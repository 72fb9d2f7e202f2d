#pragma once
// The calling thread's stack as text, for crash reports, and where the program's own image is
// loaded, so that frame addresses can be turned into offsets within it.

#include <cstdint>
#include <optional>
#include <string>

namespace nurvo::os {

// One line per frame, innermost first: "{n}: 0x{address} {symbol}" (the symbol when known).
// Skips the first `skip` frames above this call.
std::string capture_stack_text(unsigned skip);

// The program image's load address (for a position-independent ELF program its load bias,
// which is what its addresses are relative to), or none when it cannot be had.
std::optional<std::uint64_t> program_load_address();

}  // namespace nurvo::os
