#pragma once
// The whole-body HTTPS GET both platforms offer (`Platform::http_get`) over their streaming
// transport: the URL checked, the body collected up to a limit, and the transport's failures
// worded for the user as each platform's texts have always read.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/desktop/https_stream.h"

namespace nurvo::desktop {

// How a transport's failure texts read. libcurl's are bare reasons, so the step goes in front
// and a failed connection is told by its host; WinHTTP's already name the step ("HTTP send: …")
// and keep the system's reason, so they are shown as they are.
struct TransportWording {
    // A failed connection reads "cannot connect to {host}" instead of the transport's text.
    bool connect_names_host = false;
    // "HTTP response: " (a refused redirect), "HTTP send: " (before any answer) or "HTTP read: "
    // (in the body) goes before the transport's text.
    bool step_before_text = false;
};

// GETs an https:// URL on port 443 through `stream` (at most 10 redirects) and returns the body of
// a 200 answer, at most `max_body_bytes` long. `options` carries the platform's own settings; the
// limits are set here. Failures: "only https:// URLs are fetched", "cannot connect to {host}" (a
// port or credentials in the host, before any transfer), "HTTP {status} for {url}", "response
// too large", or the transport's text as `wording` says.
Result<std::vector<std::uint8_t>> https_get(std::string_view url, std::size_t max_body_bytes,
                                            StreamOptions options, const TransportWording& wording,
                                            const HttpsStream& stream);

}  // namespace nurvo::desktop
