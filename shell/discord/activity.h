#pragma once
// The activity shown in Discord while a game is captured: "Clipping" and the game's name, the
// time the game was first seen, the game's icon beside the program's own art, and a button to
// the download page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace nurvo::discord {

// The key of the program's own art asset, registered with the Discord application.
inline constexpr std::string_view own_art_key = "nurvo";
// Texts Discord accepts are cut to this many characters (Unicode scalar values).
inline constexpr std::size_t max_text_scalars = 128;

struct ActivityContent {
    std::string game_name;
    std::optional<std::string> icon_key;
    std::uint64_t start_unix_seconds = 0;
};

// "Clipping {name}", trimmed of white space and cut to 128 characters.
std::string activity_details(std::string_view game_name);

json::Value activity_json(const ActivityContent& content, std::string_view download_page);

}  // namespace nurvo::discord
