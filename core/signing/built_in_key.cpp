/*
 * Returns the build's channel, public key and update origin as one key, or none when the
 * configured key text is empty.
 */
#include "core/signing/signed_text.h"

namespace nurvo::signing {

std::optional<SigningKey> built_in_key() {
    constexpr std::string_view key = NURVO_GAMEDB_PUBLIC_KEY;
    if (key.empty()) {
        return std::nullopt;
    }
    return SigningKey{NURVO_CHANNEL, std::string(key), NURVO_UPDATE_ORIGIN};
}

}  // namespace nurvo::signing
