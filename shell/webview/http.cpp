/*
 * Two helpers for the scheme handlers: a header lookup that ignores ASCII letter case, and a
 * builder for plain-text answers.
 */
#include "shell/webview/http.h"

#include <algorithm>

namespace nurvo::webview {

const std::string* find_header(const Headers& headers, std::string_view name) noexcept {
    const auto same = [](std::string_view a, std::string_view b) {
        // The four-iterator std::equal returns false when the lengths differ; only A to Z are
        // folded, so any other byte must match exactly.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            const auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            };
            return lower(x) == lower(y);
        });
    };
    for (const auto& [key, value] : headers) {
        if (same(key, name)) {
            return &value;
        }
    }
    return nullptr;
}

Response text_response(int status, std::string_view text) {
    Response response;
    response.status = status;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"},
                        {"X-Content-Type-Options", "nosniff"}};
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace nurvo::webview
