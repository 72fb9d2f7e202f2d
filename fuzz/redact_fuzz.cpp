// Fuzzes the privacy filter: any bytes are redacted without a crash; well-formed UTF-8 stays
// well-formed; and the output equals that of the plain pass-by-pass form kept in the tests.
// The text's first line, when the input has several, names the profile folder, user and
// computer (separated by tabs), so the name rules see odd values too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crash/redact.h"
#include "core/crash/tests/plain_redact.h"
#include "core/support/utf8.h"
#include "fuzz/require.h"

namespace {

using namespace nurvo::crash;
using nurvo::fuzz::require;

std::optional<std::string> field(std::string_view line, std::size_t index) {
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            return std::nullopt;
        }
        line.remove_prefix(tab + 1);
    }
    const std::string_view value = line.substr(0, line.find('\t'));
    if (value.empty() || !nurvo::utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Redactor redactor = Redactor::from_values("C:\\Users\\Ann Lee", "Ann", "DESKTOP-42");
    if (const std::size_t line_end = text.find('\n'); line_end != std::string_view::npos) {
        const std::string_view first = text.substr(0, line_end);
        redactor = Redactor::from_values(field(first, 0), field(first, 1), field(first, 2));
        text.remove_prefix(line_end + 1);
    }
    const std::string out = redact(redactor, text);
    require(out == plain::redact(redactor, text), "differs from the plain passes");
    if (nurvo::utf8::is_valid(text)) {
        require(nurvo::utf8::is_valid(out), "well-formed text came out broken");
    }
    return 0;
}
