/*
 * Reads minisign public-key and signature files from their text and verifies signatures with
 * libgcrypt. Both readers split the text into lines, base64-decode the binary line, check its
 * exact length and two-byte algorithm tag, and copy fixed-size fields from known offsets. verify
 * refuses legacy signatures and mismatched key ids, checks the Ed25519 signature over the
 * BLAKE2b-512 hash of the content, then checks the global signature over the signature bytes
 * followed by the trusted comment. libgcrypt setup runs once per process, before the first
 * libgcrypt call.
 */
#include "core/signing/minisign.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "core/support/base64.h"

namespace nurvo::signing::minisign {

namespace {

// The comment lines must start with these; the trusted comment is kept without its prefix.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// The two-byte tags that open each decoded key and signature; a key must carry the first, a
// signature either.
constexpr std::string_view key_algorithm = "Ed";
constexpr std::string_view prehashed_algorithm = "ED";

// libgcrypt wants one initialisation per process before any other call.
void initialise_gcrypt() {
    // call_once runs the setup a single time even when several threads verify at once.
    static std::once_flag once;
    std::call_once(once, [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            std::abort();  // a library older than the headers: the build is broken
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);  // only public keys are handled here
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// Deleter for unique_ptr, so each built S-expression is released on every return path.
struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const noexcept { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpRelease>;

// The lines of a small text file, each without its CR; a final line feed ends the last line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // For a, CR, LF, b, LF it yields "a" and "b"; two line feeds in a row yield an empty line
    // between them; empty text yields no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        // Without a further line feed the rest is the last line and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Copies exactly N bytes from `from`; callers check the decoded length first so those bytes exist.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, const unsigned char* from) {
    std::copy(from, from + N, out.begin());
}

bool ed25519_verifies(const std::array<unsigned char, 32>& key,
                      const std::array<unsigned char, 64>& signature, std::string_view message) {
    initialise_gcrypt();
    // raw is reused by each build; handing it to an owner right after each success releases
    // earlier expressions if a later build fails.
    gcry_sexp_t raw = nullptr;
    if (gcry_sexp_build(&raw, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.size()), key.data()) != 0) {
        return false;
    }
    const Sexp key_sexp(raw);
    if (gcry_sexp_build(&raw, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0) {
        return false;
    }
    const Sexp signature_sexp(raw);
    if (gcry_sexp_build(&raw, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0) {
        return false;
    }
    const Sexp data_sexp(raw);
    // libgcrypt returns 0 only when the signature checks out against the key.
    return gcry_pk_verify(signature_sexp.get(), data_sexp.get(), key_sexp.get()) == 0;
}

}  // namespace

Result<PublicKey> read_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    // Needs at least two lines, the first an untrusted comment; lines after the key line are
    // ignored.
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail(std::string(invalid_public_key), ErrorKind::invalid_data);
    }
    auto bytes = base64::decode(lines[1]);
    // 42 bytes: a 2-byte algorithm tag, an 8-byte key id at offset 2 and a 32-byte key at offset
    // 10.
    if (!bytes || bytes->size() != 42 ||
        std::string_view(reinterpret_cast<const char*>(bytes->data()), 2) != key_algorithm) {
        return fail(std::string(invalid_public_key), ErrorKind::invalid_data);
    }
    PublicKey key;
    copy_into(key.key_id, bytes->data() + 2);
    copy_into(key.key, bytes->data() + 10);
    return key;
}

Result<Signature> read_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    // The untrusted comment, the signature line and the trusted comment must come in that order,
    // with the global signature line after them.
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return fail(std::string(invalid_signature), ErrorKind::invalid_data);
    }
    auto bytes = base64::decode(lines[1]);
    auto global = base64::decode(lines[3]);
    // 74 bytes: tag, 8-byte key id at offset 2 and a 64-byte signature at offset 10; the global
    // signature decodes to 64 bytes on its own.
    if (!bytes || bytes->size() != 74 || !global || global->size() != 64) {
        return fail(std::string(invalid_signature), ErrorKind::invalid_data);
    }
    const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), 2);
    // Both tags are accepted so a legacy file still parses; verify is where legacy signatures are
    // refused.
    if (algorithm != prehashed_algorithm && algorithm != key_algorithm) {
        return fail(std::string(invalid_signature), ErrorKind::invalid_data);
    }
    Signature signature;
    signature.legacy = algorithm == key_algorithm;
    copy_into(signature.key_id, bytes->data() + 2);
    copy_into(signature.signature, bytes->data() + 10);
    // lines_of has already removed any CR, so the comment is exactly what follows the prefix.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(signature.global_signature, global->data());
    return signature;
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view content) {
    if (signature.legacy) {
        return fail("legacy signatures are not accepted", ErrorKind::invalid_data);
    }
    // Comparing key ids first reports a wrong key with its own message before any cryptography
    // runs.
    if (signature.key_id != key.key_id) {
        return fail("the signature was made with another key", ErrorKind::invalid_data);
    }
    initialise_gcrypt();
    std::array<unsigned char, 64> hash{};
    // The prehashed scheme signs this 64-byte digest, not the content itself.
    gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, hash.data(), content.data(), content.size());
    const std::string_view hash_text(reinterpret_cast<const char*>(hash.data()), hash.size());
    if (!ed25519_verifies(key.key, signature.signature, hash_text)) {
        return fail("signature verification failed", ErrorKind::invalid_data);
    }
    // The global message is the 64 signature bytes followed by the comment text, so an altered
    // comment fails the second check even when the first passes.
    std::string global_message(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    global_message += signature.trusted_comment;
    if (!ed25519_verifies(key.key, signature.global_signature, global_message)) {
        return fail("trusted comment verification failed", ErrorKind::invalid_data);
    }
    return {};
}

}  // namespace nurvo::signing::minisign
