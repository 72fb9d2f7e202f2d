#pragma once
// What the library page shows: every clip file of the clips folder with its cached probe
// result, favourite mark, collections, markers and picture key; the collections; the scan
// report; and a stamp that changes whenever any of it may have changed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/library/scan.h"
#include "core/library/state.h"
#include "core/support/result.h"

namespace nurvo::json {
class Value;
}

namespace nurvo::library {

inline constexpr std::size_t max_index_entries = 100'000;

// Member order is the key order of its JSON form.
struct LibraryClip {
    std::string id;
    std::string file_name;
    std::string title;  // the file name without its ".mp4"
    bool auto_named = false;
    ClipKind kind = ClipKind::other;
    std::optional<std::string> game;
    std::optional<std::string> recorded;
    std::int64_t modified = 0;  // unix seconds
    std::uint64_t bytes = 0;
    std::uint64_t duration_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 0.0f;
    std::uint8_t audio_tracks = 0;
    bool readable = true;
    bool favorite = false;
    std::vector<std::string> collections;  // ids, in the order of the collections
    std::optional<std::string> thumb;      // the key when the picture exists
    std::string thumb_key;
    std::vector<std::uint64_t> markers;  // ms from the clip start

    bool operator==(const LibraryClip&) const = default;
};

struct Listing {
    std::string dir;
    std::vector<LibraryClip> clips;  // in scan order
    std::vector<Collection> collections;
    std::string stamp;  // 16 lowercase hexadecimal digits
    ScanReport scan;

    // The listing a pipe answer carries, from the parsed value of its "listing" member.
    static Result<Listing> from_content(const json::Value& content);
    // The compact form laid out over lines for people: two spaces per level, ": " after keys,
    // no final line feed.
    std::string to_json_pretty() const;

    bool operator==(const Listing&) const = default;
};

// Whether a probe result may be kept in the index until its file changes. A failure of the
// moment (the file locked or gone while read) is shown once and not kept.
enum class Retention : std::uint8_t { cache, this_listing };

struct ProbedClip {
    std::string id;
    IndexEntry entry;
    Retention retention = Retention::cache;
};

// Probes the scanned file `entry.name` in `folder`. The probe lives above the library store,
// so the listing is handed one for the files whose index entry changed meanwhile.
using ClipProber =
    std::function<ProbedClip(const std::filesystem::path& folder, const ScanEntry& entry)>;

// "0123456789abcdef": the stamp as the listing shows it.
std::string stamp_text(std::uint64_t stamp);

}  // namespace nurvo::library
