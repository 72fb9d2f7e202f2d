#include "media/desktop/file_uri.h"

namespace nurvo::desktop {

std::string percent_encode_path(std::string_view path) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char byte : path) {
        // Working on the unsigned value lets bytes of 0x80 and above index the digits: a space
        // (0x20) becomes "%20", and UTF-8 é (C3 A9) becomes "%C3%A9".
        const auto value = static_cast<unsigned char>(byte);
        const bool unreserved = (value >= 'A' && value <= 'Z') || (value >= 'a' && value <= 'z') ||
                                (value >= '0' && value <= '9') || value == '-' || value == '.' ||
                                value == '_' || value == '~' || value == '/';
        if (unreserved) {
            encoded.push_back(byte);
        } else {
            encoded.push_back('%');
            // The high nibble is written first, then the low nibble.
            encoded.push_back(digits[value >> 4]);
            encoded.push_back(digits[value & 0xFU]);
        }
    }
    return encoded;
}

std::string file_uri(std::string_view absolute_path) {
    return "file://" + percent_encode_path(absolute_path);
}

}  // namespace nurvo::desktop
