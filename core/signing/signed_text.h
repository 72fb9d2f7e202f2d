#pragma once
// The check shared by everything this program downloads signed (the games database, the
// program's own updates): a minisign signature, carried as base64 text, over some content, whose
// trusted comment names the version the content claims to be.

#include <optional>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::signing {

// The key that signs what one channel publishes, and the server it is published on. Present
// only in builds that carry a signing key.
struct SigningKey {
    std::string channel;     // "production" or another channel name
    std::string public_key;  // base64 of a minisign public-key file (152 characters)
    // The update server, "https://host[:port]".
    std::string origin;

    bool operator==(const SigningKey&) const = default;
};

// What this build was configured with: none unless it carries a signing key.
std::optional<SigningKey> built_in_key();

// Trims white space, decodes standard base64 with canonical padding and requires UTF-8:
// "invalid base64: {}", "not UTF-8 text".
Result<std::string> decode_base64_text(std::string_view text);

// Checks `signature_text` (base64 of a minisign signature file) of `content` against
// `public_key_text` (base64 of a minisign public-key file), and that the first tab-separated
// field of its trusted comment beginning "version:" names `expected_version` exactly. Texts:
// "{subject} signature: {verifier's text}", "{subject} signature has no version",
// "{subject} signature is for version {}, not {}" (all invalid_data); undecodable or unreadable
// keys and signatures give the decoder's or the reader's text alone.
// Checks `signature_text` of `content` as above and returns the version its trusted comment
// names, for content that says its version only once it is known to be genuine.
Result<std::string> verify_signed_version(std::string_view public_key_text,
                                          std::string_view signature_text, std::string_view content,
                                          std::string_view subject);

Result<void> verify_versioned(std::string_view public_key_text, std::string_view signature_text,
                              std::string_view content, std::string_view expected_version,
                              std::string_view subject);

}  // namespace nurvo::signing
