#pragma once
// Reading back the kind, recording time and game that clip saving and session recording put
// into their file names.

#include <optional>
#include <string>
#include <string_view>

namespace nurvo::library {

struct ParsedName {
    std::optional<std::string> game;
    std::string recorded;  // local time as YYYY-MM-DDTHH:MM:SS
    bool session = false;

    bool operator==(const ParsedName&) const = default;
};

// "Nurvo YYYY-MM-DD HH-MM-SS[ Game][ (n)].mp4" or the same with "Nurvo Session " and an optional
// " (part n)"; the extension in any letter case. The suffixes exports add (" (trim)",
// " (clip)", " (Discord)", each perhaps with a number) are not part of the game. Nothing for
// any other name or an impossible date or time.
std::optional<ParsedName> parse_clip_name(std::string_view file_name);

// A game text without the export suffixes at its end; the listing applies it to games read
// from names before exports were told apart.
std::string_view without_export_suffixes(std::string_view game) noexcept;

}  // namespace nurvo::library
