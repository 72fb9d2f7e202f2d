/*
 * Turns the platform's raw adapter fields into a gpu::GpuAdapter. The name is cut at its first NUL
 * and decoded from UTF-16 to UTF-8, invalid surrogates becoming U+FFFD. The software flag swaps in
 * the software vendor id, and memory is converted to whole MiB.
 */
#include "media/video/adapter_record.h"

#include "core/support/unicode.h"

namespace nurvo::video {

std::string utf16_to_utf8_lossy(std::span<const char16_t> text) {
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    // UTF-8 takes at least one byte per unit, so this only reserves a lower bound.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high unit directly followed by a low one forms a pair: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t scalar =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            unicode::append_utf8(out, scalar);
            // Steps past the low unit that the pair has already used.
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            unicode::append_utf8(out, replacement);
        } else {
            unicode::append_utf8(out, unit);
        }
    }
    return out;
}

gpu::GpuAdapter adapter_record(const RawAdapterDescription& raw) {
    // The field is a NUL-terminated text: what follows the first NUL is not part of the name
    // (Wine leaves other bytes there; Windows fills the rest with NULs).
    std::span<const char16_t> name = raw.description;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == u'\0') {
            name = name.first(i);
            break;
        }
    }
    gpu::GpuAdapter adapter;
    adapter.name = utf16_to_utf8_lossy(name);
    adapter.vendor_id =
        (raw.flags & software_adapter_flag) != 0 ? gpu::software_vendor_id : raw.vendor_id;
    adapter.device_id = raw.device_id;
    // Shifting by 20 divides by 1,048,576 and rounds down: 8 GiB gives 8192, and 1.5 MiB gives 1.
    adapter.vram_mib = raw.dedicated_video_memory >> 20;
    adapter.presents_foreground = raw.presents_foreground;
    return adapter;
}

}  // namespace nurvo::video
