/*
 * Loads the saved games database at start and provides the signature check shared with the
 * download. load_saved reads each candidate copy as bounded UTF-8 text, the ".new" one first and
 * then the plain one, and parses it. A copy counts only when its version beats the carried list
 * and any copy already chosen, and it is tried against each signature file. The winning copy and
 * its signature are renamed over the plain names, so a store that was interrupted is completed at
 * the next start.
 */
#include "service/games/gamedb.h"

#include <fmt/format.h>

#include <vector>

#include "core/log/log.h"
#include "core/os/bounded_read.h"
#include "core/os/file.h"
#include "core/support/utf8.h"

namespace nurvo::service::games {

namespace {

// Far above any real games list or its signature: a pipe, device or huge file in their place
// is unreadable.
constexpr std::uint64_t games_list_size_limit = 16 * os::mebibyte;
constexpr std::uint64_t signature_size_limit = 1 * os::mebibyte;

// A file's content when it is UTF-8 text.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    // A failed read or invalid UTF-8 gives nullopt, which load_saved treats like a missing copy.
    auto text = os::read_regular_file(path, games_list_size_limit);
    if (!text || !utf8::is_valid(*text)) {
        return std::nullopt;
    }
    return std::move(*text);
}

// The copy load_saved picked, with the exact paths it came from, so both can be renamed into
// place.
struct Choice {
    nurvo::games::GameDbFile db;
    std::filesystem::path json_path;
    std::filesystem::path signature_path;
};

}  // namespace

std::string_view sig_file_name(std::string_view channel) noexcept {
    return channel == "production" ? "games.json.sig" : "games.json.dev.sig";
}

std::filesystem::path new_path(const std::filesystem::path& path) {
    std::filesystem::path result = path;
    result += ".new";
    return result;
}

Result<void> verify_signature(std::string_view public_key_text, std::string_view signature_text,
                              std::string_view db_text, std::uint32_t expected_version) {
    return signing::verify_versioned(public_key_text, signature_text, db_text,
                                     std::to_string(expected_version), "games database");
}

nurvo::games::GameDbFile load_saved(const std::filesystem::path& data_dir,
                                    const std::optional<GameDbSigning>& signing,
                                    nurvo::games::GameDbFile carried) {
    // With no key nothing saved can be verified, so the carried list stays.
    if (!signing) {
        return carried;
    }
    const std::filesystem::path json_path = data_dir / db_file_name;
    const std::filesystem::path signature_path = data_dir / sig_file_name(signing->channel);
    // Each copy is tried with the ".new" signature first, then the plain one, because store may
    // stop after moving the database but before moving its signature.
    const std::filesystem::path signatures[] = {new_path(signature_path), signature_path};

    std::optional<Choice> chosen;
    std::optional<std::string> last_error;
    for (const std::filesystem::path& candidate : {new_path(json_path), json_path}) {
        const auto text = read_text(candidate);
        if (!text) {
            continue;
        }
        auto db = nurvo::games::parse_db(*text);
        // Equal versions are skipped too, so a plain copy never displaces a chosen ".new" copy of
        // the same version; e.g. carried v5, ".new" v7 and plain v7 picks the ".new".
        if (!db || db->version <= carried.version ||
            (chosen && db->version <= chosen->db.version)) {
            continue;
        }
        for (const std::filesystem::path& signature : signatures) {
            // A signature file that cannot be read counts as empty.
            const std::string signature_text =
                os::read_regular_file(signature, signature_size_limit).value_or(std::string());
            auto verified =
                verify_signature(signing->public_key, signature_text, *text, db->version);
            if (verified) {
                chosen = Choice{std::move(*db), candidate, signature};
                break;
            }
            // Only the latest failure message is kept for the warning.
            last_error = std::move(verified.error().message);
        }
    }
    if (!chosen) {
        // Copies that are missing, unparsable or not newer stay silent; only a failed signature
        // check warns.
        if (last_error) {
            NURVO_LOG_WARN(log_target, "games database: the saved copy is not used ({})",
                           *last_error);
        }
        return carried;
    }
    // Failed promotions are left for the next start, which considers the ".new" files again.
    if (chosen->json_path != json_path) {
        (void)os::rename_replacing(chosen->json_path, json_path);
    }
    if (chosen->signature_path != signature_path) {
        (void)os::rename_replacing(chosen->signature_path, signature_path);
    }
    return std::move(chosen->db);
}

}  // namespace nurvo::service::games
