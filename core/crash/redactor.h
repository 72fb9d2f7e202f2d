#pragma once
// The privacy filter's configuration: the written forms of the user's profile folder and the
// user and computer names, taken from the environment once at start. Every crash-report text
// passes through crash::redact with it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::crash {

inline constexpr std::string_view profile_token = "~";
inline constexpr std::string_view user_token = "<user>";
inline constexpr std::string_view computer_token = "<pc>";

struct NameRule {
    std::string name;
    std::string token;

    bool operator==(const NameRule&) const = default;
};

class Redactor {
  public:
    // A filter that changes only media paths and e-mail addresses.
    Redactor() = default;

    // Profile folder from USERPROFILE, else HOME; user from USERNAME, else USER; computer from
    // COMPUTERNAME, else HOSTNAME, else the system's host name where the environment lacks it.
    // A variable counts when it is set, valid Unicode and not blank.
    static Redactor from_env();

    // The same rules over values already chosen: the profile folder as found (its trailing
    // separators are dropped; one of at most 2 bytes, a bare drive, gives no forms), the names
    // trimmed and kept only when longer than 2 characters.
    static Redactor from_values(const std::optional<std::string>& profile,
                                const std::optional<std::string>& user,
                                const std::optional<std::string>& computer);

    // Longest first; equal neighbours dropped.
    const std::vector<std::string>& profile_forms() const noexcept { return profile_forms_; }
    // The user's rule, then the computer's.
    const std::vector<NameRule>& name_rules() const noexcept { return name_rules_; }

  private:
    std::vector<std::string> profile_forms_;
    std::vector<NameRule> name_rules_;
};

}  // namespace nurvo::crash
