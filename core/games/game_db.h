#pragma once
// The games database: the list of known games with their executables, as the carried list and
// the signed downloads hold it (UTF-8 JSON), read strictly and checked before use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace nurvo::json {
class Value;
enum class Form : std::uint8_t;
}  // namespace nurvo::json

namespace nurvo::games {

// Every icon address starts with this: Discord's image host and its application-icon path.
inline constexpr std::string_view icon_prefix = "https://cdn.discordapp.com/app-icons/";
inline constexpr std::size_t max_icon_bytes = 200;
inline constexpr std::size_t max_name_bytes = 120;
inline constexpr std::size_t max_game_count = 20000;

struct GameEntry {
    std::string name;              // the display name
    std::vector<std::string> exe;  // executable file names
    std::optional<std::string> icon;

    static Result<GameEntry> from_json(const json::Value& value, json::Form form);
    bool operator==(const GameEntry&) const = default;
};

struct GameDbFile {
    std::uint32_t version = 0;  // higher is newer
    std::string updated;        // a date such as "2026-11-30", carried along
    std::vector<GameEntry> games;

    static Result<GameDbFile> from_json(const json::Value& value, json::Form form);
    bool operator==(const GameDbFile&) const = default;
};

// Reads and checks a database: the JSON reader's error (a duplicate key refused, unknown keys
// skipped, records also as arrays, nothing but white space after the document), then
// "implausible game count {}", then "entry without name or executable" (every entry checked
// before any icon), then "bad icon for {}".
Result<GameDbFile> parse_db(std::string_view text);

// The icon rule: 37 to 200 bytes, the prefix, then only ASCII letters, digits and "/._?=".
bool is_valid_icon(std::string_view icon) noexcept;

}  // namespace nurvo::games
