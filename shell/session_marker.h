#pragma once
// The running-session marker, session.running in the data folder: written at start, removed at a
// clean exit, so one left behind tells the next start that this run did not end cleanly.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::crash {

inline constexpr std::string_view session_marker_name = "session.running";

// "app={label}\nstarted={unix seconds}\npid={pid}\n".
std::string session_marker_text(std::string_view label, std::uint64_t started, std::uint64_t pid);

// Writes the marker durably: a temporary sibling flushed to the disk, then renamed into place.
Result<void> begin_session(const std::filesystem::path& data_dir, std::string_view label,
                           std::uint64_t started, std::uint64_t pid);

// Deletes the marker; errors are ignored.
void end_session(const std::filesystem::path& data_dir) noexcept;

}  // namespace nurvo::crash
