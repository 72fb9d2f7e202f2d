#include "shell/window/navigation.h"

#include "core/log/log.h"
#include "shell/window/window.h"

namespace nurvo::window {
namespace {

constexpr std::string_view ellipsis = "\u2026";

}  // namespace

std::string redact_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return std::string(ellipsis);
    }
    const std::string_view scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        if (host.starts_with('[')) {
            host = host.substr(
                0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        if (!host.empty()) {
            return std::string(scheme) + "://" + std::string(host) + "/" + std::string(ellipsis);
        }
    }
    return std::string(scheme) + ":" + std::string(ellipsis);
}

bool on_navigation(std::string_view url, std::string_view pages_origin) {
    if (url.size() > pages_origin.size() && url.starts_with(pages_origin) &&
        url[pages_origin.size()] == '/') {
        return true;
    }
    NURVO_LOG_WARN(log_target, "webview: navigation to {} blocked", redact_url(url));
    return false;
}

bool on_new_window(std::string_view url) {
    NURVO_LOG_WARN(log_target, "webview: new window for {} blocked", redact_url(url));
    return false;
}

}  // namespace nurvo::window
