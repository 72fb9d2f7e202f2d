/*
 * Decides which names a page may call. host_command_names lists the host commands, and
 * permission_table and access_list turn the caller's page command names into data. route_call
 * sends each call to the handler or the host, or refuses it, checking the window and origin before
 * the name.
 */
#include "shell/webview/access.h"

#include <algorithm>
#include <array>

namespace nurvo::webview {
namespace {

constexpr std::array<std::string_view, 9> host_command_names{
    "host:event.listen",           "host:event.unlisten",
    "host:window.close",           "host:window.minimize",
    "host:window.toggle_maximize", "host:window.internal_toggle_maximize",
    "host:window.is_maximized",    "host:window.set_fullscreen",
    "host:window.start_dragging"};

}  // namespace

std::span<const std::string_view> host_commands() noexcept {
    return host_command_names;
}

std::vector<Permission> permission_table(std::span<const std::string_view> page_commands) {
    std::vector<Permission> table;
    // Two entries per command: allow first, then deny.
    table.reserve(2 * page_commands.size());
    for (const std::string_view command : page_commands) {
        std::string ending(command);
        std::replace(ending.begin(), ending.end(), '_', '-');
        // "library_save_thumb" gives "allow-library-save-thumb" and "deny-library-save-thumb";
        // command views the caller's characters, which must outlive the table.
        table.push_back(Permission{"allow-" + ending, command, true});
        table.push_back(Permission{"deny-" + ending, command, false});
    }
    return table;
}

AccessList access_list(std::span<const std::string_view> page_commands) {
    AccessList list;
    list.page_commands.assign(page_commands.begin(), page_commands.end());
    list.host_commands.assign(host_command_names.begin(), host_command_names.end());
    return list;
}

Route route_call(std::string_view window_label, std::string_view origin, std::string_view name,
                 std::string_view pages_origin) noexcept {
    // These are exact, case-sensitive comparisons made before the name is looked at, so even a
    // listed host command is refused when it comes from another window or origin.
    if (window_label != main_window_label || origin != pages_origin) {
        return Route::refused;
    }
    if (name.starts_with(host_command_prefix)) {
        const bool granted = std::find(host_command_names.begin(), host_command_names.end(),
                                       name) != host_command_names.end();
        return granted ? Route::host : Route::refused;
    }
    // A name without the prefix reaches the handler even when the handler knows no such command.
    return Route::handler;
}

std::string not_allowed_text(std::string_view name) {
    return "not allowed: " + std::string(name);
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace nurvo::webview
