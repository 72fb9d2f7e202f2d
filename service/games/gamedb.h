#pragma once
// The saved games database: signed copies in the data folder that may replace the carried list
// at start, and the signature check shared with the download.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/games/game_db.h"
#include "core/signing/signed_text.h"
#include "core/support/result.h"

namespace nurvo::service::games {

inline constexpr std::string_view log_target = "davive::gamedb";
inline constexpr std::string_view db_file_name = "games.json";

// The games database is signed with the program's key; it is at {origin}/games/games.json.
using GameDbSigning = signing::SigningKey;

// "games.json.sig" for the channel "production", "games.json.dev.sig" for any other.
std::string_view sig_file_name(std::string_view channel) noexcept;

// `path` with ".new" appended to its last component: a copy written but not yet in place.
std::filesystem::path new_path(const std::filesystem::path& path);

// Checks `signature_text` (base64 of a minisign signature file) of `db_text` against
// `public_key_text`, and that its trusted comment names `expected_version`: the first
// tab-separated field beginning "version:" decides ("games database signature is for version
// {}, not {}", "games database signature has no version"). A failed verification reads
// "games database signature: {}" around the verifier's text; undecodable or unreadable keys and
// signatures give the decoder's or the reader's text alone.
Result<void> verify_signature(std::string_view public_key_text, std::string_view signature_text,
                              std::string_view db_text, std::uint32_t expected_version);

// The database in force at start: the carried one, or a saved copy of a higher version whose
// signature verifies (".new" copies first, then the plain ones). A chosen ".new" copy and its
// signature are moved into place. Warns once when a signature check failed and nothing was
// chosen.
nurvo::games::GameDbFile load_saved(const std::filesystem::path& data_dir,
                                    const std::optional<GameDbSigning>& signing,
                                    nurvo::games::GameDbFile carried);

}  // namespace nurvo::service::games
