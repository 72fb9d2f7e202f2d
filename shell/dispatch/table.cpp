#include "shell/dispatch/table.h"

#include <array>
#include <cstring>

namespace nurvo::dispatch {
namespace {

constexpr StateName states_core[] = {StateName::core};
constexpr StateName states_core_grants[] = {StateName::core, StateName::grants};
constexpr StateName states_updates[] = {StateName::updates};

constexpr Arg args_seconds[] = {{"seconds", ArgKind::optional_u32}};
constexpr Arg args_paused[] = {{"paused", ArgKind::boolean}};
constexpr Arg args_settings[] = {{"settings", ArgKind::config}};
constexpr Arg args_ids_on[] = {{"ids", ArgKind::texts}, {"on", ArgKind::boolean}};
constexpr Arg args_name_ids[] = {{"name", ArgKind::text}, {"ids", ArgKind::texts}};
constexpr Arg args_id_name[] = {{"id", ArgKind::text}, {"name", ArgKind::text}};
constexpr Arg args_id[] = {{"id", ArgKind::text}};
constexpr Arg args_id_ids_add[] = {{"id", ArgKind::text},
                                   {"ids", ArgKind::texts},
                                   {"add", ArgKind::boolean}};
constexpr Arg args_id_title[] = {{"id", ArgKind::text}, {"title", ArgKind::text}};
constexpr Arg args_ids[] = {{"ids", ArgKind::texts}};
constexpr Arg args_path[] = {{"path", ArgKind::text}};
constexpr Arg args_paths_collection[] = {{"paths", ArgKind::texts},
                                         {"collection", ArgKind::optional_text}};
constexpr Arg args_job_request[] = {{"job", ArgKind::text}, {"request", ArgKind::export_request}};
constexpr Arg args_job[] = {{"job", ArgKind::text}};
constexpr Arg args_text[] = {{"text", ArgKind::text}};
// The page numbers its theme reports, so that a late one never undoes a newer one.
constexpr Arg args_theme[] = {{"theme", ArgKind::text}, {"seq", ArgKind::optional_u32}};
constexpr Arg args_level_message[] = {{"level", ArgKind::text}, {"message", ArgKind::text}};

// In the order of Command.
constexpr std::array<Row, command_count> table = {{
    {"status", states_core, {}, RunMode::pool},
    {"start_buffer", states_core, {}, RunMode::pool},
    {"stop_buffer", states_core, {}, RunMode::pool},
    {"resume_auto", states_core, {}, RunMode::pool},
    {"toggle_recording", states_core, {}, RunMode::pool},
    {"save_clip", states_core, args_seconds, RunMode::pool},
    {"list_clips", states_core, {}, RunMode::pool},
    {"audio_devices", states_core, {}, RunMode::pool},
    {"monitors", states_core, {}, RunMode::pool},
    {"running_apps", states_core, {}, RunMode::pool},
    {"open_clips_folder", states_core, {}, RunMode::task},
    {"hotkeys_pause", states_core, args_paused, RunMode::pool},
    {"get_settings", states_core, {}, RunMode::task},
    {"set_settings", states_core_grants, args_settings, RunMode::pool},
    {"library_list", states_core, {}, RunMode::pool},
    {"library_stamp", states_core, {}, RunMode::pool},
    {"library_favorite", states_core, args_ids_on, RunMode::pool},
    {"library_collection_create", states_core, args_name_ids, RunMode::pool},
    {"library_collection_rename", states_core, args_id_name, RunMode::pool},
    {"library_collection_delete", states_core, args_id, RunMode::pool},
    {"library_collection_clips", states_core, args_id_ids_add, RunMode::pool},
    {"library_rename", states_core, args_id_title, RunMode::pool},
    {"library_delete", states_core, args_ids, RunMode::pool},
    {"library_open", states_core, args_id, RunMode::pool},
    {"library_reveal", states_core, args_id, RunMode::pool},
    {"library_copy", states_core, args_ids, RunMode::pool},
    {"library_copy_path", states_core_grants, args_path, RunMode::pool},
    {"library_reveal_path", states_core_grants, args_path, RunMode::pool},
    {"library_drag_path", states_core_grants, args_path, RunMode::sync},
    {"library_pick_files", states_core_grants, {}, RunMode::pool},
    {"library_pick_folder", states_core_grants, {}, RunMode::pool},
    {"library_import", states_core_grants, args_paths_collection, RunMode::pool},
    {"clip_export", states_core_grants, args_job_request, RunMode::pool},
    {"clip_export_cancel", states_core, args_job, RunMode::pool},
    {"library_save_thumb", states_core, {}, RunMode::pool, true},
    {"crash_pending", {}, {}, RunMode::sync},
    {"crash_read", {}, args_id, RunMode::immediate},
    {"crash_copy", states_core, args_id, RunMode::pool},
    {"crash_reveal", states_core, args_id, RunMode::pool},
    {"crash_dismiss", {}, args_ids, RunMode::sync},
    {"crash_send", {}, args_id, RunMode::sync},
    {"account_blocker", {}, {}, RunMode::sync},
    {"account_status", {}, {}, RunMode::sync},
    {"account_cancel", {}, {}, RunMode::sync},
    {"account_sign_in", {}, {}, RunMode::immediate},
    {"account_sign_out", {}, {}, RunMode::immediate},
    {"account_open_security", {}, {}, RunMode::immediate},
    {"check_hotkey", {}, args_text, RunMode::sync},
    {"open_discord", {}, {}, RunMode::sync},
    {"overlay_test", states_core, {}, RunMode::sync},
    {"ui_ready", {}, args_theme, RunMode::sync},
    {"log_ui", {}, args_level_message, RunMode::immediate},
    {"update_status", states_updates, {}, RunMode::task},
    {"update_check", states_updates, {}, RunMode::task},
    {"update_install", states_updates, {}, RunMode::pool},
}};

template <std::size_t N>
bool is(std::string_view name, const char (&candidate)[N]) noexcept {
    return std::memcmp(name.data(), candidate, N - 1) == 0;  // the lengths are known to agree
}

template <std::size_t N>
std::optional<Command> one(std::string_view name, const char (&candidate)[N],
                           Command command) noexcept {
    return is(name, candidate) ? std::optional(command) : std::nullopt;
}

template <std::size_t N>
std::optional<Command> two(std::string_view name, const char (&first)[N], Command first_command,
                           const char (&second)[N], Command second_command) noexcept {
    if (is(name, first)) {
        return first_command;
    }
    return one(name, second, second_command);
}

}  // namespace

std::string_view text(StateName state) noexcept {
    switch (state) {
        case StateName::core:
            return "core";
        case StateName::grants:
            return "grants";
        case StateName::updates:
            return "Updates";
        case StateName::account:
            return "AccountState";
    }
    return "core";
}

std::string_view text(ArgKind kind) noexcept {
    switch (kind) {
        case ArgKind::text:
            return "text";
        case ArgKind::boolean:
            return "boolean";
        case ArgKind::texts:
            return "list of texts";
        case ArgKind::optional_u32:
            return "optional u32";
        case ArgKind::optional_text:
            return "optional text";
        case ArgKind::config:
            return "settings";
        case ArgKind::export_request:
            return "export request";
    }
    return "text";
}

std::string_view text(RunMode mode) noexcept {
    switch (mode) {
        case RunMode::immediate:
            return "inline";
        case RunMode::sync:
            return "sync";
        case RunMode::task:
            return "task";
        case RunMode::pool:
            return "pool";
    }
    return "pool";
}

// A switch on the length, then, where several names share it, on one byte that tells most of
// them apart; one or two whole comparisons at most.
std::optional<Command> find_command(std::string_view name) noexcept {
    switch (name.size()) {
        case 6:
            switch (name[0]) {
                case 'l':
                    return one(name, "log_ui", Command::log_ui);
                case 's':
                    return one(name, "status", Command::status);
                default:
                    return std::nullopt;
            }
        case 8:
            switch (name[0]) {
                case 'm':
                    return one(name, "monitors", Command::monitors);
                case 'u':
                    return one(name, "ui_ready", Command::ui_ready);
                default:
                    return std::nullopt;
            }
        case 9:
            return one(name, "save_clip", Command::save_clip);
        case 10:
            switch (name[6]) {
                case 'c':
                    return one(name, "crash_copy", Command::crash_copy);
                case 'l':
                    return one(name, "list_clips", Command::list_clips);
                case 'r':
                    return one(name, "crash_read", Command::crash_read);
                case 's':
                    return one(name, "crash_send", Command::crash_send);
                default:
                    return std::nullopt;
            }
        case 11:
            switch (name[0]) {
                case 'c':
                    return one(name, "clip_export", Command::clip_export);
                case 'r':
                    return one(name, "resume_auto", Command::resume_auto);
                case 's':
                    return one(name, "stop_buffer", Command::stop_buffer);
                default:
                    return std::nullopt;
            }
        case 12:
            switch (name[8]) {
                case 'a':
                    return one(name, "running_apps", Command::running_apps);
                case 'c':
                    return two(name, "library_copy", Command::library_copy,
                               "open_discord", Command::open_discord);
                case 'f':
                    return one(name, "start_buffer", Command::start_buffer);
                case 'h':
                    return one(name, "update_check", Command::update_check);
                case 'i':
                    return two(name, "get_settings", Command::get_settings,
                               "set_settings", Command::set_settings);
                case 'l':
                    return one(name, "library_list", Command::library_list);
                case 'o':
                    return one(name, "library_open", Command::library_open);
                case 't':
                    return two(name, "check_hotkey", Command::check_hotkey,
                               "overlay_test", Command::overlay_test);
                case 'v':
                    return one(name, "crash_reveal", Command::crash_reveal);
                default:
                    return std::nullopt;
            }
        case 13:
            switch (name[0]) {
                case 'a':
                    return one(name, "audio_devices", Command::audio_devices);
                case 'c':
                    return two(name, "crash_pending", Command::crash_pending,
                               "crash_dismiss", Command::crash_dismiss);
                case 'h':
                    return one(name, "hotkeys_pause", Command::hotkeys_pause);
                case 'l':
                    return one(name, "library_stamp", Command::library_stamp);
                case 'u':
                    return one(name, "update_status", Command::update_status);
                default:
                    return std::nullopt;
            }
        case 14:
            switch (name[12]) {
                case 'a':
                    return one(name, "library_reveal", Command::library_reveal);
                case 'e':
                    return one(name, "account_cancel", Command::account_cancel);
                case 'l':
                    return one(name, "update_install", Command::update_install);
                case 'm':
                    return one(name, "library_rename", Command::library_rename);
                case 'r':
                    return one(name, "library_import", Command::library_import);
                case 't':
                    return one(name, "library_delete", Command::library_delete);
                case 'u':
                    return one(name, "account_status", Command::account_status);
                default:
                    return std::nullopt;
            }
        case 15:
            switch (name[8]) {
                case 'b':
                    return one(name, "account_blocker", Command::account_blocker);
                case 's':
                    return one(name, "account_sign_in", Command::account_sign_in);
                default:
                    return std::nullopt;
            }
        case 16:
            switch (name[0]) {
                case 'a':
                    return one(name, "account_sign_out", Command::account_sign_out);
                case 'l':
                    return one(name, "library_favorite", Command::library_favorite);
                case 't':
                    return one(name, "toggle_recording", Command::toggle_recording);
                default:
                    return std::nullopt;
            }
        case 17:
            switch (name[8]) {
                case 'c':
                    return one(name, "library_copy_path", Command::library_copy_path);
                case 'd':
                    return one(name, "library_drag_path", Command::library_drag_path);
                case 'p':
                    return one(name, "open_clips_folder", Command::open_clips_folder);
                default:
                    return std::nullopt;
            }
        case 18:
            switch (name[8]) {
                case 'o':
                    return one(name, "clip_export_cancel", Command::clip_export_cancel);
                case 'p':
                    return one(name, "library_pick_files", Command::library_pick_files);
                case 's':
                    return one(name, "library_save_thumb", Command::library_save_thumb);
                default:
                    return std::nullopt;
            }
        case 19:
            switch (name[8]) {
                case 'p':
                    return one(name, "library_pick_folder", Command::library_pick_folder);
                case 'r':
                    return one(name, "library_reveal_path", Command::library_reveal_path);
                default:
                    return std::nullopt;
            }
        case 21:
            return one(name, "account_open_security", Command::account_open_security);
        case 24:
            return one(name, "library_collection_clips", Command::library_collection_clips);
        case 25:
            switch (name[19]) {
                case 'c':
                    return one(name, "library_collection_create",
                               Command::library_collection_create);
                case 'd':
                    return one(name, "library_collection_delete",
                               Command::library_collection_delete);
                case 'r':
                    return one(name, "library_collection_rename",
                               Command::library_collection_rename);
                default:
                    return std::nullopt;
            }

        default:
            return std::nullopt;
    }
}

const Row& row(Command command) noexcept {
    return table[static_cast<std::size_t>(command)];
}

std::span<const Row> rows() noexcept {
    return table;
}

}  // namespace nurvo::dispatch
