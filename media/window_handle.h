#pragma once
#include <cstdint>

namespace nurvo::media {

// A native top-level window (an HWND on Windows, an X11 window id on Linux) as a number.
enum class WindowHandle : std::uint64_t {};

}  // namespace nurvo::media
