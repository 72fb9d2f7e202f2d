#pragma once
// The folder scan behind a library listing: the clip files of the clips folder with size and
// last-write time, newest first, and what else the folder held. Needs no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nurvo::library {

inline constexpr std::size_t max_scan_entries = 20'000;
inline constexpr std::size_t max_report_names = 20;

struct ScanEntry {
    std::string name;  // the file name, which is the clip id
    std::uint64_t bytes = 0;
    std::int64_t modified_ms = 0;  // last write, ms since 1970-01-01 UTC, 0 for earlier times

    bool operator==(const ScanEntry&) const = default;
};

// Member order is the key order of its JSON form.
struct ScanReport {
    std::string dir;  // the folder as display text
    bool exists = false;
    std::optional<std::string> error;  // why the folder cannot be listed
    std::uint64_t entries = 0;         // folder entries read, of any kind
    std::uint64_t mp4 = 0;             // clip files kept
    std::uint64_t listed = 0;
    std::uint64_t other_videos = 0;
    std::vector<std::string> other_video_names;  // the first 20
    std::uint64_t unreadable = 0;
    std::vector<std::string> unreadable_names;  // the first 20
    std::vector<std::string> errors;            // the first 20
    std::uint64_t probed = 0;
    bool truncated = false;  // clip files left out beyond 20,000
    std::uint64_t took_ms = 0;

    bool operator==(const ScanReport&) const = default;
};

struct FolderScan {
    ScanReport report;               // the scan's fields filled
    std::vector<ScanEntry> entries;  // at most 20,000, newest first, then by name
};

// Never fails: a folder that cannot be listed is described in the report. The newest 20,000
// clip files by last-write time are kept; links are followed.
FolderScan scan_folder(const std::filesystem::path& folder,
                       std::size_t max_entries = max_scan_entries);

// Changes whenever a clip file appears, goes, is renamed or rewritten, a library change is
// counted, or the folder's error changes; not when only the cached probe results are saved.
std::uint64_t listing_stamp(std::uint64_t change_count, const FolderScan& scan);

}  // namespace nurvo::library
