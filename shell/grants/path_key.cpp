/*
 * Builds PathKeys. The text is first brought to valid UTF-8, then normalised by either the Windows
 * or the POSIX folder rules, chosen per call; the native choice comes from the platform.
 */
#include "shell/grants/path_key.h"

#include <algorithm>

#include "core/os/file.h"
#include "core/os/folder_rules.h"
#include "core/support/utf8.h"

namespace nurvo::grants {
namespace {

std::string key_text(std::string_view valid, PathRules rules) {
    return rules == PathRules::windows ? os::folder_rules::windows_key(valid)
                                       : os::folder_rules::posix_key(valid);
}

}  // namespace

PathRules native_rules() noexcept {
    return os::folder_rules::native_is_windows() ? PathRules::windows : PathRules::posix;
}

PathKey PathKey::of(std::string_view text, PathRules rules) {
    // Most paths are ASCII: one cheap pass spares the full UTF-8 check.
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text whose every byte is below 0x80 is already valid UTF-8, so the full check runs only when
    // some byte is 0x80 or higher. Text that fails it, such as "/x/\xff\xfe.mp4", is keyed as its
    // replaced form.
    if (ascii || utf8::is_valid(text)) {
        return PathKey(key_text(text, rules));
    }
    return PathKey(key_text(utf8::replace_invalid(text), rules));
}

PathKey PathKey::of(const std::filesystem::path& path, PathRules rules) {
    return of(os::path_to_utf8(path), rules);
}

}  // namespace nurvo::grants
