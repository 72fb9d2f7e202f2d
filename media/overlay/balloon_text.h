#pragma once
// The texts of the system notification shown instead of the card, cut to the sizes Windows'
// NOTIFYICONDATAW fields hold.

#include <cstddef>
#include <string>
#include <string_view>

#include "media/overlay/overlay_notice.h"

namespace nurvo::overlay {

struct BalloonTexts {
    std::u16string tip;    // the product name, at most 127 units
    std::u16string title;  // "{product} · {title}", at most 63 units
    std::u16string body;   // the detail, at most 255 units

    bool operator==(const BalloonTexts&) const = default;
};

BalloonTexts balloon_texts(const OverlayNotice& notice, std::string_view product);

// `text` in UTF-16, at most `units` long; a cut never splits a surrogate pair.
std::u16string cut_utf16(std::string_view text, std::size_t units);

}  // namespace nurvo::overlay
