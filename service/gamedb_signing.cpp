/*
 * Builds the games-database signing from the compiled-in channel, key and origin; a build with an
 * empty key gets none.
 */
#include "service/gamedb.h"

namespace nurvo::service::gamedb {

std::optional<GameDbSigning> built_in_signing() {
    constexpr std::string_view key = NURVO_GAMEDB_PUBLIC_KEY;
    if (key.empty()) {
        return std::nullopt;
    }
    return GameDbSigning{NURVO_CHANNEL, std::string(key), NURVO_UPDATE_ORIGIN};
}

}  // namespace nurvo::service::gamedb
