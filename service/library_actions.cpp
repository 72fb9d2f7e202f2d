/*
 * Carries out the library actions for a Daemon. list scans the clips folder, probes only the
 * entries the store asks for, builds the listing through the store and logs a summary. It records
 * the scanned folder in listed_clips_dir, which clips_dir_checked compares against the current
 * setting before clip_path acts. last_scan_summary keeps the last logged summary text, so a
 * repeated identical scan drops to a short debug line. Thumbnails resolve against the store's own
 * folder, which may differ from the configured one.
 */
#include "service/library_actions.h"

#include <fmt/format.h>

#include "core/library/clip_id.h"
#include "core/library/thumbs.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "mux/probe/listing_probe.h"

namespace nurvo::service::library_actions {
namespace {

// Joins the texts with ", "; an empty vector gives an empty string.
std::string join(const std::vector<std::string>& texts) {
    return fmt::format("{}", fmt::join(texts, ", "));
}

// "library scan of {}: … entries" and the five optional pieces.
std::string scan_summary(const library::ScanReport& report) {
    // The optional pieces are appended in a fixed order, each starting with "; ". A scan with only
    // an error ends "…, 0 entries; ERROR: …".
    std::string pieces;
    if (report.error) {
        pieces += fmt::format("; ERROR: {}", *report.error);
    }
    if (report.unreadable > 0) {
        pieces += fmt::format("; {} unreadable: {}", report.unreadable, join(report.unreadable_names));
    }
    if (report.other_videos > 0) {
        pieces += fmt::format("; {} other video file(s) not listed (not MP4): {}",
                              report.other_videos, join(report.other_video_names));
    }
    if (!report.errors.empty()) {
        pieces += fmt::format("; errors: {}", join(report.errors));
    }
    if (report.truncated) {
        pieces += "; TRUNCATED";
    }
    return fmt::format("library scan of {}: {} clip(s) listed, {} MP4 file(s), {} entries{}",
                       report.dir, report.listed, report.mp4, report.entries, pieces);
}

// Logs a changed summary at info (warning when the scan met errors), an unchanged one at debug.
void log_scan(Daemon& daemon, const library::ScanReport& report) {
    std::string summary = scan_summary(report);
    // The lock stays held across the comparison and the store, so two concurrent listings cannot
    // both log the same summary as changed.
    auto last = daemon.last_scan_summary.lock();
    if (summary == *last) {
        NURVO_LOG_DEBUG(log_target, "library scan unchanged: {} clip(s), {} ms", report.listed,
                        report.took_ms);
        return;
    }
    // A warning summary omits the probe count, which only the INFO form prints.
    if (report.error || !report.errors.empty()) {
        NURVO_LOG_WARN(log_target, "{} ({} ms)", summary, report.took_ms);
    } else {
        NURVO_LOG_INFO(log_target, "{} ({} probed, {} ms)", summary, report.probed,
                       report.took_ms);
    }
    *last = std::move(summary);
}

// The default folder is made when missing; a configured one never is.
void create_default_folder(const std::filesystem::path& folder) {
    // Anything already at the path, file or folder, stops the creation, and nothing is logged.
    if (os::metadata(folder)) {
        return;
    }
    if (auto made = os::make_directories(folder); made) {
        NURVO_LOG_INFO(log_target, "library: created the default clips folder {}",
                       os::path_to_utf8(folder));
    } else {
        NURVO_LOG_WARN(log_target, "library: cannot create the clips folder {}: {}",
                       os::path_to_utf8(folder), made.error().message);
    }
}

}  // namespace

// Refuses only when a listing has recorded a folder and that folder is not the same folder as the
// current setting. Before the first listing, every folder passes.
Result<std::filesystem::path> clips_dir_checked(Daemon& daemon) {
    std::filesystem::path current = daemon.clips_dir();
    auto listed = daemon.listed_clips_dir.lock();
    // same_folder compares paths, so "Clips/./" matches "Clips".
    if (!listed->has_value() || same_folder(**listed, current)) {
        return current;
    }
    NURVO_LOG_WARN(log_target, "library: action refused, the clips folder changed from {} to {}",
                   os::path_to_utf8(**listed), os::path_to_utf8(current));
    return fail(std::string(folder_changed_text));
}

// The folder check runs first; only then is the id checked and joined to the folder.
Result<std::filesystem::path> clip_path(Daemon& daemon, std::string_view id) {
    auto folder = clips_dir_checked(daemon);
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    return library::clip_path(*folder, id);
}

// Uses the store's folder, which can be the default fallback while a configured folder is away.
std::optional<std::filesystem::path> thumb_path(Daemon& daemon, std::string_view key) {
    auto store = daemon.library.lock();
    return library::thumb_path(store->clips_folder(), key);
}

library::Listing list(Daemon& daemon) {
    const Clock& clock = *daemon.environment.clock;
    const std::uint64_t start_us = clock.now_us();
    const std::filesystem::path current = daemon.clips_dir();
    // Only an unset setting means the default folder; a configured folder is never created here.
    if (!daemon.settings().storage.clips_dir) {
        create_default_folder(current);
    }
    // Records the folder before scanning, so even a failed scan lifts an earlier refusal.
    daemon.listed_clips_dir.replace(current);

    library::FolderScan scan = library::scan_folder(current);
    // The store lock is taken only for this statement and again for the listing, so probing runs
    // without holding it.
    const std::vector<library::ScanEntry> to_probe =
        daemon.library.lock()->entries_to_probe(scan.entries);
    std::vector<library::ProbedClip> probed;
    probed.reserve(to_probe.size());
    for (const library::ScanEntry& entry : to_probe) {
        probed.push_back(library::probe_scanned(current, entry));
    }
    library::Listing listing =
        daemon.library.lock()->listing(current, scan, std::move(probed), library::probe_scanned);

    const std::uint64_t now_us = clock.now_us();
    // Guards against a clock that went backward, then turns microseconds into milliseconds, e.g.
    // 2,500,000 µs gives 2500 ms.
    listing.scan.took_ms = now_us > start_us ? (now_us - start_us) / 1000 : 0;
    log_scan(daemon, listing.scan);
    return listing;
}

}  // namespace nurvo::service::library_actions
