#include "media/desktop/save_name.h"

#include "core/support/white_space.h"

namespace nurvo::desktop {

std::string clean_save_name(std::string_view name) {
    // Every character replaced is ASCII, and ASCII bytes never occur inside a multi-byte UTF-8
    // sequence, so a byte-wise pass is a character-wise one.
    std::string cleaned(name);
    for (char& byte : cleaned) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x21 || std::string_view(R"("*/:<>?\|)").find(byte) != std::string_view::npos) {
            byte = ' ';
        }
    }
    return std::string(unicode::trim(cleaned));
}

}  // namespace nurvo::desktop
