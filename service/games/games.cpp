/*
 * Holds the games state shared across the service: the database in force, the lookup table built
 * from it and the settings, and the latest detection. Each piece sits behind its own ranked lock.
 * rebuild_table builds a new table under the database lock, releases it, then replaces the table.
 * Detection, name lookups and icons read under the table lock. remember records the current game,
 * when a game was last seen and when it closed, and game_for_naming reads those.
 */
#include "service/games/games.h"

#include "service/games/detection.h"

namespace nurvo::service::games {

Games::Games(GamesSources sources, nurvo::games::GameDbFile db, nurvo::games::GameTable table)
    : platform_(std::move(sources.platform)),
      clock_(std::move(sources.clock)),
      settings_(std::move(sources.settings)),
      db_(LockRank::alone, std::move(db)),
      table_(LockRank::game_table, std::move(table)),
      detection_(LockRank::detection) {}

void Games::rebuild_table() {
    // Settings are read before any lock is taken.
    const config::GamesConfig settings = settings_();
    nurvo::games::GameTable table = [&] {
        auto db = db_.lock();
        return nurvo::games::build_table(*db, settings.custom, settings.disabled);
    }();
    table_.replace(std::move(table));
}

void Games::install(nurvo::games::GameDbFile db) {
    db_.replace(std::move(db));
    rebuild_table();
}

std::uint32_t Games::database_version() {
    return db_.with([](const auto& db) { return db.version; });
}

TableFacts Games::table_facts() {
    auto table = table_.lock();
    return TableFacts{table->games_known, table->db_version};
}

std::optional<std::string> Games::lookup(std::string_view exe) {
    auto table = table_.lock();
    if (const std::optional<std::string_view> name = table->lookup(exe)) {
        return std::string(*name);
    }
    return std::nullopt;
}

std::optional<std::string> Games::icon_for(std::string_view game_name) {
    auto table = table_.lock();
    for (const nurvo::games::IconEntry& entry : table->icons) {
        if (entry.game == game_name) {
            // The first entry for the game decides, and an empty icon counts as none.
            return entry.icon.empty() ? std::nullopt : std::optional<std::string>(entry.icon);
        }
    }
    return std::nullopt;
}

std::optional<records::DetectedGame> Games::detect(const desktop::WindowSnapshot& snapshot,
                                                   bool detect_fullscreen) {
    // The table lock is held for the whole detection, as detect requires.
    return table_.with([&](const nurvo::games::GameTable& table) {
        return games::detect(table, snapshot, detect_fullscreen);
    });
}

// Returns the game that was current before this call and the close time after it. A new game
// stores its name and time and clears the close time. No game after a game stamps the close time;
// no game after none keeps the earlier one.
Remembered Games::remember(std::optional<records::DetectedGame> game, std::uint64_t now_us) {
    auto detection = detection_.lock();
    Remembered remembered{std::move(detection->current), std::nullopt};
    if (game) {
        detection->last_game = std::pair{game->name, now_us};
        detection->closed_at_us.reset();
    } else if (remembered.previous) {
        detection->closed_at_us = now_us;
    }
    detection->current = std::move(game);
    remembered.closed_at_us = detection->closed_at_us;
    return remembered;
}

std::optional<records::DetectedGame> Games::current() {
    return detection_.with([](const auto& detection) { return detection.current; });
}

Detection Games::detection() {
    return detection_.copy();
}

std::optional<std::string> Games::game_for_naming(std::uint64_t seconds) {
    auto detected = detection_.lock();
    if (detected->current) {
        return detected->current->name;
    }
    if (detected->last_game) {
        const std::uint64_t now = clock_->now_us();
        const std::uint64_t seen = detected->last_game->second;
        // A clock reading earlier than the stamp counts as no time passed.
        const std::uint64_t since = now > seen ? now - seen : 0;
        // The first test avoids overflow in seconds * 1'000'000, and such a large window always
        // counts as recent. E.g. 30 seconds against a game seen 40 s ago gives 40 000 000 > 30 000
        // 000, so the search falls through to the foreground executable.
        if (seconds >= UINT64_MAX / 1'000'000 || since <= seconds * 1'000'000) {
            return detected->last_game->first;
        }
    }
    // The detection lock is still held while the platform is asked and the table lock is taken.
    if (const std::optional<std::string> exe = platform_->foreground_exe()) {
        auto table = table_.lock();
        if (const std::optional<std::string_view> name = table->lookup(*exe)) {
            return std::string(*name);
        }
    }
    return std::nullopt;
}

}  // namespace nurvo::service::games
