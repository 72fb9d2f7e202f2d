/*
 * Finds and tidies what an abruptly ended run left: part files in the clips folder, and export
 * reservations and worker temporaries in it and in its Exports folder, each classified by file
 * name alone. find only gathers sorted lists; tidy then removes them, keeping session parts and
 * any temporary whose worker process still runs. tidy_outside starts from export records instead,
 * removing a reservation's temporaries and the reservation itself and dropping the record only
 * once all of them are gone.
 */
#include "service/leftovers.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "service/export/outside_records.h"

namespace nurvo::service::leftovers {

namespace {

constexpr std::string_view clip_prefix = "Nurvo ";
// A session name also starts with the clip prefix, but its text after "Nurvo " begins with
// "Session", which is no stamp, so it never counts as a clip.
constexpr std::string_view session_prefix = "Nurvo Session ";
constexpr std::string_view part_suffix = ".mp4.part";
constexpr std::string_view replace_suffix = ".trim.part";

// "YYYY-MM-DD HH-MM-SS" at the start of `text`.
bool starts_with_stamp(std::string_view text) {
    // Each '0' accepts any digit, every other character must match literally, and text after these
    // 19 characters is not checked.
    constexpr std::string_view shape = "0000-00-00 00-00-00";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// "{stem} (trim).mp4.part", "{stem} (clip 2).mp4.part", …: the names an export reserves for
// its output in the clips folder and its Exports folder; and "{stem}.trim.part" beside a clip
// that a trim replaces.
bool export_output_name(std::string_view name) {
    // The size test keeps a bare ".trim.part" with no stem from counting.
    if (name.size() > replace_suffix.size() && name.ends_with(replace_suffix)) {
        return true;
    }
    if (!name.ends_with(part_suffix)) {
        return false;
    }
    // For example, "A (clip 2).mp4.part" becomes "A (clip 2" here and below, rfind finds " (" at
    // 1, and inside is "clip 2".
    name.remove_suffix(part_suffix.size());
    if (!name.ends_with(')')) {
        return false;
    }
    name.remove_suffix(1);
    const std::size_t open = name.rfind(" (");
    // open == 0 rejects a name with no stem, such as " (trim).mp4.part".
    if (open == std::string_view::npos || open == 0) {
        return false;
    }
    std::string_view inside = name.substr(open + 2);
    if (const std::size_t space = inside.find(' '); space != std::string_view::npos) {
        const std::string_view number = inside.substr(space + 1);
        // The number must be nonempty digits without a leading zero: "trim 2" passes, while "trim
        // 02" and "trim " fail.
        if (number.empty() || number.front() == '0' ||
            !std::all_of(number.begin(), number.end(),
                         [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
            return false;
        }
        inside = inside.substr(0, space);
    }
    return inside == "trim" || inside == "clip" || inside == "Discord";
}

void add_export_files(const std::filesystem::path& folder, Leftovers& found) {
    // A folder that cannot be listed adds nothing.
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(folder);
    if (!entries) {
        return;
    }
    for (const os::DirectoryEntry& entry : *entries) {
        // Only regular files count; a directory with a matching name is skipped.
        if (entry.info.type == os::FileType::file && export_output_name(entry.name)) {
            found.export_parts.push_back(folder / os::path_from_utf8(entry.name));
        }
    }
    for (::nurvo::exporter::FoundTemporary& temporary :
         ::nurvo::exporter::find_worker_temporaries(folder)) {
        found.worker_temporaries.push_back(std::move(temporary));
    }
}

// Removes `file` with an INFO line naming `what`, or says at WARN why it stays.
bool remove_logged(const std::filesystem::path& file, std::string_view what) {
    if (Result<void> removed = os::remove_file(file); !removed) {
        NURVO_LOG_WARN(log_target, "cannot remove {} {}: {}", what, os::path_to_utf8(file),
                       removed.error().message);
        return false;
    }
    NURVO_LOG_INFO(log_target, "removed {} of an earlier run: {}", what, os::path_to_utf8(file));
    return true;
}

// The worker temporaries made for `reservation`: "{its name}.{pid}.partial" and
// "{its name}.{pid}-{n}.partial" beside it, nothing else.
std::vector<::nurvo::exporter::FoundTemporary> temporaries_of(
    const std::filesystem::path& reservation) {
    const std::string name = os::path_to_utf8(reservation.filename());
    std::vector<::nurvo::exporter::FoundTemporary> own;
    for (::nurvo::exporter::FoundTemporary& found :
         ::nurvo::exporter::find_worker_temporaries(reservation.parent_path())) {
        // A temporary is this reservation's when its name equals the worker name for its pid with
        // index 0, or starts with "{name}.{pid}-"; other reservations' temporaries in the same
        // folder are left out.
        const std::string found_name = os::path_to_utf8(found.path.filename());
        const std::string first = os::path_to_utf8(
            ::nurvo::exporter::worker_temporary_name(reservation, found.process_id, 0).filename());
        if (found_name == first ||
            found_name.starts_with(fmt::format("{}.{}-", name, found.process_id))) {
            own.push_back(std::move(found));
        }
    }
    // Sorted by path so removals happen in name order.
    std::sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return own;
}

// The reservation as the export left it: the empty file it made, or a file put at its name
// since (the worker's result); a file there that is older, or no regular file, is someone
// else's.
bool still_the_exports(const os::FileInfo& info, std::optional<std::int64_t> reserved_ms) {
    // With reserved_ms absent, only an empty file qualifies; with a reservation at 1000 ms, a
    // non-empty file modified at 900 ms is someone else's and stays.
    return info.type == os::FileType::file &&
           (info.size_bytes == 0 || (reserved_ms && info.modified_ms >= *reserved_ms));
}

}  // namespace

PartKind part_kind(std::string_view name) {
    // Export names are tested first: "Nurvo {stamp} (trim).mp4.part" fits both shapes and counts
    // as an export's output, not a clip part.
    if (export_output_name(name)) {
        return PartKind::export_output;
    }
    if (!name.ends_with(part_suffix)) {
        return PartKind::none;
    }
    // The session test comes before the clip test, so a name is checked against the longer prefix
    // first.
    if (name.starts_with(session_prefix) && starts_with_stamp(name.substr(session_prefix.size()))) {
        return PartKind::session;
    }
    if (name.starts_with(clip_prefix) && starts_with_stamp(name.substr(clip_prefix.size()))) {
        return PartKind::clip;
    }
    return PartKind::none;
}

Leftovers find(const std::filesystem::path& clips_dir) {
    Leftovers found;
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(clips_dir);
    if (!entries) {
        return found;
    }
    for (const os::DirectoryEntry& entry : *entries) {
        // Directories and other non-regular entries are never classified.
        if (entry.info.type != os::FileType::file) {
            continue;
        }
        // Export outputs are skipped here because add_export_files lists them, along with the
        // Exports folder's.
        switch (part_kind(entry.name)) {
            case PartKind::session:
                found.session_parts.push_back(clips_dir / os::path_from_utf8(entry.name));
                break;
            case PartKind::clip:
                found.clip_parts.push_back(clips_dir / os::path_from_utf8(entry.name));
                break;
            case PartKind::export_output:
            case PartKind::none:
                break;
        }
    }
    add_export_files(clips_dir, found);
    add_export_files(clips_dir / "Exports", found);
    // Every list is sorted by name, whatever order the folder listing gave.
    std::sort(found.session_parts.begin(), found.session_parts.end());
    std::sort(found.clip_parts.begin(), found.clip_parts.end());
    std::sort(found.export_parts.begin(), found.export_parts.end());
    std::sort(found.worker_temporaries.begin(), found.worker_temporaries.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return found;
}

std::string session_part_text(const std::filesystem::path& part) {
    return fmt::format("an unfinished full-session recording was left: {}", os::path_to_utf8(part));
}

void tidy(const Leftovers& found, const std::function<bool(std::uint32_t)>& runs) {
    // Session parts hold the user's recording, so they are only named at WARN, never removed.
    for (const std::filesystem::path& part : found.session_parts) {
        NURVO_LOG_WARN(log_target, "{}", session_part_text(part));
    }
    for (const std::filesystem::path& part : found.clip_parts) {
        remove_logged(part, "an unfinished clip file");
    }
    // No export of this run has started yet: an export's reserved output is an earlier run's.
    for (const std::filesystem::path& part : found.export_parts) {
        remove_logged(part, "an unfinished export");
    }
    for (const ::nurvo::exporter::FoundTemporary& temporary : found.worker_temporaries) {
        // A temporary whose process id still runs is kept.
        if (!runs(temporary.process_id)) {
            remove_logged(temporary.path, "the temporary file of an export worker");
        }
    }
}

void tidy_outside(const std::filesystem::path& records_folder,
                  const std::function<bool(std::uint32_t)>& runs) {
    for (const ::nurvo::service::exporter::FoundRecord& record :
         ::nurvo::service::exporter::find_outside_records(records_folder)) {
        // A record without a reservation cannot name its files, so only the record itself goes,
        // and a failed removal of it is ignored.
        if (record.reservation.empty()) {
            NURVO_LOG_WARN(log_target, "removed an export record that cannot be read: {}",
                           os::path_to_utf8(record.file));
            std::ignore = os::remove_file(record.file);
            continue;
        }
        const auto temporaries = temporaries_of(record.reservation);
        // A worker that still runs may yet put its result at the reservation's name.
        if (std::any_of(temporaries.begin(), temporaries.end(),
                        [&](const auto& temporary) { return runs(temporary.process_id); })) {
            continue;
        }
        bool removed_all = true;
        for (const ::nurvo::exporter::FoundTemporary& temporary : temporaries) {
            // remove_logged comes before the &&, so every file is still tried after an earlier
            // failure, while removed_all stays false once any fails.
            removed_all = remove_logged(temporary.path, "the temporary file of an export worker") &&
                          removed_all;
        }
        // A reservation that cannot be read is skipped and leaves removed_all as it was.
        if (Result<os::FileInfo> info = os::metadata_no_follow(record.reservation);
            info && still_the_exports(*info, record.reserved_ms)) {
            removed_all = remove_logged(record.reservation, "an unfinished export") && removed_all;
        }
        // A record whose files were not all removed stays for a later start to retry.
        if (removed_all) {
            std::ignore = os::remove_file(record.file);
        }
    }
}

}  // namespace nurvo::service::leftovers
