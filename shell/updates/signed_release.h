#pragma once
// The signature checks of an update: the manifest and the installer are each signed with the
// update key, their trusted comments naming the release's version.

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/updates/self_updater.h"

namespace nurvo::updates {

// `signature_text` (base64 of a minisign signature) of `content`, for `version`. A signature
// that cannot be read is `signature_decode`; one that does not verify, or names another
// version, is `signature_invalid`.
UpdaterResult<void> verify_release_signature(std::string_view public_key_text,
                                             std::string_view signature_text,
                                             std::span<const std::uint8_t> content,
                                             std::string_view version);

}  // namespace nurvo::updates
