#pragma once
// The process that owns a window, for presence on the game's behalf.

#include <cstdint>

namespace nurvo::discord::win {

// The id of the process that created the top-level window `window` (an HWND as a number);
// 0 when the window does not exist.
std::uint32_t window_process_id(std::int64_t window) noexcept;

}  // namespace nurvo::discord::win
