/*
 * Builds a Redactor from three optional values. The profile folder becomes its spellings with
 * forward slashes, backslashes and doubled backslashes, sorted by length. The user and computer
 * names become name rules once they are trimmed and long enough. from_env takes each value from
 * the first of two environment variables that is set and not blank, and for the computer falls
 * back to os::fallback_computer_name.
 */
#include "core/crash/redactor.h"

#include <algorithm>

#include "core/os/environment.h"
#include "core/os/host_name.h"
#include "core/support/unicode.h"

namespace nurvo::crash {
namespace {

// Names this short would match inside too many unrelated words.
constexpr std::size_t shortest_name = 3;

// An unset variable and one holding only white space both count as absent, so the second variable
// or the fallback gets its turn.
std::optional<std::string> usable_variable(std::string_view name) {
    std::optional<std::string> value = os::environment_variable(name);
    if (!value || unicode::is_blank(*value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> first_usable(std::string_view first, std::string_view second) {
    if (std::optional<std::string> value = usable_variable(first)) {
        return value;
    }
    return usable_variable(second);
}

// Steps by each decoded sequence's length, so the name limit is counted in characters, not bytes:
// "Zoë" takes 4 bytes but 3 scalars and is kept.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += unicode::decode_at(text, at).length) {
        ++count;
    }
    return count;
}

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// The spelling a path takes inside an escaped string, e.g. C:\Users\x becomes C:\\Users\\x; the
// buffer is reserved for the case where every byte is a backslash.
std::string doubled_backslashes(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        out += c;
        if (c == '\\') {
            out += '\\';
        }
    }
    return out;
}

std::vector<std::string> profile_forms_of(std::string folder) {
    // Trailing separators go first, so "C:\Users\x\" and "C:\Users\x" give the same forms, and
    // "C:\" shrinks to the 2-byte "C:" refused below.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    if (folder.size() <= 2) {
        return {};  // a bare drive would turn every path on it into "~"
    }
    std::string backslashed = replaced(folder, '/', '\\');
    std::vector<std::string> forms{folder, replaced(folder, '\\', '/'), backslashed,
                                   doubled_backslashes(backslashed)};
    // The stable sort keeps same-length forms in their listed order, and unique then removes only
    // forms equal to their neighbour.
    std::stable_sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    return forms;
}

// A missing name, or one under three scalars once trimmed, adds no rule.
void add_name_rule(std::vector<NameRule>& rules, const std::optional<std::string>& name,
                   std::string_view token) {
    if (!name) {
        return;
    }
    const std::string_view trimmed = unicode::trim(*name);
    if (scalar_count(trimmed) < shortest_name) {
        return;
    }
    rules.push_back(NameRule{std::string(trimmed), std::string(token)});
}

}  // namespace

Redactor Redactor::from_values(const std::optional<std::string>& profile,
                               const std::optional<std::string>& user,
                               const std::optional<std::string>& computer) {
    Redactor redactor;
    if (profile) {
        redactor.profile_forms_ = profile_forms_of(*profile);
    }
    // User first, then computer: the order that name_rules promises.
    add_name_rule(redactor.name_rules_, user, user_token);
    add_name_rule(redactor.name_rules_, computer, computer_token);
    return redactor;
}

Redactor Redactor::from_env() {
    std::optional<std::string> computer = first_usable("COMPUTERNAME", "HOSTNAME");
    if (!computer) {
        computer = os::fallback_computer_name();
    }
    return from_values(first_usable("USERPROFILE", "HOME"), first_usable("USERNAME", "USER"),
                       computer);
}

}  // namespace nurvo::crash
