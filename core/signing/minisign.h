#pragma once
// Verifying minisign signatures (Ed25519 over the BLAKE2b-512 hash of the file, and a global
// signature over the signature and its trusted comment) with libgcrypt. Only the prehashed
// algorithm "ED" is accepted; legacy "Ed" signatures are refused.
//
// The error texts, one style:
//   "invalid public key", "invalid signature", "legacy signatures are not accepted",
//   "the signature was made with another key", "signature verification failed",
//   "trusted comment verification failed".

#include <array>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::signing::minisign {

inline constexpr std::string_view invalid_public_key = "invalid public key";
inline constexpr std::string_view invalid_signature = "invalid signature";

struct PublicKey {
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool legacy = false;  // algorithm "Ed": the file itself was signed, not its hash
    std::array<unsigned char, 8> key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<unsigned char, 64> global_signature{};
};

// The text of a public-key file: an untrusted-comment line, then the key line.
Result<PublicKey> read_public_key(std::string_view file_text);

// The text of a signature file: the untrusted comment, the signature, the trusted comment and
// the global signature, one per line.
Result<Signature> read_signature(std::string_view file_text);

// Checks `signature` of `content` against `key`, trusted comment included.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view content);

}  // namespace nurvo::signing::minisign
