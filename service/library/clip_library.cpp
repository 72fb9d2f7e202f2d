/*
 * Keeps the clip library's store tied to the clips folder that the settings resolve to now,
 * swapping in a fresh store whenever that folder changes. Each store access first resolves the
 * folder and then locks the store, so edits always land in the current folder's store. The folder
 * last listed is remembered, and actions that resolve a clip id are refused when the folder has
 * changed since, so ids from an old listing are never resolved in a new folder. Listing scans the
 * folder, asks the store which entries need probing, probes them without the store's lock, and
 * then builds the listing under the lock again.
 */
#include "service/library/clip_library.h"

#include <fmt/format.h>

#include "core/library/clip_id.h"
#include "core/library/scan.h"
#include "core/library/thumbs.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"
#include "core/os/folder_rules.h"
#include "mux/probe/listing_probe.h"
#include "service/library/clip_listing.h"
#include "service/library/clips_folder.h"

namespace nurvo::service::library {
namespace {

std::string join(const std::vector<std::string>& texts) {
    return fmt::format("{}", fmt::join(texts, ", "));
}

// "library scan of {}: … entries" and the five optional pieces.
std::string scan_summary(const nurvo::library::ScanReport& report) {
    // Each piece is appended only when present, each with a leading "; ", so a clean scan's text
    // ends at "entries"; two unreadable files a and b add "; 2 unreadable: a, b".
    std::string pieces;
    if (report.error) {
        pieces += fmt::format("; ERROR: {}", *report.error);
    }
    if (report.unreadable > 0) {
        pieces +=
            fmt::format("; {} unreadable: {}", report.unreadable, join(report.unreadable_names));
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

// The default folder is made when missing; a configured one never is.
void create_default_folder(const std::filesystem::path& folder) {
    // Any metadata for the path, of whatever type, counts as existing.
    if (os::metadata(folder)) {
        return;
    }
    // A failure is only logged; the scan that follows still runs on the missing folder.
    if (auto made = os::make_directories(folder); made) {
        NURVO_LOG_INFO(log_target, "library: created the default clips folder {}",
                       os::path_to_utf8(folder));
    } else {
        NURVO_LOG_WARN(log_target, "library: cannot create the clips folder {}: {}",
                       os::path_to_utf8(folder), made.error().message);
    }
}

}  // namespace

// The store starts on the folder resolved at construction, and nothing counts as listed yet.
ClipLibrary::ClipLibrary(LibrarySources sources)
    : sources_(std::move(sources)),
      store_(LockRank::alone, nurvo::library::Library(clips_dir())),
      listed_folder_(LockRank::alone),
      last_scan_summary_(LockRank::alone) {}

// Logs a changed summary at info (warning when the scan met errors), an unchanged one at debug.
void ClipLibrary::log_scan(const nurvo::library::ScanReport& report) {
    // The summary leaves out took_ms and the probe count, so repeated scans that find the same
    // things log only at debug.
    std::string summary = scan_summary(report);
    auto last = last_scan_summary_.lock();
    if (summary == *last) {
        NURVO_LOG_DEBUG(log_target, "library scan unchanged: {} clip(s), {} ms", report.listed,
                        report.took_ms);
        return;
    }
    if (report.error || !report.errors.empty()) {
        NURVO_LOG_WARN(log_target, "{} ({} ms)", summary, report.took_ms);
    } else {
        NURVO_LOG_INFO(log_target, "{} ({} probed, {} ms)", summary, report.probed, report.took_ms);
    }
    *last = std::move(summary);
}

std::filesystem::path ClipLibrary::clips_dir() const {
    return resolve_clips_dir(*sources_.platform, sources_.configured_folder());
}

Result<std::filesystem::path> ClipLibrary::clips_dir_checked() {
    std::filesystem::path current = clips_dir();
    auto listed = listed_folder_.lock();
    // With nothing listed yet, any folder passes; otherwise the folder resolved now must be the
    // one last listed.
    if (!listed->has_value() || os::folder_rules::same_folder(**listed, current)) {
        return current;
    }
    NURVO_LOG_WARN(log_target, "library: action refused, the clips folder changed from {} to {}",
                   os::path_to_utf8(**listed), os::path_to_utf8(current));
    return fail(std::string(folder_changed_text));
}

std::optional<std::filesystem::path> ClipLibrary::listed_folder() {
    return listed_folder_.copy();
}

void ClipLibrary::mark_listed(std::filesystem::path folder) {
    listed_folder_.replace(std::move(folder));
}

Result<std::filesystem::path> ClipLibrary::clip_path(std::string_view id) {
    auto folder = clips_dir_checked();
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    return nurvo::library::clip_path(*folder, id);
}

// The thumbnail path uses the store's folder, with no check against the listed one.
std::optional<std::filesystem::path> ClipLibrary::thumb_path(std::string_view key) {
    auto store = store_in_effect();
    return nurvo::library::thumb_path(store->clips_folder(), key);
}

Result<std::string> ClipLibrary::save_thumbnail(std::string_view id,
                                                std::span<const std::uint8_t> jpeg) {
    // The folder check takes and drops its own lock before the store's is taken.
    auto folder = clips_dir_checked();
    if (!folder) {
        return fail(std::move(folder.error()));
    }
    auto store = store_in_effect();
    // The checked folder and the store's folder are both passed on; store_in_effect has just moved
    // the store to the folder resolved now.
    return nurvo::library::save_thumbnail(*folder, store->clips_folder(), id, jpeg);
}

nurvo::library::Listing ClipLibrary::list() {
    const Clock& clock = *sources_.clock;
    const std::uint64_t start_us = clock.now_us();
    const std::filesystem::path current = clips_dir();
    // A folder is created only when none is configured.
    if (!sources_.configured_folder()) {
        create_default_folder(current);
    }
    // Marked before scanning, so later actions are checked against this folder even when the scan
    // fails.
    listed_folder_.replace(current);

    // The scan reads the folder without holding any lock.
    nurvo::library::FolderScan scan = nurvo::library::scan_folder(current);
    // The clips are probed between the two visits to the store, without its lock.
    const std::vector<nurvo::library::ScanEntry> to_probe = [&] {
        // store_in_effect(current) moves the store to this folder, if needed, before it picks
        // which entries still need probing.
        auto store = store_in_effect(current);
        return store->entries_to_probe(scan.entries);
    }();
    std::vector<nurvo::library::ProbedClip> probed;
    probed.reserve(to_probe.size());
    for (const nurvo::library::ScanEntry& entry : to_probe) {
        // Probing reads each file, and it runs outside the store's lock so other calls are not
        // held up.
        probed.push_back(nurvo::library::probe_scanned(current, entry));
    }
    nurvo::library::Listing listing = [&] {
        auto store = store_in_effect(current);
        // Taking the lock again also follows the folder again, so the listing is built by the
        // store of current.
        return store->listing(current, scan, std::move(probed), nurvo::library::probe_scanned);
    }();

    const std::uint64_t now_us = clock.now_us();
    // A clock that did not move forward gives 0; a start at 1,000,000 us and an end at 1,250,400
    // us give 250 ms.
    listing.scan.took_ms = now_us > start_us ? (now_us - start_us) / 1000 : 0;
    log_scan(listing.scan);
    return listing;
}

std::vector<ipc::ClipEntry> ClipLibrary::list_clips() {
    const std::filesystem::path folder = clips_dir();
    // Lists straight from the folder and marks it listed, without touching the store.
    listed_folder_.replace(folder);
    return list_clip_entries(folder);
}

std::uint64_t ClipLibrary::listing_stamp() {
    const std::filesystem::path current = clips_dir();
    const nurvo::library::FolderScan scan = nurvo::library::scan_folder(current);
    auto store = store_in_effect(current);
    // The stamp combines the store's change count with the scan of the folder resolved now.
    return nurvo::library::listing_stamp(store->change_count(), scan);
}

Result<void> ClipLibrary::set_favorite(const std::vector<std::string>& ids,
                                       nurvo::library::Change change) {
    // Each edit goes through store_in_effect, so it applies to the store of the folder resolved at
    // the moment of the call.
    auto store = store_in_effect();
    return store->set_favorite(ids, change);
}

Result<nurvo::library::Collection> ClipLibrary::create_collection(
    std::string_view name, const std::vector<std::string>& ids) {
    auto store = store_in_effect();
    return store->create_collection(name, ids);
}

Result<nurvo::library::Collection> ClipLibrary::rename_collection(std::string_view id,
                                                                  std::string_view name) {
    auto store = store_in_effect();
    return store->rename_collection(id, name);
}

Result<void> ClipLibrary::delete_collection(std::string_view id) {
    auto store = store_in_effect();
    return store->delete_collection(id);
}

Result<nurvo::library::Collection> ClipLibrary::set_collection_clips(
    std::string_view id, const std::vector<std::string>& ids, nurvo::library::Change change) {
    auto store = store_in_effect();
    return store->set_collection_clips(id, ids, change);
}

Result<void> ClipLibrary::copy_collections(std::string_view source_id, std::string_view new_id) {
    auto store = store_in_effect();
    return store->copy_collections(source_id, new_id);
}

Result<void> ClipLibrary::set_markers(std::string_view id, std::vector<std::uint64_t> markers_ms) {
    auto store = store_in_effect();
    return store->set_markers(id, std::move(markers_ms));
}

std::filesystem::path ClipLibrary::store_folder() {
    auto store = store_in_effect();
    return store->clips_folder();
}

nurvo::library::State ClipLibrary::state() {
    auto store = store_in_effect();
    return store->state();
}

std::uint64_t ClipLibrary::change_count() {
    auto store = store_in_effect();
    return store->change_count();
}

Result<void> ClipLibrary::save() {
    auto store = store_in_effect();
    return store->save();
}

std::optional<FolderChange> ClipLibrary::follow_clips_folder() {
    // The folder is resolved (under the settings' lock) before the store's lock is taken.
    const std::filesystem::path current = clips_dir();
    auto store = store_.lock();
    return follow(current, *store);
}

std::optional<FolderChange> ClipLibrary::follow(const std::filesystem::path& current,
                                                nurvo::library::Library& store) {
    // The same folder leaves the store as it is and reports no change.
    if (os::folder_rules::same_folder(store.clips_folder(), current)) {
        return std::nullopt;
    }
    // The old folder is read here, before the store is replaced.
    FolderChange change{current, store.clips_folder()};
    // The old store is replaced by a new Library on the current folder; no save is made here.
    store = nurvo::library::Library(current);
    NURVO_LOG_INFO(log_target, "library store: {} (was {})", os::path_to_utf8(change.now),
                   os::path_to_utf8(change.was));
    return change;
}

Guarded<nurvo::library::Library>::Locked ClipLibrary::store_in_effect() {
    // clips_dir runs before store_in_effect's lock is taken, the same order follow_clips_folder
    // keeps.
    return store_in_effect(clips_dir());
}

Guarded<nurvo::library::Library>::Locked ClipLibrary::store_in_effect(
    const std::filesystem::path& current) {
    auto store = store_.lock();
    // The change is discarded here; only follow_clips_folder hands it back to its caller.
    follow(current, *store);
    return store;
}

}  // namespace nurvo::service::library
