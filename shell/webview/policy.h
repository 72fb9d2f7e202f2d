#pragma once
// The pages' content-security policy: fourteen directives in a fixed order. Only script-src
// grows: by the SHA-256 of each inline script of the page and of each script the host injects.
// style-src stays exactly 'self' 'unsafe-inline': a nonce or hash there would make engines
// ignore 'unsafe-inline' and block every style attribute.

#include <span>
#include <string>

#include "shell/webview/origins.h"

namespace nurvo::webview {

inline constexpr std::size_t policy_directive_count = 14;

// `script_hashes` are base64 SHA-256 digests, each written as 'sha256-{}' in the given order.
std::string content_security_policy(const Origins& origins,
                                    std::span<const std::string> script_hashes);

// The base64 SHA-256 digest of a script's text, as the policy names it.
std::string script_hash(std::string_view script);

}  // namespace nurvo::webview
