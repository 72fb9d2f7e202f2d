// Fuzzes the hot-key grammar: any text either fails with one of the parser's four errors or
// gives a shortcut whose canonical text parses back to it.

#include <cstdint>
#include <string_view>

#include "core/config/shortcut.h"
#include "fuzz/require.h"

namespace {

using namespace nurvo::config;

using nurvo::fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_shortcut(text);
    if (!parsed) {
        const ShortcutError::Kind kind = parsed.error().kind();
        require(kind == ShortcutError::Kind::empty || kind == ShortcutError::Kind::unknown_key ||
                    kind == ShortcutError::Kind::no_key || kind == ShortcutError::Kind::two_keys,
                "the parser gave a rule error");
        require(!parsed.error().display().empty(), "an error without text");
        return 0;
    }
    auto again = parse_shortcut(parsed->display());
    require(again.has_value() && *again == *parsed, "the canonical text parses to another key");
    require(parsed->to_virtual_key().key_code != 0, "a key without a code");
    (void)parsed->check_allowed();
    return 0;
}
