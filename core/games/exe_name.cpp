/*
 * Makes two forms of an executable's name from a path: a trimmed, lower-cased key for matching and
 * an untrimmed stem for display. Both take the text after the last slash or backslash, so Windows
 * and POSIX paths work alike.
 */
#include "core/games/exe_name.h"

#include "core/support/white_space.h"

namespace nurvo::games {
namespace {

std::string_view file_name(std::string_view path) noexcept {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view cut_before(std::string_view text, std::string_view marker) noexcept {
    const std::size_t at = text.find(marker);
    return at == std::string_view::npos ? text : text.substr(0, at);
}

}  // namespace

std::string exe_key(std::string_view path) {
    std::string key(unicode::trim(file_name(path)));
    for (char& c : key) {
        // Bytes of non-ASCII UTF-8 characters fall outside 'A' to 'Z' and stay unchanged, so the
        // key stays valid UTF-8.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

std::string exe_stem(std::string_view path) {
    std::string_view stem = file_name(path);
    // Only these two spellings are removed, so a suffix such as ".Exe" stays in the stem.
    if (stem.ends_with(".exe") || stem.ends_with(".EXE")) {
        stem.remove_suffix(4);
    }
    // For example, "Game-Win64-Shipping.exe" gives "Game". The two cuts run in turn, so whichever
    // marker appears first decides the end.
    stem = cut_before(stem, "-Win64");
    stem = cut_before(stem, "-win64");
    return std::string(stem);
}

}  // namespace nurvo::games
