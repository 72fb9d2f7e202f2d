/*
 * Decodes a base64-carried minisign key and signature, verifies them over some content and reads
 * the version out of the signature's trusted comment. verify_signed_version keeps a fixed order:
 * decode and read the key, decode and read the signature, verify, and only then read the version,
 * so the version returned comes from a comment the signature covers. verify_versioned adds an
 * exact comparison with the expected version.
 */
#include "core/signing/signed_text.h"

#include <fmt/format.h>

#include <optional>

#include "core/signing/minisign.h"
#include "core/support/base64.h"
#include "core/support/utf8.h"
#include "core/support/white_space.h"

namespace nurvo::signing {

namespace {

constexpr std::string_view version_field = "version:";

// The rest of the first "version:" field of a tab-separated trusted comment.
std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    // For fields a:1, version:2.5 and b separated by tabs, the first field fails the prefix test,
    // the second matches and 2.5 is returned; a comment without tabs is a single field.
    while (true) {
        const std::size_t tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(version_field)) {
            return field.substr(version_field.size());
        }
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        trusted_comment.remove_prefix(tab + 1);
    }
}

}  // namespace

Result<std::string> decode_base64_text(std::string_view text) {
    // Trimming first accepts text with surrounding white space, which the strict decoder would
    // refuse.
    auto bytes = base64::decode(unicode::trim(text));
    if (!bytes) {
        return fail(fmt::format("invalid base64: {}", bytes.error().message),
                    ErrorKind::invalid_data);
    }
    std::string decoded(bytes->begin(), bytes->end());
    // The decoded files are read as text, line by line, so bytes that are not UTF-8 are refused
    // here.
    if (!utf8::is_valid(decoded)) {
        return fail("not UTF-8 text", ErrorKind::invalid_data);
    }
    return decoded;
}

Result<std::string> verify_signed_version(std::string_view public_key_text,
                                          std::string_view signature_text, std::string_view content,
                                          std::string_view subject) {
    auto key_file = decode_base64_text(public_key_text);
    if (!key_file) {
        // Decoding and reading errors pass through with their own text, without the subject.
        return fail(std::move(key_file.error()));
    }
    auto key = minisign::read_public_key(*key_file);
    if (!key) {
        return fail(std::move(key.error()));
    }
    auto signature_file = decode_base64_text(signature_text);
    if (!signature_file) {
        return fail(std::move(signature_file.error()));
    }
    auto signature = minisign::read_signature(*signature_file);
    if (!signature) {
        return fail(std::move(signature.error()));
    }
    // Only a verification failure gets the subject as prefix, as in "update signature: signature
    // verification failed" for a subject of update.
    if (auto verified = minisign::verify(*key, *signature, content); !verified) {
        return fail(fmt::format("{} signature: {}", subject, verified.error().message),
                    ErrorKind::invalid_data);
    }
    const auto version = signed_version(signature->trusted_comment);
    if (!version) {
        return fail(fmt::format("{} signature has no version", subject), ErrorKind::invalid_data);
    }
    return std::string(*version);
}

Result<void> verify_versioned(std::string_view public_key_text, std::string_view signature_text,
                              std::string_view content, std::string_view expected_version,
                              std::string_view subject) {
    auto version = verify_signed_version(public_key_text, signature_text, content, subject);
    if (!version) {
        return fail(std::move(version.error()));
    }
    // Exact comparison: no trimming and no ordering of versions.
    if (*version != expected_version) {
        return fail(fmt::format("{} signature is for version {}, not {}", subject, *version,
                                expected_version),
                    ErrorKind::invalid_data);
    }
    return {};
}

}  // namespace nurvo::signing
