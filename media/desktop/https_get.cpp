#include "media/desktop/https_get.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "media/desktop/https_rules.h"

namespace nurvo::desktop {
namespace {

std::string cannot_connect(std::string_view host) {
    return fmt::format("cannot connect to {}", host);
}

// The user's text for a transfer of `url` (to `host`) that failed with `error`.
std::string failure_text(const StreamError& error, std::string_view host, std::string_view url,
                         const TransportWording& wording) {
    switch (error.failure) {
        case StreamFailure::too_large:
        case StreamFailure::stopped:  // the collector stops the stream only past the limit
            return std::string(response_too_large);
        case StreamFailure::status:
            return status_error(error.status, url);
        case StreamFailure::connect:
            return wording.connect_names_host ? cannot_connect(host) : error.text;
        case StreamFailure::refused:
            return wording.step_before_text ? fmt::format("HTTP response: {}", error.text)
                                            : error.text;
        case StreamFailure::transfer:
            break;
    }
    if (!wording.step_before_text) {
        return error.text;
    }
    // Without an answer's status the request itself never got through.
    return fmt::format("{}: {}", error.status == 0 ? "HTTP send" : "HTTP read", error.text);
}

}  // namespace

Result<std::vector<std::uint8_t>> https_get(std::string_view url, std::size_t max_body_bytes,
                                            StreamOptions options, const TransportWording& wording,
                                            const HttpsStream& stream) {
    Result<HttpsTarget> target = split_https_url(url);
    if (!target) {
        return fail(target.error());
    }
    // The port is always 443, and the host is never a place for credentials.
    if (target->host.empty() || target->host.find_first_of(":@") != std::string::npos) {
        return fail(cannot_connect(target->host));
    }
    options.max_body_bytes = max_body_bytes;
    options.max_redirects = 10;
    BodyCollector body(max_body_bytes);
    const auto done = stream(fmt::format("https://{}{}", target->host, target->path), options,
                             [&body](std::span<const std::uint8_t> chunk,
                                     std::optional<std::uint64_t>) { return body.append(chunk); });
    if (!done) {
        return fail(failure_text(done.error(), target->host, url, wording));
    }
    return std::move(body).take();
}

}  // namespace nurvo::desktop
