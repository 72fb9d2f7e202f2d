/*
 * Tells whether a Windows file name opens a device, ignoring ASCII case. Only the text before the
 * first dot counts, with its trailing spaces removed. The result is the length of that part, or 0.
 */
#include "core/os/device_names.h"

namespace nurvo::os {
namespace {

char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `upper` must already be upper case, because only `text` is converted.
bool equals_upper(std::string_view text, std::string_view upper) noexcept {
    if (text.size() != upper.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_upper(text[i]) != upper[i]) {
            return false;
        }
    }
    return true;
}

bool is_device(std::string_view part) noexcept {
    for (std::string_view name : {"CON", "PRN", "AUX", "NUL"}) {
        if (equals_upper(part, name)) {
            return true;
        }
    }
    // A COM or LPT name needs at least one more byte after its three letters.
    if (part.size() < 4 ||
        !(equals_upper(part.substr(0, 3), "COM") || equals_upper(part.substr(0, 3), "LPT"))) {
        return false;
    }
    const std::string_view number = part.substr(3);
    // A single byte must be an ASCII digit. A superscript digit takes two bytes in UTF-8, so it is
    // compared as a whole string.
    if (number.size() == 1) {
        return number[0] >= '0' && number[0] <= '9';
    }
    // Superscript one, two and three.
    return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

}  // namespace

std::size_t device_name_length(std::string_view file_name) noexcept {
    // With no dot, find gives npos and the whole name is kept. For "com1 .txt" the part is "com1
    // ", which trims to "com1" and gives 4.
    std::string_view part = file_name.substr(0, file_name.find('.'));
    while (!part.empty() && part.back() == ' ') {
        part.remove_suffix(1);
    }
    return is_device(part) ? part.size() : 0;
}

}  // namespace nurvo::os
