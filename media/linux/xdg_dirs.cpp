/*
 * Resolves the program's folders from environment values. Environment::current reads the
 * variables, with the password database as the home fallback; data_home and user_dirs_file take
 * the first absolute candidate; videos_dir_entry parses a user-dirs.dirs text. default_clips_dir
 * combines these and falls back to the data folder when no videos folder applies.
 */
#include "media/linux/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace nurvo::xdg {
namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable is treated like an unset one.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> password_database_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, so a 16384-byte buffer is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry for the uid, or an empty home field gives none.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// An absolute folder from an optional text; relative texts do not count.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& text) {
    // Only a leading '/' counts, so an empty or relative value falls through to the next
    // candidate.
    if (!text || text->empty() || text->front() != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(*text);
}

std::string_view skip_blanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The value of one `XDG_VIDEOS_DIR="..."` line, escapes resolved; none for any other line.
std::optional<std::string> videos_line_value(std::string_view line) {
    constexpr std::string_view key = "XDG_VIDEOS_DIR";
    line = skip_blanks(line);
    // After the key, blanks, then '=' and a quote must follow, so XDG_VIDEOS_DIRS=... fails the
    // '=' check.
    if (line.substr(0, key.size()) != key) {
        return std::nullopt;
    }
    line = skip_blanks(line.substr(key.size()));
    if (line.empty() || line.front() != '=') {
        return std::nullopt;
    }
    line = skip_blanks(line.substr(1));
    if (line.empty() || line.front() != '"') {
        return std::nullopt;
    }
    std::string value;
    // A backslash keeps the next character literally: "My\"Videos" yields My"Videos. Text after
    // the closing quote is ignored.
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            return value;
        }
        if (c == '\\' && i + 1 < line.size()) {
            value.push_back(line[++i]);
        } else {
            value.push_back(c);
        }
    }
    return std::nullopt;  // no closing quote
}

}  // namespace

Environment Environment::current() {
    Environment environment;
    environment.data_home = variable("XDG_DATA_HOME");
    environment.config_home = variable("XDG_CONFIG_HOME");
    environment.home = variable("HOME");
    // $HOME is replaced when unset or relative; the other variables are kept as read and filtered
    // by the callers.
    if (!absolute(environment.home)) {
        environment.home = password_database_home();
    }
    environment.runtime_dir = variable("XDG_RUNTIME_DIR");
    return environment;
}

std::filesystem::path data_home(const Environment& environment) {
    if (auto folder = absolute(environment.data_home)) {
        return *folder;
    }
    if (auto home = absolute(environment.home)) {
        return *home / ".local" / "share";
    }
    if (auto runtime = absolute(environment.runtime_dir)) {
        return *runtime;
    }
    return std::filesystem::path(".");
}

std::optional<std::filesystem::path> user_dirs_file(const Environment& environment) {
    if (auto folder = absolute(environment.config_home)) {
        return *folder / "user-dirs.dirs";
    }
    if (auto home = absolute(environment.home)) {
        return *home / ".config" / "user-dirs.dirs";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> videos_dir_entry(std::string_view user_dirs_text,
                                                      const std::filesystem::path& home) {
    constexpr std::string_view home_prefix = "$HOME";
    std::optional<std::filesystem::path> found;
    while (!user_dirs_text.empty()) {
        // A last line without a newline is taken whole via npos. Each valid entry overwrites
        // found, so the last wins; invalid lines leave it untouched.
        const std::size_t end = user_dirs_text.find('\n');
        const std::string_view line = user_dirs_text.substr(0, end);
        user_dirs_text =
            end == std::string_view::npos ? std::string_view{} : user_dirs_text.substr(end + 1);

        const std::optional<std::string> value = videos_line_value(line);
        if (!value) {
            continue;
        }
        const std::string_view text = *value;
        if (text.substr(0, home_prefix.size()) == home_prefix) {
            std::string_view rest = text.substr(home_prefix.size());
            if (!rest.empty() && rest.front() != '/') {
                continue;  // "$HOMEWORK/...": not the home variable
            }
            // Leading slashes are stripped because joining an absolute path would replace home:
            // "$HOME//Videos" gives home/Videos, and "$HOME" or "$HOME/" gives home itself.
            const std::size_t start = rest.find_first_not_of('/');
            rest = start == std::string_view::npos ? std::string_view{} : rest.substr(start);
            found = rest.empty() ? home : home / rest;
        } else if (!text.empty() && text.front() == '/') {
            found = std::filesystem::path(text);
        }
    }
    return found;
}

std::filesystem::path data_dir(const Environment& environment, std::string_view product_folder) {
    return data_home(environment) / product_folder;
}

std::filesystem::path default_clips_dir(const Environment& environment,
                                        std::optional<std::string_view> user_dirs_text,
                                        std::string_view product_folder) {
    std::optional<std::filesystem::path> videos;
    if (auto home = absolute(environment.home)) {
        videos = *home / "Videos";
        if (user_dirs_text) {
            if (auto entry = videos_dir_entry(*user_dirs_text, *home)) {
                videos = entry;
            }
        }
        // Equal to home, as "$HOME/" makes it, so the data folder is used instead.
        if (videos == *home) {
            videos.reset();  // the videos folder is disabled
        }
    } else if (user_dirs_text) {
        // Without a home folder only an absolute entry can name the videos folder.
        videos = videos_dir_entry(*user_dirs_text, std::filesystem::path());
        // With an empty home, "$HOME/Movies" yields the relative path Movies, which is dropped
        // here.
        if (videos && !videos->is_absolute()) {
            videos.reset();
        }
    }
    const std::filesystem::path base = videos ? *videos : data_dir(environment, product_folder);
    return base / product_folder;
}

}  // namespace nurvo::xdg
