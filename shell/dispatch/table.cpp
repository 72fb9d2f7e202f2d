/*
 * Builds the constant table of page commands. Each row ties a command's name to its run mode, the
 * states it takes, its typed argument list and a capture-free work, and `command` makes each
 * work's parameters match its row's argument kinds at compile time. Argument and state lists are
 * named static arrays, because rows keep spans over them and `command` takes its arguments as a
 * reference template parameter. A compile-time list of names and a NameIndex built from it serve
 * find_command, which returns rows by position. The text functions give the names that errors show
 * for states, argument kinds and run modes.
 */
#include "shell/dispatch/table.h"

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "service/rooms.h"
#include "shell/clip_server/library_media.h"
#include "shell/commands/account.h"
#include "shell/commands/clips_folder.h"
#include "shell/commands/desktop.h"
#include "shell/commands/recorder.h"
#include "shell/commands/small.h"
#include "shell/crash/commands.h"
#include "shell/dispatch/log_ui.h"
#include "shell/dispatch/name_index.h"
#include "shell/dispatch/row.h"
#include "shell/library/export_commands.h"
#include "shell/library/exported_paths.h"
#include "shell/library/import_commands.h"
#include "shell/library/library_commands.h"
#include "shell/settings/settings_commands.h"
#include "shell/updates/app/app_host.h"
#include "shell/updates/app/background_task.h"
#include "shell/webview/native_host.h"
#include "shell/window/ui_ready.h"
#include "shell/window/window.h"

namespace nurvo::dispatch {
namespace {

// State lists live in static storage because each Row keeps only a span over them; a row written
// with `{}` takes no states.
constexpr StateName states_core[] = {StateName::core};
constexpr StateName states_core_grants[] = {StateName::core, StateName::grants};
constexpr StateName states_updates[] = {StateName::updates};

// Argument lists must be objects with static storage, since `command` takes them as a `const
// auto&` template parameter and the row keeps a span of them. Their order is the order of the
// work's parameters after the input.
constexpr Arg args_seconds[] = {{"seconds", ArgKind::optional_u32}};
constexpr Arg args_paused[] = {{"paused", ArgKind::boolean}};
constexpr Arg args_settings[] = {{"settings", ArgKind::config}};
// For example, library_favorite's work must take (Input, Texts ids, bool on), in that order,
// because of this list.
constexpr Arg args_ids_on[] = {{"ids", ArgKind::texts}, {"on", ArgKind::boolean}};
constexpr Arg args_name_ids[] = {{"name", ArgKind::text}, {"ids", ArgKind::texts}};
constexpr Arg args_id_name[] = {{"id", ArgKind::text}, {"name", ArgKind::text}};
constexpr Arg args_id[] = {{"id", ArgKind::text}};
// Decoded into (Text, Texts, bool) in this order; a work listing them in any other order does not
// compile.
constexpr Arg args_id_ids_add[] = {
    {"id", ArgKind::text}, {"ids", ArgKind::texts}, {"add", ArgKind::boolean}};
constexpr Arg args_id_title[] = {{"id", ArgKind::text}, {"title", ArgKind::text}};
constexpr Arg args_ids[] = {{"ids", ArgKind::texts}};
constexpr Arg args_path[] = {{"path", ArgKind::text}};
// The optional_text kind makes the collection a std::optional<std::string> parameter of the work.
constexpr Arg args_paths_collection[] = {{"paths", ArgKind::texts},
                                         {"collection", ArgKind::optional_text}};
// The export_request kind decodes straight into service::exporter::ExportRequest, as row.h checks.
constexpr Arg args_job_request[] = {{"job", ArgKind::text}, {"request", ArgKind::export_request}};
constexpr Arg args_job[] = {{"job", ArgKind::text}};
constexpr Arg args_text[] = {{"text", ArgKind::text}};
// The page numbers its theme reports, so that a late one never undoes a newer one.
constexpr Arg args_theme[] = {{"theme", ArgKind::text}, {"seq", ArgKind::optional_u32}};
constexpr Arg args_level_message[] = {{"level", ArgKind::text}, {"message", ArgKind::text}};

// The answer text of works that succeed with nothing to report.
constexpr std::string_view null_answer = "null";

// The desktop the application registered (tests do), else the system's.
commands::Desktop desktop_of(const Input& in) {
    // A registered Desktop is copied out; when none is registered, the null pointer picks the
    // system desktop.
    const std::shared_ptr<commands::Desktop> registered = in.app().state<commands::Desktop>();
    return registered ? *registered : commands::system_desktop();
}

Answer open_clips_folder(const Input& in) {
    commands::FolderOpening opening;
    opening.open = desktop_of(in).open_folder;
    // Only the library part of the core and the desktop's folder opener reach the command.
    return commands::open_clips_folder(in.core().library, opening);
}

// The page that calls is the window "main"'s: the access check lets no other window call.
Answer ui_ready(const Input& in, const std::string& theme, std::optional<std::uint32_t> sequence) {
    // With no Windows state or no window labelled main, nothing is reported and the page still
    // gets "null".
    const std::shared_ptr<window::Windows> windows = in.app().state<window::Windows>();
    const std::shared_ptr<window::Window> target =
        windows ? windows->host->find(window::main_window_label) : nullptr;
    if (target) {
        // The data-directory callback holds `in` by reference, so it stays valid only during this
        // call.
        window::ui_ready(target, theme, sequence, windows->theme_reports,
                         [&in] { return in.data_dir(); });
    }
    return std::string(null_answer);
}

// The clips-folder check on the platform's folder rules.
settings_commands::FolderCheck clips_folder_check(const service::Rooms& service) {
    // The returned check keeps a copy of the service's platform handle and asks the platform about
    // each folder.
    return [platform = service.platform](const std::filesystem::path& folder) -> Result<void> {
        const desktop::FolderCheck check = platform->check_folder(folder);
        if (check.verdict == desktop::FolderCheck::Verdict::usable) {
            return {};
        }
        // Any verdict but usable fails; a reason "read-only" gives "This folder can't hold your
        // clips: read-only".
        return fail(fmt::format("This folder can't hold your clips: {}", check.reason));
    };
}

// The native window of the page that called, which owns its dialogs and drags; none where the
// host does not tell.
std::optional<media::WindowHandle> calling_window(const Input& in) {
    const std::shared_ptr<webview::WebViewHost> host = in.app().state<webview::WebViewHost>();
    // Without a WebViewHost state the window is none; otherwise the host maps the caller's label,
    // which can also give none.
    return host ? host->native_window(in.window_label()) : std::nullopt;
}

// Events to every page through the window host; nothing while there is none.
library_commands::Emit page_events(const Input& in) {
    // The host is looked up when the emitter is built; emit's result is ignored, so the work never
    // sees a delivery failure.
    return [host = in.app().state<webview::WebViewHost>()](std::string_view event,
                                                           std::string payload) {
        if (host) {
            std::ignore = host->emit(event, std::move(payload));
        }
    };
}

updates::AppUpdateHost update_host(const Input& in) {
    // The update host gets a weak reference to the application together with the data directory.
    return updates::AppUpdateHost(in.app().weak_from_this(), in.data_dir());
}

Answer update_status(const Input& in) {
    updates::AppUpdateHost host = update_host(in);
    return updates::to_json(updates::status(in.updates(), host));
}

Answer update_check(const Input& in) {
    updates::AppUpdateHost host = update_host(in);
    updates::SystemClock clock;
    // run_check gets its clock as a parameter; here that is the system clock.
    return updates::to_json(updates::run_check(host, in.updates(), clock));
}

// Already on the blocking-work pool: the install runs here. On success the program is ending.
Answer update_install(const Input& in) {
    updates::AppUpdateHost host = update_host(in);
    // A failed install hands its error message to the page as a fail answer; success answers
    // "null".
    if (Result<void> installed = updates::install(host, in.updates(), true); !installed) {
        return fail(std::move(installed.error().message));
    }
    return std::string(null_answer);
}

using Text = std::string;
using Texts = std::vector<std::string>;

// One row per page command; adding a command adds its row here (and its test).
constexpr Row table[] = {
    // The recorder.
    command("status", RunMode::pool, states_core,
            [](const Input& in) { return commands::status(*in.core().service); }),
    command("start_buffer", RunMode::pool, states_core,
            [](const Input& in) { return commands::start_buffer(in.core().recorder); }),
    command("stop_buffer", RunMode::pool, states_core,
            [](const Input& in) { return commands::stop_buffer(in.core().recorder); }),
    command("resume_auto", RunMode::pool, states_core,
            [](const Input& in) { return commands::resume_auto(in.core().recorder); }),
    command("toggle_recording", RunMode::pool, states_core,
            [](const Input& in) { return commands::toggle_recording(in.core().recorder); }),
    command<args_seconds>("save_clip", RunMode::pool, states_core,
                          [](const Input& in, const std::optional<std::uint32_t>& seconds) {
                              // The optional_u32 kind is what types `seconds` as
                              // std::optional<std::uint32_t>; it reaches the recorder as decoded.
                              return commands::save_clip(in.core().recorder, seconds);
                          }),
    command("list_clips", RunMode::pool, states_core,
            [](const Input& in) { return commands::list_clips(in.core().library); }),
    command("audio_devices", RunMode::pool, states_core,
            [](const Input& in) { return commands::audio_devices(*in.core().platform); }),
    command("monitors", RunMode::pool, states_core,
            [](const Input& in) { return commands::monitors(*in.core().platform); }),
    command("running_apps", RunMode::pool, states_core,
            [](const Input& in) { return commands::running_apps(*in.core().platform); }),
    command("open_clips_folder", RunMode::task, states_core,
            [](const Input& in) { return open_clips_folder(in); }),
    command<args_paused>("hotkeys_pause", RunMode::pool, states_core,
                         [](const Input& in, bool paused) {
                             // hotkeys_pause works on the core's service, not on its recorder.
                             return commands::hotkeys_pause(*in.core().service, paused);
                         }),
    // The settings.
    command("get_settings", RunMode::task, states_core,
            [](const Input& in) { return settings_commands::get_settings(in.core().settings); }),
    command<args_settings>("set_settings", RunMode::pool, states_core_grants,
                           [](const Input& in, const config::Config& settings) {
                               // Its row takes both core and grants, the two states this work
                               // reads, and a folder check is built on each call.
                               return settings_commands::set_settings(
                                   in.core(), in.grants(), settings, clips_folder_check(in.core()));
                           }),
    // The library, grants, import, export and thumbnails.
    command("library_list", RunMode::pool, states_core,
            [](const Input& in) { return library_commands::list_command(in.core().library); }),
    command("library_stamp", RunMode::pool, states_core,
            [](const Input& in) { return library_commands::stamp_command(in.core().library); }),
    command<args_ids_on>("library_favorite", RunMode::pool, states_core,
                         [](const Input& in, const Texts& ids, bool on) {
                             // Every library work gets only the core's library, not the whole
                             // core.
                             return library_commands::favorite_command(in.core().library, ids, on);
                         }),
    command<args_name_ids>("library_collection_create", RunMode::pool, states_core,
                           [](const Input& in, const Text& name, const Texts& ids) {
                               return library_commands::collection_create_command(in.core().library,
                                                                                  name, ids);
                           }),
    command<args_id_name>("library_collection_rename", RunMode::pool, states_core,
                          [](const Input& in, const Text& id, const Text& name) {
                              return library_commands::collection_rename_command(in.core().library,
                                                                                 id, name);
                          }),
    command<args_id>("library_collection_delete", RunMode::pool, states_core,
                     [](const Input& in, const Text& id) {
                         return library_commands::collection_delete_command(in.core().library, id);
                     }),
    command<args_id_ids_add>("library_collection_clips", RunMode::pool, states_core,
                             [](const Input& in, const Text& id, const Texts& ids, bool add) {
                                 // The `add` flag picks between adding the ids to the collection
                                 // and the other way, inside the library command.
                                 return library_commands::collection_clips_command(
                                     in.core().library, id, ids, add);
                             }),
    command<args_id_title>("library_rename", RunMode::pool, states_core,
                           [](const Input& in, const Text& id, const Text& title) {
                               return library_commands::rename_command(in.core().library, id,
                                                                       title);
                           }),
    command<args_ids>("library_delete", RunMode::pool, states_core,
                      [](const Input& in, const Texts& ids) {
                          return library_commands::delete_command(in.core().library, ids);
                      }),
    command<args_id>("library_open", RunMode::pool, states_core,
                     [](const Input& in, const Text& id) {
                         return library_commands::open_command(in.core().library, id);
                     }),
    command<args_id>("library_reveal", RunMode::pool, states_core,
                     [](const Input& in, const Text& id) {
                         return library_commands::reveal_command(in.core().library, id);
                     }),
    command<args_ids>("library_copy", RunMode::pool, states_core,
                      [](const Input& in, const Texts& ids) {
                          return library_commands::copy_command(in.core().library, ids);
                      }),
    command<args_path>("library_copy_path", RunMode::pool, states_core_grants,
                       [](const Input& in, const Text& path) {
                           // The path commands take core and grants, and they work on the platform
                           // rather than the library.
                           return library_commands::copy_exported(*in.core().platform, in.grants(),
                                                                  path);
                       }),
    command<args_path>("library_reveal_path", RunMode::pool, states_core_grants,
                       [](const Input& in, const Text& path) {
                           return library_commands::reveal_exported(*in.core().platform,
                                                                    in.grants(), path);
                       }),
    command<args_path>("library_drag_path", RunMode::sync, states_core_grants,
                       [](const Input& in, const Text& path) {
                           // This row runs sync, on the loop's thread according to run_work's
                           // contract, while the other path commands run on the pool; its work
                           // also gets the application and the calling window.
                           return library_commands::drag_exported(
                               in.app(), in.core().platform, in.grants(), calling_window(in), path);
                       }),
    holding_a_thread(command("library_pick_files", RunMode::pool, states_core_grants,
                             [](const Input& in) {
                                 // holding_a_thread marks works that wait for the user or a
                                 // transfer, such as this file picker, so they keep their pool
                                 // thread.
                                 return library_commands::pick_files_command(
                                     in.core().library, in.grants(), calling_window(in));
                             })),
    holding_a_thread(command("library_pick_folder", RunMode::pool, states_core_grants,
                             [](const Input& in) {
                                 // The folder picker gets the same clips-folder check that
                                 // set_settings uses.
                                 return library_commands::pick_folder_command(
                                     in.core().library, in.grants(), calling_window(in),
                                     clips_folder_check(in.core()));
                             })),
    holding_a_thread(command<args_paths_collection>(
        "library_import", RunMode::pool, states_core_grants,
        [](const Input& in, const Texts& paths, const std::optional<std::string>& collection) {
            // Import holds its thread and takes grants, with `collection` passed through as an
            // optional.
            return library_commands::import_command(in.core().library, in.grants(), paths,
                                                    collection);
        })),
    holding_a_thread(command<args_job_request>(
        "clip_export", RunMode::pool, states_core_grants,
        [](const Input& in, const Text& job, const service::exporter::ExportRequest& request) {
            // Export works on the core's exports and gets an emitter to every page plus the
            // calling window; it holds its thread.
            return library_commands::export_command(in.core().exports, in.grants(), job, request,
                                                    page_events(in), calling_window(in));
        })),
    command<args_job>("clip_export_cancel", RunMode::pool, states_core,
                      [](const Input& in, const Text& job) {
                          // Cancelling needs only the core's exports, so this row takes no grants.
                          return library_commands::cancel_export_command(in.core().exports, job);
                      }),
    reading_raw_body(command("library_save_thumb", RunMode::pool, states_core,
                             [](const Input& in) {
                                 // reading_raw_body makes the row read the call's bytes and
                                 // headers, so it declares no named arguments.
                                 return media_serving::library_save_thumb(in.core().library,
                                                                          in.headers(), in.body());
                             })),
    // Crash reports and accounts.
    command("crash_pending", RunMode::sync, {},
            [](const Input& in) { return crash_commands::crash_pending(in.data_dir()); }),
    command<args_id>("crash_read", RunMode::immediate, {},
                     [](const Input& in, const Text& id) {
                         // crash_read runs inline and takes no states; it needs only the data
                         // directory.
                         return crash_commands::crash_read(in.data_dir(), id);
                     }),
    command<args_id>("crash_copy", RunMode::pool, states_core,
                     [](const Input& in, const Text& id) {
                         // get() is called on crash_copy's result inside the work, on a pool
                         // thread.
                         return crash_commands::crash_copy(in.core().platform, in.data_dir(), id)
                             .get();
                     }),
    command<args_id>("crash_reveal", RunMode::pool, states_core,
                     [](const Input& in, const Text& id) {
                         // As with crash_copy, get() is read inside the work on a pool thread
                         // before the answer returns.
                         return crash_commands::crash_reveal(in.core().platform, in.data_dir(), id)
                             .get();
                     }),
    command<args_ids>("crash_dismiss", RunMode::sync, {},
                      [](const Input& in, const Texts& ids) {
                          // crash_dismiss takes a list of ids and runs sync with no states.
                          return crash_commands::crash_dismiss(in.data_dir(), ids);
                      }),
    command<args_id>("crash_send", RunMode::sync, {},
                     [](const Input&, const Text& id) { return crash_commands::crash_send(id); }),
    command("account_blocker", RunMode::sync, {},
            [](const Input&) { return commands::account_blocker(); }),
    command("account_status", RunMode::sync, {},
            [](const Input&) { return commands::account_status(); }),
    command("account_cancel", RunMode::sync, {},
            [](const Input&) { return commands::account_cancel(); }),
    command("account_sign_in", RunMode::immediate, {},
            [](const Input&) { return commands::account_sign_in(); }),
    command("account_sign_out", RunMode::immediate, {},
            [](const Input&) { return commands::account_sign_out(); }),
    command("account_open_security", RunMode::immediate, {},
            [](const Input&) { return commands::account_open_security(); }),
    // Small commands and the window.
    command<args_text>("check_hotkey", RunMode::sync, {},
                       [](const Input&, const Text& text) { return commands::check_hotkey(text); }),
    command("open_discord", RunMode::sync, {},
            [](const Input& in) { return commands::open_discord(desktop_of(in).open_link); }),
    command("overlay_test", RunMode::sync, states_core,
            [](const Input& in) { return commands::overlay_test(in.core().recorder); }),
    command<args_theme>(
        "ui_ready", RunMode::sync, {},
        [](const Input& in, const Text& theme, const std::optional<std::uint32_t>& sequence) {
            // ui_ready runs sync with no states; it finds the window through the application's own
            // state.
            return ui_ready(in, theme, sequence);
        }),
    command<args_level_message>("log_ui", RunMode::immediate, {},
                                [](const Input&, const Text& level, const Text& message) -> Answer {
                                    // log_ui returns nothing, so the explicit Answer return type
                                    // lets this work give the "null" text.
                                    log_ui(level, message);
                                    // Without the `-> Answer` above, this lambda would return
                                    // std::string; with it, the work's result is an Answer like
                                    // every other row's.
                                    return std::string(null_answer);
                                }),
    // Updates.
    command("update_status", RunMode::task, states_updates,
            [](const Input& in) { return update_status(in); }),
    command("update_check", RunMode::task, states_updates,
            [](const Input& in) { return update_check(in); }),
    holding_a_thread(command("update_install", RunMode::pool, states_updates,
                             [](const Input& in) { return update_install(in); })),
};

// Names are copied out in table order at compile time, so names[i] is table[i].name and a position
// from name_index is also a position in table.
constexpr std::array<std::string_view, std::size(table)> names = [] {
    std::array<std::string_view, std::size(table)> out{};
    for (std::size_t i = 0; i < std::size(table); ++i) {
        out[i] = table[i].name;
    }
    return out;
}();

// Built at compile time from the names; find returns a position in the table or `none`.
constexpr NameIndex<std::size(table)> name_index(names);

}  // namespace

// The names that errors show; updates and account show as "Updates" and "AccountState".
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
    // Reached only by a value outside the enum, which is shown as "core".
    return "core";
}

// The config kind shows as "settings", and texts shows as "list of texts".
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
    // Reached only by a value outside the enum, which is shown as "text".
    return "text";
}

// immediate shows as "inline", the word rows.h uses for that mode.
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
    // Reached only by a value outside the enum, which is shown as "pool".
    return "pool";
}

const Row* find_command(std::string_view name) noexcept {
    // An unknown name gives nullptr. A known name gives a pointer into the static table, which
    // stays valid for the whole program.
    const std::size_t at = name_index.find(name);
    return at == name_index.none ? nullptr : &table[at];
}

std::span<const Row> rows() noexcept {
    // The span covers every row in table order, the same order as command_names().
    return table;
}

std::span<const std::string_view> command_names() noexcept {
    // names has one entry per row, so this span has the same length and order as rows().
    return names;
}

}  // namespace nurvo::dispatch
