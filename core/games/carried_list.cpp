/*
 * Gives the games list embedded in the program, both as its raw bytes and parsed. A parse failure
 * is logged at ERROR and the log is flushed before the panic ends the process.
 */
#include "core/games/carried_list.h"

#include <cstddef>

#include <fmt/format.h>

#include "core/crash/panic.h"
#include "core/log/log.h"

namespace nurvo::games {

// Generated from data/games.json by cmake/embed_bytes.cmake.
extern const unsigned char carried_games_json[];
extern const std::size_t carried_games_json_size;

std::string_view carried_db_text() noexcept {
    // The view is over the embedded array, and its length comes from the size symbol rather than
    // from a terminator.
    return {reinterpret_cast<const char*>(carried_games_json), carried_games_json_size};
}

GameDbFile carried_db() {
    auto db = parse_db(carried_db_text());
    if (!db) {
        NURVO_LOG_ERROR("davive::gamedb", "the carried games list does not read: {}",
                        db.error().message);
        log::flush();
        crash::panic(fmt::format("the carried games list does not read: {}", db.error().message));
    }
    return std::move(*db);
}

}  // namespace nurvo::games
