#pragma once
// libav's own messages (libx264's statistics and warnings reach libav's log through the
// libavcodec wrapper) as lines of the program's log instead of standard error.

#include <string_view>

namespace nurvo::media {

inline constexpr std::string_view libav_log_target = "nurvo_media::linux::libav";

// Hands every later libav message to the process's logger: up to libav's info level at debug,
// its verbose and debug levels at trace, its trace level not at all. While no logger is
// installed, libav's own printing to standard error stays in force. Affects the whole process;
// calling it again changes nothing.
void route_libav_log() noexcept;

}  // namespace nurvo::media
