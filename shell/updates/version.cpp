/*
 * Parses "X.Y.Z" version strings into three unsigned parts. take_part reads one decimal part and
 * moves the view past it. parse_version requires a dot before the second and third parts and
 * nothing after the third.
 */
#include "shell/updates/version.h"

namespace nurvo::updates {

namespace {

// One part, up to the next dot or the end; advances `text` past it.
std::optional<std::uint32_t> take_part(std::string_view& text) noexcept {
    std::size_t length = 0;
    std::uint32_t value = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        // A tenth digit fails before it is added, so the largest part is 999999999, which fits in
        // 32 bits.
        if (length == 9) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(text[length] - '0');
        ++length;
    }
    // Rejects an empty part and a leading zero: "0" passes, "07" fails.
    if (length == 0 || (length > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    text.remove_prefix(length);
    return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) noexcept {
    Version version;
    std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        const auto part = take_part(text);
        if (!part) {
            return std::nullopt;
        }
        *parts[i] = *part;
    }
    if (!text.empty()) {
        return std::nullopt;
    }
    return version;
}

}  // namespace nurvo::updates
