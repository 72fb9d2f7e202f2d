#include <cstddef>

#include "shell/tray/icon.h"

namespace nurvo::tray {

// icons/32x32.png (scripts/make-icons), embedded by the build (cmake/embed_bytes.cmake).
extern const unsigned char tray_icon_png[];
extern const std::size_t tray_icon_png_size;

std::span<const unsigned char> icon_png() noexcept {
    return {tray_icon_png, tray_icon_png_size};
}

}  // namespace nurvo::tray
