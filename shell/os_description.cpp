/*
 * Turns the system's facts into a one-line description. linux_facts takes the last non-empty
 * PRETTY_NAME from an os-release text, windows_name maps a build number to a Windows name, and
 * format_os_description lays the facts into a fixed pattern.
 */
#include "shell/os_description.h"

#include <fmt/format.h>

#include "core/support/decimal.h"
#include "core/support/white_space.h"

namespace nurvo::startup {

namespace {

// The value of `key=` on one os-release line: shell-like quoting, with backslash escapes in
// double quotes.
std::string os_release_value(std::string_view raw) {
    // A value is unquoted only when it has at least two characters and ends with the quote it
    // starts with, so "'Arch" keeps its lone quote.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') &&
        raw.back() == raw.front()) {
        const char quote = raw.front();
        raw = raw.substr(1, raw.size() - 2);
        if (quote == '\'') {
            return std::string(raw);
        }
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash is dropped and the next character is kept as is, so a\"b gives a"b; a
            // backslash at the very end stays.
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                ++i;
            }
            value.push_back(raw[i]);
        }
        return value;
    }
    return std::string(raw);
}

}  // namespace

std::string format_os_description(const OsFacts& facts) {
    // Build 22631 with update 3296 reads "(build 22631.3296)"; without an update, the build closes
    // the parenthesis.
    const std::string update = facts.update ? fmt::format(".{}", *facts.update) : std::string();
    const std::string raw = fmt::format("{} {} (build {}{}), x86_64", facts.name,
                                        facts.display_version, facts.build, update);
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        text.push_back(raw[i]);
        if (raw[i] == ' ' && i + 1 < raw.size() && raw[i + 1] == ' ') {
            ++i;  // the pair's second blank; a third one starts the next pair
        }
    }
    return text;
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    return parse_decimal<std::uint32_t>(text);
}

std::string windows_name(std::string_view current_build) {
    const std::optional<std::uint32_t> build = parse_build_number(current_build);
    if (!build) {
        return "Windows";
    }
    // For example, 22000 gives Windows 11, while 21999 and 19045 give Windows 10.
    return *build > 21999 ? "Windows 11" : "Windows 10";
}

OsFacts linux_facts(std::string_view os_release, std::string_view kernel_release) {
    OsFacts facts;
    facts.name = "Linux";
    facts.build = std::string(kernel_release);
    while (!os_release.empty()) {
        const std::size_t end = os_release.find('\n');
        std::string_view line = os_release.substr(0, end);
        // A last line without a newline is still read, and each later PRETTY_NAME replaces an
        // earlier one.
        os_release =
            end == std::string_view::npos ? std::string_view() : os_release.substr(end + 1);
        line = unicode::trim(line);
        if (line.starts_with("PRETTY_NAME=")) {
            std::string value = os_release_value(line.substr(12));
            // An empty value such as PRETTY_NAME="" keeps the name found so far.
            if (!value.empty()) {
                facts.name = std::move(value);
            }
        }
    }
    return facts;
}

std::string os_description() {
    return format_os_description(read_os_facts());
}

}  // namespace nurvo::startup
