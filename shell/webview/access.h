#pragma once
// What the pages may call. Every page command of the program (the names the command table
// hands over), and nine commands of the host itself (events and the window controls), only from
// the window "main" and only from the pages' own origin. Nothing of the self-updater: updates
// are reached through page commands.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo::webview {

inline constexpr std::string_view main_window_label = "main";
inline constexpr std::string_view host_command_prefix = "host:";

// The host's own commands that the pages may call, each with the prefix "host:".
std::span<const std::string_view> host_commands() noexcept;

struct Permission {
    std::string name;          // "allow-library-save-thumb"
    std::string_view command;  // "library_save_thumb"
    bool allows = true;
};
// "allow-" and "deny-" with each page command's name, "_" written "-": two per command, allow
// first, in the order given.
std::vector<Permission> permission_table(std::span<const std::string_view> page_commands);

// The access list as data: who may call what.
struct AccessList {
    std::string_view window = main_window_label;
    bool local_content_only = true;  // no remote origin is granted anything
    std::vector<std::string_view> page_commands;
    std::vector<std::string_view> host_commands;
};
AccessList access_list(std::span<const std::string_view> page_commands);

enum class Route : unsigned char {
    handler,  // to the program's command handler, which may still not know the name
    host,     // one of the nine host commands
    refused,  // "not allowed: {name}", before any handler
};

// Where a call goes. A window other than "main", an origin other than the pages', or a host
// command outside the nine is refused; every other name goes to the handler, whose "not
// handled" becomes "Command {} not found" (so a page sees which names exist only by calling).
Route route_call(std::string_view window_label, std::string_view origin, std::string_view name,
                 std::string_view pages_origin) noexcept;

std::string not_allowed_text(std::string_view name);
std::string not_found_text(std::string_view name);

}  // namespace nurvo::webview
