#pragma once
// The names of a closed set of variants (an enumeration's texts, a message's tags).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nurvo::json {

struct VariantNames {
    std::span<const std::string_view> texts;     // by index
    std::span<const std::string_view> expected;  // listed when nothing matches
    std::string_view alias;                      // when not empty, one more text for...
    std::uint8_t alias_index = 0;                // ...this index

    // The index of `text`, compared byte for byte; nothing when no text matches.
    constexpr std::optional<std::uint8_t> match(std::string_view text) const noexcept {
        for (std::size_t index = 0; index < texts.size(); ++index) {
            if (texts[index] == text) {
                return static_cast<std::uint8_t>(index);
            }
        }
        if (!alias.empty() && alias == text) {
            return alias_index;
        }
        return std::nullopt;
    }
};

}  // namespace nurvo::json
