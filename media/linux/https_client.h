#pragma once
// HTTPS downloads on Linux through libcurl: https only (redirects included), certificates
// always checked, the body bounded by the caller's limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace nurvo::https {

struct ClientOptions {
    // A CA bundle to trust instead of the system's store.
    std::optional<std::string> ca_file;
    // Where connections to "localhost:443" really go ("127.0.0.1:PORT"), so a test server on
    // any port stands in for port 443.
    std::optional<std::string> localhost_443_goes_to;
    // A transfer that moves less than one byte a second for this long fails.
    std::chrono::seconds stall_limit{10};
};

// GETs an https:// URL on port 443 and returns the body of a 200 answer, at most `max_body_bytes`
// long. Failures: "only https:// URLs are fetched", "cannot connect to {host}", "HTTP send: …"
// (before an answer), "HTTP response: …" (an answer that cannot be followed), "HTTP read: …"
// (in the body), "HTTP {status} for {url}", "response too large".
Result<std::vector<std::uint8_t>> get(std::string_view url, std::size_t max_body_bytes,
                                      const ClientOptions& options = {});

}  // namespace nurvo::https
