#include "core/os/folder_rules.h"

#include <string>
#include <vector>

#include "core/os/file.h"

namespace nurvo::os::folder_rules {
namespace {

struct Components {
    std::string prefix;  // the kind of prefix and its text; empty without one
    bool root = false;
    std::vector<std::string_view> names;

    bool operator==(const Components&) const = default;
};

bool is_windows_separator(char c) noexcept {
    return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_upper(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text before the first separator; `rest` keeps what follows (separator included).
template <class IsSeparator>
std::string_view take_name(std::string_view& rest, IsSeparator is_separator) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) {
        ++end;
    }
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end);
    return name;
}

// Splits what follows the prefix into the root and the named parts.
template <class IsSeparator>
void split_names(std::string_view rest, IsSeparator is_separator, Components& parts) {
    if (!rest.empty() && is_separator(rest.front())) {
        parts.root = true;
    }
    const bool relative = parts.prefix.empty() && !parts.root;
    bool first = true;
    while (!rest.empty()) {
        while (!rest.empty() && is_separator(rest.front())) {
            rest.remove_prefix(1);
        }
        std::string_view name = take_name(rest, is_separator);
        if (name.empty()) {
            continue;
        }
        // A leading "." of a relative path says "here" and is kept, as the system keeps it.
        if (name != "." || (relative && first)) {
            parts.names.push_back(name);
        }
        first = false;
    }
}

// The prefix of a Windows path: "\\?\UNC\server\share", "\\?\C:", "\\?\name", "\\.\device",
// "\\server\share" or "C:". Those naming a share or device always have a root.
std::string windows_prefix(std::string_view& rest, bool& implied_root) {
    implied_root = false;
    const auto backslash = [](char c) { return c == '\\'; };
    if (rest.starts_with(R"(\\?\)")) {
        rest.remove_prefix(4);
        implied_root = true;
        if (rest.starts_with(R"(UNC\)")) {
            rest.remove_prefix(4);
            std::string prefix = "verbatim-unc:";
            prefix += take_name(rest, backslash);
            if (!rest.empty()) {
                rest.remove_prefix(1);
            }
            prefix += '\\';
            prefix += take_name(rest, backslash);
            return prefix;
        }
        if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
            std::string prefix = "verbatim-disk:";
            prefix += ascii_upper(rest[0]);
            rest.remove_prefix(2);
            return prefix;
        }
        return "verbatim:" + std::string(take_name(rest, backslash));
    }
    if (rest.size() >= 2 && is_windows_separator(rest[0]) && is_windows_separator(rest[1])) {
        rest.remove_prefix(2);
        implied_root = true;
        if (rest.size() >= 2 && rest[0] == '.' && is_windows_separator(rest[1])) {
            rest.remove_prefix(2);
            return "device:" + std::string(take_name(rest, is_windows_separator));
        }
        std::string prefix = "unc:";
        prefix += take_name(rest, is_windows_separator);
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        prefix += '\\';
        prefix += take_name(rest, is_windows_separator);
        return prefix;
    }
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':') {
        std::string prefix = "disk:";
        prefix += ascii_upper(rest[0]);
        rest.remove_prefix(2);
        return prefix;
    }
    return {};
}

Components windows_components(std::string_view path) {
    Components parts;
    bool implied_root = false;
    parts.prefix = windows_prefix(path, implied_root);
    split_names(path, is_windows_separator, parts);
    parts.root = parts.root || implied_root;
    return parts;
}

Components posix_components(std::string_view path) {
    Components parts;
    split_names(
        path, [](char c) { return c == '/'; }, parts);
    return parts;
}

// Names hold no separator of their rule set, so joining them with one keeps the text unique
// to the parts; the prefix goes first with its length, the root as one byte.
std::string key_of(const Components& parts, char separator) {
    std::string key = std::to_string(parts.prefix.size());
    key += ':';
    key += parts.prefix;
    key += parts.root ? 'r' : '-';
    for (const std::string_view name : parts.names) {
        key += separator;
        key += name;
    }
    return key;
}

}  // namespace

std::string windows_key(std::string_view path) {
    return key_of(windows_components(path), '\\');
}

std::string posix_key(std::string_view path) {
    return key_of(posix_components(path), '/');
}

bool same_folder_windows(std::string_view a, std::string_view b) {
    return a == b || windows_components(a) == windows_components(b);
}

bool same_folder_posix(std::string_view a, std::string_view b) {
    return a == b || posix_components(a) == posix_components(b);
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string a_text = path_to_utf8(a);
    const std::string b_text = path_to_utf8(b);
    return native_is_windows() ? same_folder_windows(a_text, b_text)
                               : same_folder_posix(a_text, b_text);
}

}  // namespace nurvo::os::folder_rules
