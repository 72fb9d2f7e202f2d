/*
 * Builds the table that executable lookups run against, and answers those lookups. build_table
 * appends the custom games' executables before the database's, copies the database icons and turns
 * the disabled executables into keys. lookup runs its argument through the same exe_key, refuses
 * any disabled key, then returns the first matching entry, so a custom game shadows a database
 * game with the same executable.
 */
#include "core/games/game_table.h"

#include <algorithm>

#include "core/games/exe_name.h"
#include "core/support/white_space.h"

namespace nurvo::games {

std::optional<std::string_view> GameTable::lookup(std::string_view exe) const {
    const std::string key = exe_key(exe);
    // The disabled check runs before the search, so a disabled executable stays hidden even when a
    // custom game also names it.
    if (std::find(disabled_keys.begin(), disabled_keys.end(), key) != disabled_keys.end()) {
        return std::nullopt;
    }
    // A linear scan that returns on the first match; duplicate keys are kept in the list, and only
    // the earliest one can ever be returned.
    for (const ExeEntry& entry : exes) {
        if (entry.key == key) {
            return std::string_view(entry.name);
        }
    }
    return std::nullopt;
}

GameTable build_table(const GameDbFile& db, const std::vector<config::CustomGame>& custom,
                      const std::vector<std::string>& disabled) {
    GameTable table;
    for (const config::CustomGame& game : custom) {
        // Only a blank executable skips the row; the trimmed name is stored even when it is empty.
        if (unicode::is_blank(game.exe)) {
            continue;
        }
        table.exes.push_back({exe_key(game.exe), std::string(unicode::trim(game.name))});
    }
    for (const GameEntry& entry : db.games) {
        for (const std::string& exe : entry.exe) {
            table.exes.push_back({exe_key(exe), entry.name});
        }
    }
    for (const GameEntry& entry : db.games) {
        if (entry.icon) {
            table.icons.push_back({entry.name, *entry.icon});
        }
    }
    table.disabled_keys.reserve(disabled.size());
    for (const std::string& exe : disabled) {
        table.disabled_keys.push_back(exe_key(exe));
    }
    // Counts database entries, not executables or custom games: two entries listing three
    // executables give 2.
    table.games_known = db.games.size();
    table.db_version = db.version;
    return table;
}

}  // namespace nurvo::games
