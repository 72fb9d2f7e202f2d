#pragma once
// The update status the pages receive, its JSON form, and the shortening of release notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nurvo::updates {

inline constexpr std::string_view current_version = "1.1.0";

struct UpdateStatus {
    bool enabled = false;
    std::string current{current_version};
    std::string channel = "stable";
    bool automatic = true;  // "auto"
    std::string state = "disabled";
    std::optional<std::string> latest;
    std::optional<std::string> notes;
    std::uint8_t pct = 0;
    std::optional<std::int64_t> checked_at;  // milliseconds since 1970-01-01 UTC
    bool no_release = false;
    std::optional<std::string> error;
    std::string key;

    bool operator==(const UpdateStatus&) const = default;
};

// The status of a fresh start: "idle" with a key, "disabled" without; the channel "dev" for the
// flavour key "dev", else "stable".
UpdateStatus initial_status(bool has_key, std::string_view flavour_key);

// One object with the twelve keys in order; absent values as null.
std::string to_json(const UpdateStatus& status);

// The notes as kept: lines split at line feeds (a carriage return before one removed), at most
// 30 whole lines whose joined text stays below 4096 bytes, trailing white space trimmed.
std::string shorten_notes(std::string_view notes);

}  // namespace nurvo::updates
