/*
 * Checks clip ids, finds the existing file a checked id names in the clips folder, and cleans
 * names users type. clip_path runs is_clip_id before touching the file system, so a refused id
 * never becomes a path.
 */
#include "core/library/clip_id.h"

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/regular_file.h"
#include "core/support/unicode.h"
#include "core/support/utf8.h"

namespace nurvo::library {

bool is_clip_id(std::string_view text) noexcept {
    // Five bytes is the minimum that leaves one byte before ".mp4"; a leading dot is refused.
    if (text.size() < 5 || text.size() > 255 || text.front() == '.') {
        return false;
    }
    // The explicit length 4 puts NUL into the set; a view built from the literal alone would end
    // before it.
    if (text.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - 4);
    // OR with 0x20 maps an ASCII upper-case letter to lower case, so ".MP4" and ".Mp4" pass, while
    // '.' and '4' must match exactly.
    const bool mp4 =
        tail[0] == '.' && (tail[1] | 0x20) == 'm' && (tail[2] | 0x20) == 'p' && tail[3] == '4';
    // Ids travel in JSON and become Windows paths: they must be real text.
    return mp4 && utf8::is_valid(text);
}

Result<std::filesystem::path> clip_path(const std::filesystem::path& clips_folder,
                                        std::string_view id) {
    if (!is_clip_id(id)) {
        return fail(fmt::format("not a clip: {}", id));
    }
    std::filesystem::path path = clips_folder / os::path_from_utf8(id);
    if (!os::is_regular_file(path)) {
        return fail(fmt::format("clip not found: {}", id), ErrorKind::not_found);
    }
    return path;
}

Result<std::string> clean_name(std::string_view text) {
    const std::string collapsed = unicode::collapse_white_space(text);
    std::string cleaned;
    cleaned.reserve(collapsed.size());
    std::size_t kept = 0;
    // kept counts scalars written, so the cap is 60 characters, not bytes; dropped controls don't
    // count toward it.
    for (std::size_t at = 0; at < collapsed.size() && kept < max_clean_name_chars;) {
        const unicode::Decoded d = unicode::decode_at(collapsed, at);
        at += d.length;
        if (!unicode::is_control(d.scalar)) {
            unicode::append_utf8(cleaned, d.scalar);
            ++kept;
        }
    }
    // Controls between spaces leave the spaces behind; a name of nothing but those is empty.
    if (cleaned.find_first_not_of(' ') == std::string::npos) {
        return fail("the name can't be empty");
    }
    return cleaned;
}

}  // namespace nurvo::library
