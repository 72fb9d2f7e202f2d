#pragma once
// Crash reports: plain UTF-8 files in the "crash-reports" folder of the data folder, named
// crash-STAMP-KIND[-N].txt, at most ten kept. A report the user has seen has an empty sibling
// with the extension "seen".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crash/redactor.h"
#include "core/support/result.h"

namespace nurvo::crash {

inline constexpr std::string_view reports_folder_name = "crash-reports";
inline constexpr std::string_view no_such_report_text = "no such crash report";
inline constexpr std::size_t max_message_chars = 4000;
inline constexpr std::size_t max_summary_chars = 300;
inline constexpr std::size_t kept_reports = 10;

enum class CrashKind : std::uint8_t { panic, abnormal_exit };

// "panic" or "abnormal-exit".
std::string_view kind_text(CrashKind kind) noexcept;

struct CrashReport {
    CrashKind kind = CrashKind::panic;
    std::string app;
    std::string os;
    std::string time;  // YYYY-MM-DDTHH:MM:SS.mmmZ
    std::optional<std::string> thread;
    std::string message;
    std::optional<std::string> location;  // file:line:column
    std::optional<std::string> backtrace;
    std::vector<std::string> log_lines;
};

struct PendingReport {
    std::string id;
    std::string kind;
    std::string time;
    std::string summary;

    bool operator==(const PendingReport&) const = default;
};

// An id is a report's file name: "crash-" ... ".txt", longer than five bytes, only ASCII
// letters, digits, "-" and ".", and never "..". So an id never leaves the reports folder.
bool is_report_id(std::string_view id) noexcept;

// YYYYMMDD-HHMMSS from the first 14 digits of `time`, or "unknown" when it has fewer.
std::string report_stamp(std::string_view time);

// The report's text, line by line; every value that may carry personal data is redacted.
std::string format_report(const CrashReport& report, const Redactor& redactor);

// Writes the report under a name no other entry has (the file is created exclusively), then
// deletes all but the ten newest reports and their "seen" markers; the new report itself is
// always kept. The new report's path, or the error of creating the folder or writing the file.
Result<std::filesystem::path> write_report(const std::filesystem::path& data_dir,
                                           const CrashReport& report, const Redactor& redactor);

// Adds `lines` (redacted) to a written report, in a "found at start:" section before its log
// lines: what the start after the crash found that the user should know of. The report is
// rewritten through a temporary sibling.
Result<void> add_found_at_start(const std::filesystem::path& report,
                                const std::vector<std::string>& lines, const Redactor& redactor);

// The report files of `reports_folder` (entries whose names are ids), newest name first; empty
// when the folder cannot be read.
std::vector<std::filesystem::path> list_reports(const std::filesystem::path& reports_folder);

// Reports not yet seen whose kind line says "panic" or "abnormal-exit", newest first.
std::vector<PendingReport> pending_reports(const std::filesystem::path& data_dir);

// The path of the report with this id when the id is valid and names a regular file.
std::optional<std::filesystem::path> report_path(const std::filesystem::path& data_dir,
                                                 std::string_view id);

// The report's text; "no such crash report" (not found) for a bad or unknown id.
Result<std::string> read_report(const std::filesystem::path& data_dir, std::string_view id);

// The white-space-stripped rest of the first line of `text` that begins with `prefix`.
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view prefix);

// The report's "seen" marker: its path with the extension "seen".
std::filesystem::path seen_marker_path(const std::filesystem::path& report);

}  // namespace nurvo::crash
