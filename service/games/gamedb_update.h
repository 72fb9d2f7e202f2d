#pragma once
// The games-database update: once per start, some time after the service is up, the newest
// signed list is fetched from the update server, checked, stored for the next start and put in
// force at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/support/result.h"
#include "media/platform.h"
#include "service/clock.h"
#include "service/games/gamedb.h"
#include "service/games/games.h"

namespace nurvo::service::games {

inline constexpr std::string_view db_url_path = "/games/games.json";
inline constexpr std::size_t max_db_bytes = 4 * 1024 * 1024;
inline constexpr std::size_t max_signature_bytes = 4096;
// How long after start the update runs: the service's own start comes first.
inline constexpr std::uint64_t update_delay_us = 20'000'000;

namespace outcome {
struct Updated {
    std::uint32_t version = 0;
};
struct UpToDate {};
struct Skipped {
    std::string reason;
};
}  // namespace outcome
using UpdateOutcome = std::variant<outcome::Updated, outcome::UpToDate, outcome::Skipped>;

// Writes both files under their ".new" names (each durably) before moving either into place,
// so an interruption leaves complete copies that the next start can check and promote.
Result<void> store(const std::filesystem::path& data_dir, std::string_view channel,
                   std::string_view db_text, std::string_view signature_text);

// What an update uses: the games it puts the new database in force in, the platform it
// downloads through and stores beside, the build's key and origin (none: no update), the clock
// it waits on and whether the service is stopping.
struct UpdateInputs {
    Games& games;
    const media::Platform& platform;
    const std::optional<GameDbSigning>& signing;
    Clock& clock;
    std::function<bool()> stopping;
};

// One update: download, parse, compare, fetch and verify the signature, store, put in force.
UpdateOutcome run_update(const UpdateInputs& inputs);

// The body of the update thread: waits (ending early when the service stops), runs one update
// and logs its outcome.
void update_loop(const UpdateInputs& inputs);

}  // namespace nurvo::service::games
