/*
 * Decodes %XX escapes with hex digits in either case and copies every other character unchanged.
 * The whole result must then be valid UTF-8.
 */
#include "shell/media/percent.h"

#include "core/support/utf8.h"

namespace nurvo::library {
namespace {

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            out += text[at];
            continue;
        }
        // A % needs two characters after it: "ab%4" fails, since only two characters remain from
        // the % onward.
        if (text.size() - at < 3) {
            return fail("bad escape", ErrorKind::invalid_input);
        }
        const int high = hex_value(text[at + 1]);
        const int low = hex_value(text[at + 2]);
        if (high < 0 || low < 0) {
            return fail("bad escape", ErrorKind::invalid_input);
        }
        // For example, %4F gives 4 * 16 + 15 = 79.
        out += static_cast<char>(high * 16 + low);
        at += 2;
    }
    // Checked once at the end, since one character may span several escapes, as %C3%A9 does.
    if (!utf8::is_valid(out)) {
        return fail("bad UTF-8", ErrorKind::invalid_input);
    }
    return out;
}

}  // namespace nurvo::library
