/*
 * Builds the clip listing from a folder scan, probe results and the stored library state. The
 * caller asks entries_to_probe which scanned files the index doesn't describe, probes them, and
 * hands the results to listing, which files them in the index or in a map for this call only. Each
 * scanned file then becomes a LibraryClip from the best matching entry, joined by file name with
 * favourites, collections, markers and thumbnail pictures.
 */
#include "core/library/listing.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/library/clip_name.h"
#include "core/library/library.h"
#include "core/library/thumbs.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::library {
namespace {

constexpr std::string_view jpg_extension = ".jpg";

// An index entry describes a file only while its size and last-write time are both unchanged;
// either differing marks it stale.
bool matches(const IndexEntry& entry, const ScanEntry& scanned) noexcept {
    return entry.bytes == scanned.bytes && entry.modified_ms == scanned.modified_ms;
}

// The picture keys in "thumbs"; none when it cannot be listed.
std::unordered_set<std::string> picture_keys(const std::filesystem::path& clips_folder) {
    std::unordered_set<std::string> keys;
    auto entries = os::list_directory(clips_folder / os::path_from_utf8(thumbs_folder_name));
    if (!entries) {
        return keys;
    }
    for (os::DirectoryEntry& entry : *entries) {
        // ends_with is case sensitive, so only a lower-case ".jpg" counts; the key is the name
        // without it.
        if (entry.name.ends_with(jpg_extension)) {
            entry.name.resize(entry.name.size() - jpg_extension.size());
            keys.insert(std::move(entry.name));
        }
    }
    return keys;
}

std::string title_of(std::string_view id) {
    constexpr std::string_view mp4_extension = ".mp4";
    // Ids shorter than four bytes keep their whole text; "Clip.MP4" gives "Clip" because the tail
    // is folded to lower case letter by letter.
    if (id.size() >= mp4_extension.size()) {
        const std::string_view tail = id.substr(id.size() - mp4_extension.size());
        bool same = true;
        for (std::size_t i = 0; i < mp4_extension.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
            same = same && c == mp4_extension[i];
        }
        if (same) {
            id.remove_suffix(mp4_extension.size());
        }
    }
    return std::string(id);
}

// Unix seconds, rounded down.
std::int64_t seconds_of(std::int64_t ms) noexcept {
    // Rounds toward negative infinity, unlike plain division: 1999 gives 1, -1 gives -1 and -1001
    // gives -2.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace

std::string stamp_text(std::uint64_t stamp) {
    return fmt::format("{:016x}", stamp);
}

std::vector<ScanEntry> Library::entries_to_probe(const std::vector<ScanEntry>& entries) {
    const State& current = state();
    std::vector<ScanEntry> wanted;
    for (const ScanEntry& entry : entries) {
        const auto found = current.index.find(entry.name);
        // A file missing from the index or with a stale entry is probed; state() may load
        // library.json here on first use.
        if (found == current.index.end() || !matches(found->second, entry)) {
            wanted.push_back(entry);
        }
    }
    return wanted;
}

Listing Library::listing(const std::filesystem::path& folder, const FolderScan& scan,
                         std::vector<ProbedClip> probed, const ClipProber& reprobe) {
    Listing result;
    result.stamp = stamp_text(listing_stamp(change_count_, scan));
    const std::unordered_set<std::string> pictures = picture_keys(folder_);

    State& current = state();
    // Counted before the loop moves the ids and entries out of the vector.
    const std::uint64_t probed_count = probed.size();
    bool index_changed = false;
    // Results of the moment, shown by this listing only.
    std::unordered_map<std::string, IndexEntry> passing;
    for (ProbedClip& result_of_probe : probed) {
        IndexEntry& entry = result_of_probe.entry;
        const auto old = current.index.find(result_of_probe.id);
        // A probe that found neither game nor recording time keeps the old entry's game, time and
        // kind; size, duration and the rest come from the new probe.
        if (!entry.game && !entry.recorded && old != current.index.end()) {
            // A file renamed by the library keeps what its first name said.
            entry.game = old->second.game;
            entry.recorded = old->second.recorded;
            entry.kind = old->second.kind;
        }
        if (result_of_probe.retention == Retention::cache) {
            current.index.insert_or_assign(std::move(result_of_probe.id), std::move(entry));
            index_changed = true;
        } else {
            passing.insert_or_assign(std::move(result_of_probe.id), std::move(entry));
        }
    }

    ScanReport& report = result.scan;
    report = scan.report;
    result.clips.reserve(scan.entries.size());
    // Runs after the probe results were filed, so a freshly cached entry is found here. Lookup
    // order: a matching index entry, then a matching one from passing, else reprobe, whose result
    // is stored nowhere.
    for (const ScanEntry& scanned : scan.entries) {
        IndexEntry entry;
        const auto cached = current.index.find(scanned.name);
        const auto shown_once = passing.find(scanned.name);
        if (cached != current.index.end() && matches(cached->second, scanned)) {
            entry = cached->second;
        } else if (shown_once != passing.end() && matches(shown_once->second, scanned)) {
            entry = shown_once->second;
        } else {
            entry = reprobe(folder, scanned).entry;
        }

        LibraryClip clip;
        clip.id = scanned.name;
        clip.file_name = scanned.name;
        clip.title = title_of(scanned.name);
        clip.auto_named = parse_clip_name(scanned.name).has_value();
        clip.kind = entry.kind;
        if (entry.game) {
            // Game texts stored before export suffixes were told apart are cleaned here on every
            // listing.
            clip.game = std::string(without_export_suffixes(*entry.game));
        }
        clip.recorded = std::move(entry.recorded);
        clip.modified = seconds_of(scanned.modified_ms);
        clip.bytes = scanned.bytes;
        clip.duration_ms = entry.duration_ms;
        clip.width = entry.width;
        clip.height = entry.height;
        // A NaN or infinite frame rate from the probe is shown as 0.
        clip.fps = std::isfinite(entry.fps) ? entry.fps : 0.0f;
        clip.audio_tracks = entry.audio_tracks;
        clip.readable = entry.readable;
        clip.favorite = current.favorites.contains(scanned.name);
        for (const Collection& collection : current.collections) {
            if (std::find(collection.clips.begin(), collection.clips.end(), scanned.name) !=
                collection.clips.end()) {
                clip.collections.push_back(collection.id);
            }
        }
        // The key comes from size and last-write time; thumb is set only when a matching picture
        // already exists in the thumbs folder.
        clip.thumb_key = thumb_key(scanned.bytes, scanned.modified_ms);
        if (pictures.contains(clip.thumb_key)) {
            clip.thumb = clip.thumb_key;
        }
        if (const auto marks = current.markers.find(scanned.name); marks != current.markers.end()) {
            clip.markers = marks->second;
        }
        if (!clip.readable) {
            ++report.unreadable;
            // unreadable counts every unreadable clip, while the names list stops at
            // max_report_names.
            if (report.unreadable_names.size() < max_report_names) {
                report.unreadable_names.push_back(clip.id);
            }
        }
        result.clips.push_back(std::move(clip));
    }

    // Only past max_index_entries is the index pruned: every entry whose name isn't in this scan
    // is dropped. The set holds views into scan.entries, which live through the erase.
    if (current.index.size() > max_index_entries) {
        std::set<std::string_view> names;
        for (const ScanEntry& scanned : scan.entries) {
            names.insert(scanned.name);
        }
        std::erase_if(current.index, [&](const auto& item) { return !names.contains(item.first); });
        index_changed = true;
    }

    report.listed = result.clips.size();
    report.probed = probed_count;
    if (index_changed) {
        if (auto saved = save(); !saved) {
            NURVO_LOG_WARN(log_target, "cannot save the library index: {}", saved.error().message);
        }
    }
    result.dir = os::path_to_utf8(folder);
    result.collections = current.collections;
    return result;
}

}  // namespace nurvo::library
