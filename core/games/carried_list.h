#pragma once
// The games list compiled into the program (data/games.json, byte for byte), in force unless
// a newer signed copy was saved in the data folder.

#include <string_view>

#include "core/games/game_db.h"

namespace nurvo::games {

// The exact bytes of the carried list.
std::string_view carried_db_text() noexcept;

// The carried list, read with parse_db. It is valid by construction: a failure is a fault of
// the build, logged at ERROR before the process ends.
GameDbFile carried_db();

}  // namespace nurvo::games
