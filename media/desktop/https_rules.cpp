/*
 * Implements the shared HTTPS rules: an exact, lower-case scheme check and a split into host and
 * path, the user-agent and status texts, and a collector that keeps growing its body only while
 * the total stays within its limit.
 */
#include "media/desktop/https_rules.h"

#include <fmt/format.h>

#include "core/support/version.h"

namespace nurvo::desktop {

Result<HttpsTarget> split_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (!url.starts_with(scheme)) {
        return fail("only https:// URLs are fetched", ErrorKind::invalid_input);
    }
    const std::string_view rest = url.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return HttpsTarget{std::string(rest), "/"};
    }
    return HttpsTarget{std::string(rest.substr(0, slash)), std::string(rest.substr(slash))};
}

std::string user_agent() {
    return fmt::format("Nurvo/{}", product_version);
}

std::string status_error(std::uint32_t status, std::string_view url) {
    return fmt::format("HTTP {} for {}", status, url);
}

bool BodyCollector::append(std::span<const std::uint8_t> chunk) {
    // Written as limit minus size, which cannot underflow because the body never exceeds the
    // limit. With a limit of 8 and 4 bytes kept, a 5-byte chunk fails. The flag is sticky, so
    // every later chunk is refused too.
    if (over_limit_ || chunk.size() > limit_ - body_.size()) {
        over_limit_ = true;
        return false;
    }
    body_.insert(body_.end(), chunk.begin(), chunk.end());
    return true;
}

}  // namespace nurvo::desktop
