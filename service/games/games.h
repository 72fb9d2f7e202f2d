#pragma once
// The service's games: the games database in force, the game table built from it and the
// user's games, and detection's memory (the current game, the last one seen and when, and when
// it closed), each behind a lock of its own. Every operation runs on the caller's thread; the
// detection pass itself (davive-games) and the database update (davive-gamesdb) call in here.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/config/config.h"
#include "core/games/game_db.h"
#include "core/games/game_table.h"
#include "core/records/detected_game.h"
#include "media/desktop/desktop_types.h"
#include "media/platform.h"
#include "service/clock.h"
#include "service/guarded.h"

namespace nurvo::service::games {

// Detection's memory: the current game, the last one seen and when, and when it closed.
struct Detection {
    std::optional<records::DetectedGame> current;
    std::optional<std::pair<std::string, std::uint64_t>> last_game;  // (name, µs last seen)
    std::optional<std::uint64_t> closed_at_us;
};

// What remembering one pass's game found: the game before it and, when none runs now, when the
// last one closed.
struct Remembered {
    std::optional<records::DetectedGame> previous;
    std::optional<std::uint64_t> closed_at_us;
};

// The game table's counts, as the status reports them.
struct TableFacts {
    std::size_t games_known = 0;  // entries of the database in force
    std::uint32_t db_version = 0;
};

// What the games read of the rest of the service.
struct GamesSources {
    std::shared_ptr<const media::Platform> platform;  // the foreground executable
    std::shared_ptr<Clock> clock;
    // The games settings in force (the user's games and the switched-off ones), read afresh on
    // every rebuild.
    std::function<config::GamesConfig()> settings;
};

class Games {
  public:
    // `table` is built from `db` and the settings in force at start.
    Games(GamesSources sources, nurvo::games::GameDbFile db, nurvo::games::GameTable table);
    Games(const Games&) = delete;
    Games& operator=(const Games&) = delete;

    // The database and the table.
    // Builds the game table again from the database in force and the current settings.
    void rebuild_table();
    // Puts `db` in force in place of the database, then rebuilds the table.
    void install(nurvo::games::GameDbFile db);
    // The version of the database in force.
    std::uint32_t database_version();
    TableFacts table_facts();
    // The display name of the game whose executable is `exe` (games_table.h's lookup).
    std::optional<std::string> lookup(std::string_view exe);
    // The icon key of the first table entry named exactly `game_name`; none when it has none.
    std::optional<std::string> icon_for(std::string_view game_name);

    // Detection.
    // Which window of `snapshot` is a game (detection.h), under the table's lock.
    std::optional<records::DetectedGame> detect(const desktop::WindowSnapshot& snapshot,
                                                bool detect_fullscreen);
    // Makes `game` (found at `now_us`) the current one: a game is remembered as the last one
    // seen, and a game that went away as closed at `now_us`.
    Remembered remember(std::optional<records::DetectedGame> game, std::uint64_t now_us);
    // The game detected now.
    std::optional<records::DetectedGame> current();
    // A copy of detection's memory.
    Detection detection();

    // The game a new file is named after: the detected one; else the last one seen within
    // `seconds`; else the foreground executable's entry in the game table.
    std::optional<std::string> game_for_naming(std::uint64_t seconds);

  private:
    const std::shared_ptr<const media::Platform> platform_;
    const std::shared_ptr<Clock> clock_;
    const std::function<config::GamesConfig()> settings_;
    Guarded<nurvo::games::GameDbFile> db_;
    Guarded<nurvo::games::GameTable> table_;
    Guarded<Detection> detection_;
};

}  // namespace nurvo::service::games
