/*
 * Writes, lists, reads and annotates crash report files. write_report formats a report with its
 * personal fields passed through redact, creates it under a stamp-and-kind name that no other
 * entry holds, then prunes older reports. add_found_at_start later splices a section into a report
 * through a temporary sibling renamed over it. list_reports gives the sorted view that pruning and
 * pending_reports share. Ids are checked by is_report_id before report_path or read_report touch
 * the disk, and reads are capped at report_size_limit and refused when the bytes are not UTF-8.
 */
#include "core/crash/report.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/crash/redact.h"
#include "core/os/bounded_read.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/support/unicode.h"
#include "core/support/utf8.h"

namespace nurvo::crash {
namespace {

constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";
// A report is a few hundred lines at most (the log's tail among them): anything far larger,
// or a pipe or device in a report's place, is no report of ours.
constexpr std::uint64_t report_size_limit = 4 * os::mebibyte;

std::filesystem::path reports_folder(const std::filesystem::path& data_dir) {
    return data_dir / os::path_from_utf8(reports_folder_name);
}

// Any entry whose metadata can be read counts as present, whatever its type.
bool entry_exists(const std::filesystem::path& path) {
    return os::metadata_no_follow(path).has_value();
}

// Indents every line after the first by two spaces. A multi-line message then stays under its
// "message:" key, and no continuation line can start with a key such as "kind:" that
// first_line_value would pick up.
std::string indented(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '\n') {
            out += "  ";
        }
    }
    return out;
}

Result<std::filesystem::path> create_report_file(const std::filesystem::path& folder,
                                                 const std::string& stem, std::string_view text) {
    // Tries "STEM.txt", then "STEM-2.txt", "STEM-3.txt" and so on, so two reports of the same kind
    // in the same second both survive.
    for (std::uint64_t n = 1;; ++n) {
        const std::string name = n == 1 ? stem + ".txt" : fmt::format("{}-{}.txt", stem, n);
        const std::filesystem::path path = folder / os::path_from_utf8(name);
        // The check skips names already held. create_new still fails with already_exists when
        // another writer takes the name between the check and the create, and the loop then moves
        // on.
        if (entry_exists(path)) {
            continue;
        }
        Result<os::OutputFile> file = os::OutputFile::create_new(path);
        if (!file) {
            if (file.error().kind == ErrorKind::already_exists) {
                continue;  // taken meanwhile
            }
            return fail(file.error());
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (Result<void> written = file->write_all({bytes, text.size()}); !written) {
            return fail(written.error());
        }
        if (Result<void> closed = file->close(); !closed) {
            return fail(closed.error());
        }
        return path;
    }
}

// Reports arrive newest name first. The new report counts as one, so the first kept_reports - 1
// other reports survive and each later one is removed with its marker. With 12 older reports and a
// limit of 10, the 9 newest stay and 3 go.
void prune(const std::filesystem::path& folder, const std::filesystem::path& kept_report) {
    std::size_t kept = 1;  // the new report, wherever its name sorts
    for (const std::filesystem::path& report : list_reports(folder)) {
        if (report == kept_report) {
            continue;
        }
        if (kept < kept_reports) {
            ++kept;
            continue;
        }
        std::ignore = os::remove_file(seen_marker_path(report));  // best effort, as the report
        std::ignore = os::remove_file(report);
    }
}

}  // namespace

// Only the first matching line counts, so the header lines written before the message win over log
// lines. The condition from <= size also tests the empty line after a final newline. With no
// newline left, end is the size and from passes it, which ends the loop. For "kind: panic\n" and
// prefix "kind:", the result is "panic".
std::optional<std::string_view> first_line_value(std::string_view text, std::string_view prefix) {
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(from, end - from);
        if (line.starts_with(prefix)) {
            return unicode::trim(line.substr(prefix.size()));
        }
        from = end + 1;
    }
    return std::nullopt;
}

std::string_view kind_text(CrashKind kind) noexcept {
    return kind == CrashKind::panic ? "panic" : "abnormal-exit";
}

bool is_report_id(std::string_view id) noexcept {
    if (id.size() <= 5 || !id.starts_with("crash-") || !id.ends_with(".txt") ||
        id.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

// Reads digits in order and returns at the 14th, so an ISO time gives YYYYMMDD-HHMMSS and its
// milliseconds are never read.
std::string report_stamp(std::string_view time) {
    std::string digits;
    for (const char c : time) {
        if (c >= '0' && c <= '9') {
            digits += c;
            if (digits.size() == 14) {
                return digits.substr(0, 8) + "-" + digits.substr(8);
            }
        }
    }
    return "unknown";
}

// The thread, message, location, backtrace and log lines go through redact; kind, app, os and time
// are written as given. The message is cut to max_message_chars scalars before redaction, so its
// tokens can make it longer.
std::string format_report(const CrashReport& report, const Redactor& redactor) {
    std::string text = "Nurvo crash report\n";
    text += fmt::format("kind: {}\napp: {}\nos: {}\ntime: {}\n", kind_text(report.kind), report.app,
                        report.os, report.time);
    if (report.thread) {
        text += fmt::format("thread: {}\n", redact(redactor, *report.thread));
    }
    const std::string_view message = unicode::prefix_of_scalars(report.message, max_message_chars);
    text += fmt::format("message: {}\n", indented(redact(redactor, message)));
    if (report.location) {
        text += fmt::format("location: {}\n", redact(redactor, *report.location));
    }
    if (report.backtrace) {
        text += "\nbacktrace:\n";
        text += redact(redactor, *report.backtrace);
        // Keeps the log section's leading "\n" as a blank line even when the backtrace lacks a
        // final newline.
        if (!report.backtrace->ends_with('\n')) {
            text += '\n';
        }
    }
    // add_found_at_start searches for this header text, so the two must stay alike.
    text += fmt::format("\nlast log lines ({}):\n", report.log_lines.size());
    for (const std::string& line : report.log_lines) {
        text += redact(redactor, line);
        text += '\n';
    }
    return text;
}

// Pruning runs only after the new file was written, so a failed write never deletes older reports.
Result<std::filesystem::path> write_report(const std::filesystem::path& data_dir,
                                           const CrashReport& report, const Redactor& redactor) {
    const std::filesystem::path folder = reports_folder(data_dir);
    if (Result<void> made = os::make_directories(folder); !made) {
        return fail(made.error());
    }
    const std::string stem =
        fmt::format("crash-{}-{}", report_stamp(report.time), kind_text(report.kind));
    Result<std::filesystem::path> path =
        create_report_file(folder, stem, format_report(report, redactor));
    if (path) {
        prune(folder, *path);
    }
    return path;
}

// An empty list returns at once, without reading or rewriting the file.
Result<void> add_found_at_start(const std::filesystem::path& report,
                                const std::vector<std::string>& lines, const Redactor& redactor) {
    if (lines.empty()) {
        return {};
    }
    Result<std::string> text = os::read_file(report);
    if (!text) {
        return fail(std::move(text.error()));
    }
    std::string section = "\nfound at start:\n";
    for (const std::string& line : lines) {
        section += redact(redactor, line);
        section += '\n';
    }
    // The section goes before the first "\nlast log lines (", or at the end when the report has
    // none.
    const std::size_t log_lines = text->find("\nlast log lines (");
    text->insert(log_lines == std::string::npos ? text->size() : log_lines, section);
    // The report is replaced only by the rename, after the whole new text is written to the ".tmp"
    // sibling. On either failure the sibling is removed and that error is returned.
    std::filesystem::path temporary = report;
    temporary += ".tmp";
    if (Result<void> written = os::write_file_durably(temporary, *text); !written) {
        std::ignore = os::remove_file(temporary);
        return written;
    }
    if (Result<void> renamed = os::rename_replacing(temporary, report); !renamed) {
        std::ignore = os::remove_file(temporary);
        return renamed;
    }
    return {};
}

// An unreadable folder gives an empty list. Names sort in descending byte order, so among
// fixed-width digit stamps a later time comes first.
std::vector<std::filesystem::path> list_reports(const std::filesystem::path& reports_folder) {
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(reports_folder);
    if (!entries) {
        return {};
    }
    std::vector<std::string> names;
    for (os::DirectoryEntry& entry : *entries) {
        if (is_report_id(entry.name)) {
            names.push_back(std::move(entry.name));
        }
    }
    std::sort(names.begin(), names.end(), std::greater<>());
    std::vector<std::filesystem::path> paths;
    paths.reserve(names.size());
    for (const std::string& name : names) {
        paths.push_back(reports_folder / os::path_from_utf8(name));
    }
    return paths;
}

// Skipped: reports with a "seen" marker, ones that cannot be read (too large, not a regular file)
// or are not UTF-8, and ones whose kind line is missing or names another kind. A missing time or
// message line gives an empty string, and the summary is cut to max_summary_chars scalars.
std::vector<PendingReport> pending_reports(const std::filesystem::path& data_dir) {
    std::vector<PendingReport> pending;
    for (const std::filesystem::path& report : list_reports(reports_folder(data_dir))) {
        if (entry_exists(seen_marker_path(report))) {
            continue;
        }
        const Result<std::string> text = os::read_regular_file(report, report_size_limit);
        if (!text || !utf8::is_valid(*text)) {
            continue;
        }
        const std::optional<std::string_view> kind = first_line_value(*text, "kind:");
        if (!kind || (*kind != "panic" && *kind != "abnormal-exit")) {
            continue;
        }
        PendingReport entry;
        entry.id = os::path_to_utf8(report.filename());
        entry.kind = std::string(*kind);
        entry.time = std::string(first_line_value(*text, "time:").value_or(""));
        entry.summary = std::string(unicode::prefix_of_scalars(
            first_line_value(*text, "message:").value_or(""), max_summary_chars));
        pending.push_back(std::move(entry));
    }
    return pending;
}

// The id is checked before any path is built, so no id can reach outside the reports folder. An
// existing entry that is not a regular file also gives nothing.
std::optional<std::filesystem::path> report_path(const std::filesystem::path& data_dir,
                                                 std::string_view id) {
    if (!is_report_id(id)) {
        return std::nullopt;
    }
    std::filesystem::path path = reports_folder(data_dir) / os::path_from_utf8(id);
    const Result<os::FileInfo> info = os::metadata(path);
    if (!info || info->type != os::FileType::file) {
        return std::nullopt;
    }
    return path;
}

// A bad id and an unknown id both give not_found; a read failure passes through unchanged.
Result<std::string> read_report(const std::filesystem::path& data_dir, std::string_view id) {
    const std::optional<std::filesystem::path> path = report_path(data_dir, id);
    if (!path) {
        return fail(std::string(no_such_report_text), ErrorKind::not_found);
    }
    Result<std::string> text = os::read_regular_file(*path, report_size_limit);
    if (text && !utf8::is_valid(*text)) {
        return fail(std::string(not_utf8_text), ErrorKind::invalid_data);
    }
    return text;
}

// "crash-S-panic.txt" gets the marker "crash-S-panic.seen" in the same folder.
std::filesystem::path seen_marker_path(const std::filesystem::path& report) {
    std::filesystem::path marker = report;
    marker.replace_extension("seen");
    return marker;
}

}  // namespace nurvo::crash
