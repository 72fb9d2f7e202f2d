/*
 * Checks a signature against the update key for one version and turns the signing library's
 * failure into an UpdaterError with a kind.
 */
#include "shell/updates/signed_release.h"

#include "core/signing/signed_text.h"

namespace nurvo::updates {

UpdaterResult<void> verify_release_signature(std::string_view public_key_text,
                                             std::string_view signature_text,
                                             std::span<const std::uint8_t> content,
                                             std::string_view version) {
    // The bytes are viewed as text without copying, because the signing call takes a string_view.
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    auto verified =
        signing::verify_versioned(public_key_text, signature_text, text, version, "update");
    if (verified) {
        return {};
    }
    // Verification failures name their subject; decoding and reading failures do not.
    const bool decoded = verified.error().message.starts_with("update signature");
    return tl::unexpected(UpdaterError{
        decoded ? UpdaterErrorKind::signature_invalid : UpdaterErrorKind::signature_decode,
        std::move(verified.error().message)});
}

}  // namespace nurvo::updates
