/*
 * Keeps a marker file in the data folder while a session runs and, at the next start, turns a
 * leftover marker into an abnormal-exit report. begin_session writes the marker text durably to a
 * ".tmp" sibling, renames it over the marker and flushes the folder; end_session deletes it.
 * check_previous_session reads any leftover marker with a size bound. It skips the report when
 * that text is not valid UTF-8 or its started= seconds lie before boot_time; otherwise it writes a
 * redacted report with the log's tail. It then begins a new session whether or not a report was
 * written.
 */
#include "core/crash/session.h"

#include <charconv>

#include <fmt/format.h>

#include "core/crash/log_tail.h"
#include "core/crash/report.h"
#include "core/crash/utc_timestamp.h"
#include "core/os/bounded_read.h"
#include "core/os/clock.h"
#include "core/os/file.h"
#include "core/os/process_id.h"
#include "core/support/time_conversions.h"
#include "core/support/unicode.h"
#include "core/support/utf8.h"

namespace nurvo::crash {
namespace {

// The marker holds a few short lines: anything far larger, or a pipe or device in its place,
// is no marker of ours.
constexpr std::uint64_t marker_size_limit = 64 * 1024;

// An unsigned decimal with an optional leading "+".
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    // One leading "+" is dropped, so "+5" parses as 5; a second sign is refused below, so "++5"
    // and "+-5" fail.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // Empty text, including a lone "+", and any sign left in front are refused here rather than
    // left to from_chars.
    if (text.empty() || text.front() == '-' || text.front() == '+') {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops from_chars before the end, and a value above
    // 2^64-1 reports result_out_of_range, so both give no value.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Whether the marker's run began before the current boot, so that its end was the machine's.
bool predates_boot(std::string_view marker, std::optional<std::uint64_t> boot_time) {
    // A marker without a started= line, or a machine whose boot time is unknown, counts as from
    // this boot, so a report is still written.
    const std::optional<std::string_view> started = first_line_value(marker, "started=");
    if (!started || !boot_time) {
        return false;
    }
    const std::optional<std::uint64_t> seconds = parse_unsigned(*started);
    // Unparsable seconds also count as this boot, and a start equal to boot_time is not before it;
    // started=100 with boot 150 predates the boot and gives no report.
    return seconds && *seconds < *boot_time;
}

}  // namespace

std::string session_marker_text(std::string_view label, std::uint64_t started, std::uint64_t pid) {
    // Each field sits on its own line ending in a line feed: ("Nurvo", 7, 42) gives
    // "app=Nurvo\nstarted=7\npid=42\n".
    return fmt::format("app={}\nstarted={}\npid={}\n", label, started, pid);
}

Result<void> begin_session(const std::filesystem::path& data_dir, std::string_view label,
                           std::uint64_t started, std::uint64_t pid) {
    // The folder must exist before the temporary file can be created inside it.
    if (Result<void> made = os::make_directories(data_dir); !made) {
        return made;
    }
    const std::filesystem::path marker = data_dir / session_marker_name;
    std::filesystem::path temporary = marker;
    temporary += ".tmp";
    // Writing to ".tmp" first means the marker path only ever holds a complete text; the rename
    // below swaps it in whole.
    if (Result<void> written =
            os::write_file_durably(temporary, session_marker_text(label, started, pid));
        !written) {
        return written;
    }
    if (Result<void> renamed = os::rename_replacing(temporary, marker); !renamed) {
        // A failed rename leaves no stray ".tmp" behind; the removal's own error is dropped and
        // the rename's error is returned.
        std::ignore = os::remove_file(temporary);
        return renamed;
    }
    // Flushing the folder makes the rename itself durable, not just the file's bytes.
    return os::flush_directory(data_dir);
}

void end_session(const std::filesystem::path& data_dir) noexcept {
    // The result is discarded, so a marker that is already gone causes no error.
    std::ignore = os::remove_file(data_dir / session_marker_name);
}

std::optional<std::filesystem::path> check_previous_session(const SessionCheck& check,
                                                            const Redactor& redactor) {
    std::optional<std::filesystem::path> written;
    // The bounded read refuses anything over 64 KiB or not a regular file; any failed read means
    // no marker and so no report.
    const Result<std::string> marker =
        os::read_regular_file(check.data_dir / session_marker_name, marker_size_limit);
    if (marker && utf8::is_valid(*marker) && !predates_boot(*marker, check.boot_time)) {
        CrashReport report;
        report.kind = CrashKind::abnormal_exit;
        // The label comes from the old marker, so the report names the run that ended badly, or
        // "unknown" if the line is missing.
        report.app = std::string(first_line_value(*marker, "app=").value_or("unknown"));
        report.os = check.os;
        report.time = utc_timestamp();
        report.message = fmt::format(
            "the previous session did not shut down cleanly (no panic was recorded: a native "
            "crash, or the process was ended); detected by {} at start",
            check.app);
        report.log_lines = log_tail(check.log_file);
        // If the report cannot be written, written stays empty and the new session still begins
        // below.
        if (Result<std::filesystem::path> path = write_report(check.data_dir, report, redactor)) {
            written = std::move(*path);
        }
    }
    // A run without its marker would not be noticed if it ended badly; still, start-up goes on.
    std::ignore =
        begin_session(check.data_dir, check.app, unix_seconds_now(), os::current_process_id());
    return written;
}

std::uint64_t unix_seconds_now() {
    return static_cast<std::uint64_t>(unix_seconds_from_filetime(os::system_time_filetime_ticks()));
}

std::optional<std::uint64_t> boot_time_of(std::optional<std::uint64_t> now_seconds,
                                          std::uint64_t uptime_milliseconds) {
    if (!now_seconds) {
        return std::nullopt;
    }
    // Uptime is truncated to whole seconds and subtracted without wrapping: now=1000 with 90500 ms
    // gives 1000-90=910; an uptime of at least now gives 0.
    const std::uint64_t uptime = uptime_milliseconds / 1000;
    return *now_seconds > uptime ? *now_seconds - uptime : 0;
}

}  // namespace nurvo::crash
