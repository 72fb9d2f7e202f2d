#include "shell/grants/path_key.h"

#include <cstdint>
#include <cstring>

#include "core/os/file.h"
#include "core/support/utf8.h"
#include "service/folder_rules.h"

namespace nurvo::grants {
namespace {

std::string key_text(std::string_view valid, PathRules rules) {
    return rules == PathRules::windows ? service::folder_rules::windows_key(valid)
                                       : service::folder_rules::posix_key(valid);
}

// Eight bytes at a time: a lookup takes this pass on every call.
bool is_ascii(std::string_view text) noexcept {
    constexpr std::uint64_t high_bits = 0x8080808080808080U;
    std::size_t i = 0;
    std::uint64_t seen = 0;
    for (; i + sizeof seen <= text.size(); i += sizeof seen) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < text.size(); ++i) {
        seen |= static_cast<unsigned char>(text[i]);
    }
    return (seen & high_bits) == 0;
}

}  // namespace

PathRules native_rules() noexcept {
    return service::folder_rules::native_is_windows() ? PathRules::windows : PathRules::posix;
}

PathKey PathKey::of(std::string_view text, PathRules rules) {
    // Most paths are ASCII: a cheap pass spares the full UTF-8 check.
    if (is_ascii(text) || utf8::is_valid(text)) {
        return PathKey(key_text(text, rules));
    }
    return PathKey(key_text(utf8::replace_invalid(text), rules));
}

bool PathKey::is_own_key(std::string_view text, PathRules rules) {
    return rules == PathRules::posix && service::folder_rules::posix_key_is_path(text) &&
           (is_ascii(text) || utf8::is_valid(text));
}

PathKey PathKey::of(const std::filesystem::path& path, PathRules rules) {
    return of(os::path_to_utf8(path), rules);
}

}  // namespace nurvo::grants
