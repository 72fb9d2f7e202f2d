/*
 * Builds the pages' content-security-policy text from the origins and script hashes, and computes
 * those hashes as base64 SHA-256 in the form content_security_policy writes inside 'sha256-...'.
 * The directives keep a fixed order; only script-src and the image, media and connect sources vary
 * with the arguments.
 */
#include "shell/webview/policy.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "shell/webview/sha256.h"

namespace nurvo::webview {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Each three bytes become four characters; a 32-byte digest gives ten full groups and two
    // bytes left over, 44 characters ending in one '='.
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16U) | (std::uint32_t{bytes[i + 1]} << 8U) | bytes[i + 2];
        out += alphabet[(n >> 18U) & 63U];
        out += alphabet[(n >> 12U) & 63U];
        out += alphabet[(n >> 6U) & 63U];
        out += alphabet[n & 63U];
    }
    // One byte left gives two characters and "==", two bytes give three characters and "="; for
    // example "Ma" encodes as "TWE=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = std::uint32_t{bytes[i]} << 16U;
        if (rest == 2) {
            n |= std::uint32_t{bytes[i + 1]} << 8U;
        }
        out += alphabet[(n >> 18U) & 63U];
        out += alphabet[(n >> 12U) & 63U];
        out += rest == 2 ? alphabet[(n >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

}  // namespace

std::string content_security_policy(const Origins& origins,
                                    std::span<const std::string> script_hashes) {
    std::string scripts = "'self'";
    for (const std::string& hash : script_hashes) {
        scripts += " 'sha256-" + hash + "'";
    }
    std::string media = "nurvo: " + origins.media;
    if (origins.media_loopback) {
        media += " " + *origins.media_loopback;
    }
    // Fourteen entries, matching policy_directive_count; they are joined as "name sources" with ";
    // ", so with no hashes the text starts "default-src 'none'; script-src 'self'".
    const std::array<std::pair<std::string_view, std::string>, policy_directive_count> directives{{
        {"default-src", "'none'"},
        {"script-src", scripts},
        {"style-src", "'self' 'unsafe-inline'"},
        {"img-src", "'self' data: " + media},
        {"media-src", media},
        {"font-src", "'self'"},
        {"connect-src", "ipc: " + origins.invoke},
        {"object-src", "'none'"},
        {"base-uri", "'none'"},
        {"form-action", "'none'"},
        {"frame-src", "'none'"},
        {"frame-ancestors", "'none'"},
        {"worker-src", "'none'"},
        {"manifest-src", "'none'"},
    }};
    std::string policy;
    for (const auto& [name, sources] : directives) {
        if (!policy.empty()) {
            policy += "; ";
        }
        policy += name;
        policy += ' ';
        policy += sources;
    }
    return policy;
}

std::string script_hash(std::string_view script) {
    const Sha256Digest digest =
        sha256({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
    return base64(digest);
}

}  // namespace nurvo::webview
