#include "shell/webview/access.h"

#include <algorithm>
#include <array>

namespace nurvo::webview {
namespace {

constexpr std::array<std::string_view, 55> page_command_names{
    "status", "start_buffer", "stop_buffer", "resume_auto", "toggle_recording", "save_clip",
    "list_clips", "audio_devices", "monitors", "running_apps", "open_clips_folder",
    "hotkeys_pause", "get_settings", "set_settings", "library_list", "library_stamp",
    "library_favorite", "library_collection_create", "library_collection_rename",
    "library_collection_delete", "library_collection_clips", "library_rename", "library_delete",
    "library_open", "library_reveal", "library_copy", "library_copy_path", "library_reveal_path",
    "library_drag_path", "library_pick_files", "library_pick_folder", "library_import",
    "clip_export", "clip_export_cancel", "library_save_thumb", "crash_pending", "crash_read",
    "crash_copy", "crash_reveal", "crash_dismiss", "crash_send", "account_blocker",
    "account_status", "account_cancel", "account_sign_in", "account_sign_out",
    "account_open_security", "check_hotkey", "open_discord", "overlay_test", "ui_ready", "log_ui",
    "update_status", "update_check", "update_install"};

constexpr std::array<std::string_view, 9> host_command_names{
    "host:event.listen",
    "host:event.unlisten",
    "host:window.close",
    "host:window.minimize",
    "host:window.toggle_maximize",
    "host:window.internal_toggle_maximize",
    "host:window.is_maximized",
    "host:window.set_fullscreen",
    "host:window.start_dragging"};

}  // namespace

std::span<const std::string_view> page_commands() noexcept {
    return page_command_names;
}

std::span<const std::string_view> host_commands() noexcept {
    return host_command_names;
}

std::vector<Permission> permission_table() {
    std::vector<Permission> table;
    table.reserve(2 * page_command_names.size());
    for (const std::string_view command : page_command_names) {
        std::string ending(command);
        std::replace(ending.begin(), ending.end(), '_', '-');
        table.push_back(Permission{"allow-" + ending, command, true});
        table.push_back(Permission{"deny-" + ending, command, false});
    }
    return table;
}

AccessList access_list() {
    AccessList list;
    list.page_commands.assign(page_command_names.begin(), page_command_names.end());
    list.host_commands.assign(host_command_names.begin(), host_command_names.end());
    return list;
}

Route route_call(std::string_view window_label, std::string_view origin, std::string_view name,
                 std::string_view pages_origin) noexcept {
    if (window_label != main_window_label || origin != pages_origin) {
        return Route::refused;
    }
    if (name.starts_with(host_command_prefix)) {
        const bool granted = std::find(host_command_names.begin(), host_command_names.end(),
                                       name) != host_command_names.end();
        return granted ? Route::host : Route::refused;
    }
    return Route::handler;
}

std::string not_allowed_text(std::string_view name) {
    return "not allowed: " + std::string(name);
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

}  // namespace nurvo::webview
