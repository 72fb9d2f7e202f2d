#pragma once
// The running-session marker, session.running in the data folder: written at start, removed at a
// clean exit, so one left behind tells the next start that this run did not end cleanly; that
// start then writes an abnormal-exit report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/crash/redactor.h"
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

// What the start-up check needs besides the folder: the current run's texts and the boot time.
struct SessionCheck {
    std::filesystem::path data_dir;
    std::filesystem::path log_file;
    std::string app;  // the current run's label
    std::string os;
    std::optional<std::uint64_t> boot_time;  // whole Unix seconds
};

// When a marker is left from a run that began at or after the current boot (or whose start
// cannot be told), writes an abnormal-exit report with the log's last lines. Then marks this
// run as running. The report's path, if one was written; every file error is ignored.
std::optional<std::filesystem::path> check_previous_session(const SessionCheck& check,
                                                            const Redactor& redactor);

// The current time in whole Unix seconds, 0 before 1970.
std::uint64_t unix_seconds_now();

// The boot time from the current Unix seconds and the uptime in milliseconds: none before
// 1970, floored at 0.
std::optional<std::uint64_t> boot_time_of(std::optional<std::uint64_t> now_seconds,
                                          std::uint64_t uptime_milliseconds);

}  // namespace nurvo::crash
