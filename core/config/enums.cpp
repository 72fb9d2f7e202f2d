/*
 * Finds the index of a serialized enumeration text, checking the listed texts by position first,
 * then the one alias.
 */
#include "core/config/enums.h"

namespace nurvo::config {

std::optional<std::uint8_t> match_text(const EnumTexts& names, std::string_view text) noexcept {
    for (std::size_t index = 0; index < names.texts.size(); ++index) {
        if (names.texts[index] == text) {
            return static_cast<std::uint8_t>(index);
        }
    }
    // An empty alias means none, so an empty text cannot match it.
    if (!names.alias.empty() && names.alias == text) {
        return names.alias_index;
    }
    return std::nullopt;
}

}  // namespace nurvo::config
