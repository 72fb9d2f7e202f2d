/*
 * Runs the one-time games-database update. After a delay cut into slices, it downloads the list
 * from the build's origin, parses it, and stops when the version is not newer than the one in
 * force. Otherwise it fetches the channel's signature from the same folder and verifies it against
 * the exact downloaded text and version, then stores both files and installs the parsed list.
 * Every failure becomes a Skipped outcome carrying the error message, and update_loop logs
 * whichever outcome results. store writes the pair under ".new" names first so load_saved can
 * finish an interrupted store.
 */
#include "service/games/gamedb_update.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/games/game_db.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "core/support/utf8.h"
#include "service/games/gamedb.h"

namespace nurvo::service::games {

namespace {

using namespace std::chrono_literals;

// Separate from log_target, which run_update uses for its own success line.
constexpr std::string_view service_log_target = "davive::service";
// The wait is cut into slices so that a stopping service does not wait for it.
constexpr std::chrono::microseconds wait_slice = 200ms;

Result<std::string> download_text(const media::Platform& platform, const std::string& url,
                                  std::size_t limit) {
    // The byte limit goes to http_get, and a failed download's error is passed on unchanged.
    auto body = platform.http_get(url, limit);
    if (!body) {
        return fail(std::move(body.error()));
    }
    // The same text is later both parsed and signature-checked, so the verified bytes are exactly
    // the ones installed.
    std::string text(body->begin(), body->end());
    if (!utf8::is_valid(text)) {
        return fail("not UTF-8 text", ErrorKind::invalid_data);
    }
    return text;
}

outcome::Skipped skipped(std::string reason) {
    return outcome::Skipped{std::move(reason)};
}

}  // namespace

Result<void> store(const std::filesystem::path& data_dir, std::string_view channel,
                   std::string_view db_text, std::string_view signature_text) {
    if (auto made = os::make_directories(data_dir); !made) {
        return made;
    }
    const std::filesystem::path db_path = data_dir / db_file_name;
    const std::filesystem::path signature_path = data_dir / sig_file_name(channel);
    if (auto written = os::write_file_durably(new_path(db_path), db_text); !written) {
        return written;
    }
    if (auto written = os::write_file_durably(new_path(signature_path), signature_text); !written) {
        return written;
    }
    if (auto moved = os::rename_replacing(new_path(db_path), db_path); !moved) {
        return moved;
    }
    if (auto moved = os::rename_replacing(new_path(signature_path), signature_path); !moved) {
        return moved;
    }
    // Flushing the folder makes the renames themselves durable, not only the file contents.
    return os::flush_directory(data_dir);
}

UpdateOutcome run_update(const UpdateInputs& inputs) {
    const auto& signing = inputs.signing;
    if (!signing) {
        return skipped("this build has no update key: only the bundled games database");
    }
    const std::string db_url = signing->origin + std::string(db_url_path);
    auto db_text = download_text(inputs.platform, db_url, max_db_bytes);
    if (!db_text) {
        return skipped(db_text.error().message);
    }
    auto downloaded = nurvo::games::parse_db(*db_text);
    if (!downloaded) {
        return skipped(downloaded.error().message);
    }
    // An equal version counts as up to date, so no signature is fetched for it.
    if (downloaded->version <= inputs.games.database_version()) {
        return outcome::UpToDate{};
    }
    // Replaces the last component of the database URL; e.g. origin + "/games/games.json" becomes
    // origin + "/games/games.json.sig" on the production channel.
    const std::string signature_url =
        db_url.substr(0, db_url.rfind('/') + 1) + std::string(sig_file_name(signing->channel));
    auto signature = download_text(inputs.platform, signature_url, max_signature_bytes);
    if (!signature) {
        return skipped(fmt::format("games database signature: {}", signature.error().message));
    }
    // Checks the signature over the downloaded text, not the parsed form, and requires it to name
    // the downloaded version.
    if (auto verified =
            verify_signature(signing->public_key, *signature, *db_text, downloaded->version);
        !verified) {
        return skipped(verified.error().message);
    }
    if (auto stored = store(inputs.platform.data_dir(), signing->channel, *db_text, *signature);
        !stored) {
        return skipped(stored.error().message);
    }
    // Read before the move, since install takes the parsed list.
    const std::uint32_t version = downloaded->version;
    inputs.games.install(std::move(*downloaded));
    NURVO_LOG_INFO(log_target, "games database updated to v{}", version);
    return outcome::Updated{version};
}

void update_loop(const UpdateInputs& inputs) {
    // Each slice adds 200 000 µs, so the 20 000 000 µs delay takes 100 slices, with `stopping`
    // checked before each one.
    for (std::uint64_t waited = 0; waited < update_delay_us;
         waited += static_cast<std::uint64_t>(wait_slice.count())) {
        if (inputs.stopping()) {
            return;
        }
        inputs.clock.sleep_for(wait_slice);
    }
    // Checked again after the last slice, so a stop during it skips the download.
    if (inputs.stopping()) {
        return;
    }
    const UpdateOutcome result = run_update(inputs);
    if (const auto* updated = std::get_if<outcome::Updated>(&result)) {
        NURVO_LOG_INFO(service_log_target, "games database: now v{}", updated->version);
    } else if (std::holds_alternative<outcome::UpToDate>(result)) {
        NURVO_LOG_DEBUG(service_log_target, "games database is up to date");
    } else {
        NURVO_LOG_INFO(service_log_target, "games database update skipped: {}",
                       std::get<outcome::Skipped>(result).reason);
    }
}

}  // namespace nurvo::service::games
