#pragma once
// The rules of the HTTPS download that both platforms' clients follow: which URLs are fetched,
// how one is split, the user agent, the status and the body limit.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"

namespace nurvo::desktop {

struct HttpsTarget {
    std::string host;  // as written, passed on unchanged; the port is always 443
    std::string path;  // from the first "/" on, query included; "/" when there is none
};

// Splits an "https://" URL (exactly, lower case); anything else fails with "only https:// URLs
// are fetched".
Result<HttpsTarget> split_https_url(std::string_view url);

// "Nurvo/{version}".
std::string user_agent();

// "HTTP {status} for {url}".
std::string status_error(std::uint32_t status, std::string_view url);

inline constexpr std::string_view response_too_large = "response too large";

// Collects a body chunk by chunk and refuses to grow past the limit (a body of exactly the
// limit is accepted).
class BodyCollector {
  public:
    explicit BodyCollector(std::size_t limit) : limit_(limit) {}

    // False (and nothing kept) once the body would exceed the limit.
    bool append(std::span<const std::uint8_t> chunk);
    bool over_limit() const noexcept { return over_limit_; }
    std::vector<std::uint8_t> take() && { return std::move(body_); }

  private:
    std::size_t limit_;
    bool over_limit_ = false;
    std::vector<std::uint8_t> body_;
};

}  // namespace nurvo::desktop
