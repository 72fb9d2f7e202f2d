#pragma once
// What "library.json" in the clips folder holds: favourites, collections, the cached probe
// result of each clip file and the moment markers of each clip. Member order is the key order
// of the file.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::library {

// What a file name says a file is.
enum class ClipKind {
    clip,     // saved from the replay buffer
    session,  // a full-session recording
    other,    // any other MP4 name
};

std::string_view to_text(ClipKind kind) noexcept;
std::optional<ClipKind> clip_kind_from_text(std::string_view text) noexcept;

// The cached probe result of one clip file.
struct IndexEntry {
    std::uint64_t bytes = 0;
    std::int64_t modified_ms = 0;  // last write, ms since 1970-01-01 UTC, 0 for earlier times
    std::uint64_t duration_ms = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fps = 0.0f;  // two decimals; 0 when the file gives no rate
    std::uint8_t audio_tracks = 0;
    std::optional<std::string> game;
    ClipKind kind = ClipKind::other;
    std::optional<std::string> recorded;  // local time, YYYY-MM-DDTHH:MM:SS
    bool readable = true;

    bool operator==(const IndexEntry&) const = default;
};

struct Collection {
    std::string id;  // "c{n}"
    std::string name;
    std::vector<std::string> clips;  // in the order they were added
    std::int64_t created = 0;        // unix seconds
    std::int64_t updated = 0;        // unix seconds

    bool operator==(const Collection&) const = default;
};

// std::string compares as unsigned bytes, so these maps and sets keep ascending byte order.
struct State {
    std::uint32_t version = 0;
    std::set<std::string> favorites;
    std::vector<Collection> collections;
    std::uint64_t next_collection = 0;
    std::map<std::string, IndexEntry> index;
    std::map<std::string, std::vector<std::uint64_t>> markers;  // ms from the clip start

    bool operator==(const State&) const = default;
};

}  // namespace nurvo::library
