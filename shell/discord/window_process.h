#pragma once
// The process that owns a game's window, so that presence can be shown on the game's behalf.

#include <cstdint>
#include <functional>

namespace nurvo::discord {

// Tells the process that owns a top-level window (given as the window handle's number);
// 0 when the window is gone or its process cannot be told.
using WindowProcessLookup = std::function<std::uint32_t(std::int64_t window)>;

// This system's lookup: the window's thread's process on Windows; on X11 the client id the
// server keeps for the window's connection (X-Resource), else its _NET_WM_PID when the window
// names this machine as its client.
WindowProcessLookup window_process_lookup();

}  // namespace nurvo::discord
