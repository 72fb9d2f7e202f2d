#include "shell/tray/tooltip_text.h"

#include "core/support/utf16.h"

namespace nurvo::tray {

std::u16string tooltip_utf16(std::string_view utf8, std::size_t max_units) {
    std::u16string text = utf16::from_utf8(utf8);
    if (text.size() <= max_units) {
        return text;
    }
    std::size_t end = max_units;
    // A high surrogate as the last kept unit would lose its partner.
    if (end > 0 && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) {
        --end;
    }
    text.resize(end);
    return text;
}

}  // namespace nurvo::tray
