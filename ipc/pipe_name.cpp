/*
 * Picks the pipe's base name from the environment or the build flavour, and turns base name and
 * SID into a zero-terminated UTF-16 pipe path, decoding the UTF-8 by hand so that malformed bytes
 * become replacement characters instead of failing.
 */
#include "ipc/pipe_name.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/os/environment.h"
#include "core/support/build_flavour.h"

namespace nurvo::ipc {
namespace {

// Appends `text` as UTF-16; a byte that does not start a well-formed sequence becomes U+FFFD.
void append_utf16(std::u16string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        char32_t c = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80) {
            c = lead;
        } else {
            // Sequence length from the lead byte; a stray continuation byte (0x80 to 0xBF) keeps
            // length 1 and so stays U+FFFD.
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (length > 1 && i + length <= text.size()) {
                // Keeps the lead byte's payload bits: for "é", bytes C3 A9, length 2 masks with
                // 0x1F to 3, and the loop gives (3 << 6) | 0x29 = 0xE9.
                char32_t value = lead & (0x7Fu >> length);
                bool ok = true;
                for (std::size_t k = 1; k < length; ++k) {
                    const auto next = static_cast<std::uint8_t>(text[i + k]);
                    ok = ok && (next & 0xC0) == 0x80;
                    value = (value << 6) | (next & 0x3Fu);
                }
                if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
                    c = value;
                } else {
                    // Only the lead byte is replaced; decoding resumes at the byte after it.
                    length = 1;
                }
            } else {
                length = 1;
            }
        }
        // Above the basic plane a surrogate pair is written: U+1F600 leaves 0xF600, giving D83D
        // then DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
}

}  // namespace

std::string pipe_name() {
    if (auto name = os::environment_variable("NURVO_IPC_NAME")) {
        return std::move(*name);
    }
    return build_flavour() == BuildFlavour::dev ? "nurvo-dev" : "nurvo";
}

Result<std::u16string> pipe_path_utf16(std::string_view base_name, std::string_view sid) {
    std::u16string path(pipe_path_prefix);
    append_utf16(path, base_name);
    path.push_back(u'-');
    append_utf16(path, sid);
    // The position counts from the start of the path, prefix included: base "a" followed by a NUL
    // gives 10, after the nine prefix units and the "a".
    const std::size_t zero = path.find(char16_t{0});
    if (zero != std::u16string::npos) {
        return fail(
            fmt::format("invalid named pipe path: invalid nul value found at position {}", zero),
            ErrorKind::invalid_input);
    }
    return wide_nul(std::move(path));
}

}  // namespace nurvo::ipc
