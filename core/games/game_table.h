#pragma once
// The game table that detection consults: the games database merged with the user's own games
// (which come first, so they shadow the database) and minus the executables the user switched
// off. Built whole and replaced, never edited, so a lookup never sees half a table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.h"
#include "core/games/game_db.h"

namespace nurvo::games {

struct ExeEntry {
    std::string key;   // exe_key of the executable
    std::string name;  // the game's display name

    bool operator==(const ExeEntry&) const = default;
};

struct IconEntry {
    std::string game;  // the entry's name as stored
    std::string icon;

    bool operator==(const IconEntry&) const = default;
};

struct GameTable {
    std::vector<ExeEntry> exes;  // the user's games, then the database's, in order
    std::vector<IconEntry> icons;
    std::vector<std::string> disabled_keys;
    std::size_t games_known = 0;   // entries of the database in force
    std::uint32_t db_version = 0;  // its version

    // The display name of the game whose executable is `exe` (any path, case or surrounding
    // white space): none when it is disabled or unknown. Valid while the table lives.
    std::optional<std::string_view> lookup(std::string_view exe) const;
};

GameTable build_table(const GameDbFile& db, const std::vector<config::CustomGame>& custom,
                      const std::vector<std::string>& disabled);

}  // namespace nurvo::games
