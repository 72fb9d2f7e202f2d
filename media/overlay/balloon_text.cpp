/*
 * Converts the notice texts to UTF-16 and cuts each one to the limit of its balloon field.
 */
#include "media/overlay/balloon_text.h"

#include <fmt/format.h>

#include "core/support/utf16.h"

namespace nurvo::overlay {

std::u16string cut_utf16(std::string_view text, std::size_t units) {
    std::u16string converted = utf16::from_utf8(text);
    if (converted.size() <= units) {
        return converted;
    }
    std::size_t length = units;
    // Half a pair would be an unpaired surrogate: leave the whole character out instead.
    if (length > 0 && converted[length - 1] >= 0xD800 && converted[length - 1] <= 0xDBFF) {
        --length;
    }
    converted.resize(length);
    return converted;
}

BalloonTexts balloon_texts(const OverlayNotice& notice, std::string_view product) {
    return BalloonTexts{cut_utf16(product, 127),
                        cut_utf16(fmt::format("{} · {}", product, notice.title), 63),
                        cut_utf16(notice.detail, 255)};
}

}  // namespace nurvo::overlay
