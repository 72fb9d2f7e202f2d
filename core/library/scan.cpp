/*
 * Lists the clips folder once and turns it into a FolderScan. Each entry is counted; a name that
 * is not a clip id is tallied as another video when its extension matches. Links are resolved to
 * their target, and only regular files go on. A bounded heap keeps the newest max_entries of
 * those, which are then sorted newest first with the name breaking ties. listing_stamp folds the
 * kept entries, the library change count and any folder error into one 64-bit value.
 */
#include "core/library/scan.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>

#include "core/library/clip_id.h"
#include "core/library/fnv.h"
#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::library {
namespace {

// Compared after ASCII lowercasing, so "MKV" and "mkv" both count.
constexpr std::array<std::string_view, 8> other_video_extensions = {"ts",  "webm", "mkv", "mov",
                                                                    "avi", "m4v",  "flv", "wmv"};

// The extension is the text after the last dot: "a.b.MOV" gives "mov" and counts, while a name
// without a dot, or one ending in a dot, does not.
bool is_other_video(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return std::find(other_video_extensions.begin(), other_video_extensions.end(), extension) !=
           other_video_extensions.end();
}

// Counters keep growing past the cap; only the list of names stops at max_report_names.
void add_limited(std::vector<std::string>& list, std::string text) {
    if (list.size() < max_report_names) {
        list.push_back(std::move(text));
    }
}

// Newer last-write time sorts first, and equal times fall back to ascending name, which makes the
// order strict and total for distinct names.
bool newer_first(const ScanEntry& a, const ScanEntry& b) {
    return a.modified_ms != b.modified_ms ? a.modified_ms > b.modified_ms : a.name < b.name;
}

// Keeps the newest `max_entries` entries seen: a min-heap on the same order, its top the
// oldest kept.
class NewestKept {
  public:
    explicit NewestKept(std::size_t max_entries) noexcept : max_entries_(max_entries) {}

    // Sets `dropped` once an entry (this one or an older kept one) is left out.
    void offer(ScanEntry entry, bool& dropped) {
        // Below capacity every entry is kept; the heap front is the entry that sorts last, the
        // oldest.
        if (heap_.size() < max_entries_) {
            heap_.push_back(std::move(entry));
            std::push_heap(heap_.begin(), heap_.end(), newer_first);
            return;
        }
        // Once full, something is always dropped, either this entry or the oldest kept one, so the
        // flag is set before deciding which.
        dropped = true;
        // With two kept entries modified at 300 and 200, an offer at 250 replaces 200, while an
        // offer at 100 is the one dropped.
        if (!newer_first(entry, heap_.front())) {
            return;
        }
        std::pop_heap(heap_.begin(), heap_.end(), newer_first);
        heap_.back() = std::move(entry);
        std::push_heap(heap_.begin(), heap_.end(), newer_first);
    }
    // Sorting by newer_first gives newest first; the heap is moved out, so this is meant to be
    // called once.
    std::vector<ScanEntry> take_sorted() {
        std::sort(heap_.begin(), heap_.end(), newer_first);
        return std::move(heap_);
    }

  private:
    std::size_t max_entries_;
    std::vector<ScanEntry> heap_;
};

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    // Negative durations are clamped to 0 before the cast to unsigned.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

FolderScan scan_folder(const std::filesystem::path& folder, std::size_t max_entries) {
    const auto start = std::chrono::steady_clock::now();
    FolderScan scan;
    ScanReport& report = scan.report;
    report.dir = os::path_to_utf8(folder);

    auto listed = os::list_directory(folder);
    if (!listed) {
        // Whether the folder exists comes from a separate metadata call, so a folder that is
        // present but unreadable reports exists with a "cannot read" error, and entries stays
        // empty.
        report.exists = os::metadata(folder).has_value();
        report.error = listed.error().is_not_found()
                           ? fmt::format("the folder {} does not exist", report.dir)
                           : fmt::format("cannot read {}: {}", report.dir, listed.error().message);
        report.took_ms = elapsed_ms(start);
        return scan;
    }
    report.exists = true;

    NewestKept kept(max_entries);
    for (os::DirectoryEntry& entry : *listed) {
        ++report.entries;
        // Names failing is_clip_id never reach the kept entries, whatever their extension.
        if (!is_clip_id(entry.name)) {
            if (is_other_video(entry.name)) {
                ++report.other_videos;
                add_limited(report.other_video_names, entry.name);
            }
            continue;
        }
        os::FileInfo info = entry.info;
        // A link is replaced by its target's metadata. If the target cannot be read, the link is
        // recorded in errors and skipped, and it is not counted as a clip.
        if (info.type == os::FileType::link) {
            auto target = os::metadata(folder / os::path_from_utf8(entry.name));
            if (!target) {
                add_limited(report.errors,
                            fmt::format("{}: {}", entry.name, target.error().message));
                continue;
            }
            info = *target;
        }
        // Directories and other non-file entries, including links to them, are skipped without a
        // report.
        if (info.type != os::FileType::file) {
            continue;
        }
        kept.offer(ScanEntry{std::move(entry.name), info.size_bytes, info.modified_ms},
                   report.truncated);
    }
    scan.entries = kept.take_sorted();
    // mp4 counts the files kept after truncation, not all the clip files seen.
    report.mp4 = scan.entries.size();
    report.took_ms = elapsed_ms(start);
    return scan;
}

std::uint64_t listing_stamp(std::uint64_t change_count, const FolderScan& scan) {
    std::uint64_t files = 0;
    for (const ScanEntry& entry : scan.entries) {
        // Per-file hashes are added, so the sum does not depend on entry order. A rewrite changes
        // the file's size or time and so its hash.
        files += FieldHash().add(entry.name).add(entry.bytes).add(entry.modified_ms).value();
    }
    // The change count is hashed on its own and XORed in, so any counted library change alters the
    // stamp even when the files are unchanged.
    std::uint64_t stamp = FieldHash().add(change_count).value() ^ files;
    if (scan.report.error) {
        stamp ^= FieldHash().add(*scan.report.error).value();
    }
    return stamp;
}

}  // namespace nurvo::library
