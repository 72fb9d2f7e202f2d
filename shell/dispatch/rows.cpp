/*
 * Runs the work of a page command by switching on the command the input names and handing each
 * work its decoded arguments and taken states. Arguments are read by their names through the
 * input's typed readers: text, texts, boolean, optional_u32, optional_text, config and
 * export_request. Helpers in the unnamed namespace build what several works share: the desktop,
 * the clips-folder check, the calling window, an emitter of page events and the update host. A
 * command with no case ends in a fail answer made by unavailable_text.
 */
#include "shell/dispatch/rows.h"

#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "shell/commands/clips_folder.h"
#include "shell/commands/desktop.h"
#include "shell/commands/recorder.h"
#include "shell/commands/small.h"
#include "shell/crash/commands.h"
#include "shell/dispatch/log_ui.h"
#include "shell/library/export_commands.h"
#include "shell/library/exported_paths.h"
#include "shell/library/import_commands.h"
#include "shell/library/library_commands.h"
#include "shell/media/library_media.h"
#include "shell/settings/settings_commands.h"
#include "shell/updates/app/app_host.h"
#include "shell/updates/app/background_task.h"
#include "shell/webview/native_host.h"
#include "shell/window/ui_ready.h"
#include "shell/window/window.h"

namespace nurvo::dispatch {
namespace {

// The answer text of works that succeed with nothing to report; it is copied into a std::string at
// each return.
constexpr std::string_view null_answer = "null";

// The desktop the application registered (tests do), else the system's.
commands::Desktop desktop_of(const Input& in) {
    // state<T>() yields a null pointer when nothing of that type was registered, and that picks
    // the system desktop below. A registered desktop is copied out, so the caller holds its own
    // Desktop value.
    const std::shared_ptr<commands::Desktop> registered = in.app().state<commands::Desktop>();
    return registered ? *registered : commands::system_desktop();
}

Answer open_clips_folder(const Input& in) {
    commands::FolderOpening opening;
    // Only the desktop's folder opener is taken; every other field of FolderOpening keeps its
    // default.
    opening.open = desktop_of(in).open_folder;
    return commands::open_clips_folder(in.core(), opening);
}

// The page that calls is the window "main"'s: the access check lets no other window call.
Answer ui_ready(const Input& in, const std::string& theme, std::optional<std::uint32_t> sequence) {
    // Without a registered Windows state, or without a window labelled main, the report is dropped
    // and the page still gets "null". A call made before that window exists therefore does not
    // fail.
    const std::shared_ptr<window::Windows> windows = in.app().state<window::Windows>();
    const std::shared_ptr<window::Window> target =
        windows ? windows->host->find(window::main_window_label) : nullptr;
    if (target) {
        // The data directory is passed as a callback, so ui_ready reads it only when it needs it.
        // The lambda holds `in` by reference and is valid only while this call's input lives.
        window::ui_ready(target, theme, sequence, windows->theme_reports,
                         [&in] { return in.data_dir(); });
    }
    return std::string(null_answer);
}

// The clips-folder check on the platform's folder rules.
settings_commands::FolderCheck clips_folder_check(const service::Daemon& daemon) {
    // The returned check copies the daemon's platform handle and asks the platform about each
    // folder it is given.
    return [platform = daemon.platform](const std::filesystem::path& folder) -> Result<void> {
        const desktop::FolderCheck check = platform->check_folder(folder);
        // Any verdict other than usable fails with the platform's reason appended. For example, a
        // reason "read-only" gives "This folder can't hold your clips: read-only".
        if (check.verdict == desktop::FolderCheck::Verdict::usable) {
            return {};
        }
        return fail(fmt::format("This folder can't hold your clips: {}", check.reason));
    };
}

// The native window of the page that called, which owns its dialogs and drags; none where the
// host does not tell.
std::optional<media::WindowHandle> calling_window(const Input& in) {
    // With no WebViewHost state there is no handle; with one, the host maps the caller's window
    // label to its native window, which may itself be empty.
    const std::shared_ptr<webview::WebViewHost> host = in.app().state<webview::WebViewHost>();
    return host ? host->native_window(in.window_label()) : std::nullopt;
}

// Events to every page through the window host; nothing while there is none.
library::Emit page_events(const Input& in) {
    // The host is looked up once, when the emitter is built, not on each event. The result of emit
    // is discarded, so a failed delivery never reaches the work.
    return [host = in.app().state<webview::WebViewHost>()](std::string_view event,
                                                           std::string payload) {
        if (host) {
            std::ignore = host->emit(event, std::move(payload));
        }
    };
}

updates::AppUpdateHost update_host(const Input& in) {
    // The update host gets a weak reference to the application rather than a shared one, together
    // with the data directory.
    return updates::AppUpdateHost(in.app().weak_from_this(), in.data_dir());
}

Answer update_status(const Input& in) {
    // status reads the shared Updates state through the host; the result is turned into JSON text
    // for the page.
    updates::AppUpdateHost host = update_host(in);
    return updates::to_json(updates::status(in.updates(), host));
}

Answer update_check(const Input& in) {
    updates::AppUpdateHost host = update_host(in);
    // run_check takes its clock as a parameter; here it is a fresh system clock on each call.
    updates::SystemClock clock;
    return updates::to_json(updates::run_check(host, in.updates(), clock));
}

// Already on the blocking-work pool: the install runs here. On success the program is ending.
Answer update_install(const Input& in) {
    updates::AppUpdateHost host = update_host(in);
    // A failed install hands its error message back to the page as a fail answer; success answers
    // "null".
    if (Result<void> installed = updates::install(host, in.updates(), true); !installed) {
        return fail(std::move(installed.error().message));
    }
    return std::string(null_answer);
}

}  // namespace

// For example, "save_clip" gives "save_clip: not available in this build yet".
std::string unavailable_text(std::string_view command) {
    return fmt::format("{}: not available in this build yet", command);
}

// One case per command: the call of its work with its states and its decoded arguments.
Answer run_work(const Input& in) {
    // Every case returns, so control passes the switch only for a Command value that has no case
    // here.
    switch (in.command()) {
        // The recorder.
        case Command::status:
            return commands::status(in.core());
        case Command::start_buffer:
            return commands::start_buffer(in.core());
        case Command::stop_buffer:
            return commands::stop_buffer(in.core());
        case Command::resume_auto:
            return commands::resume_auto(in.core());
        case Command::toggle_recording:
            return commands::toggle_recording(in.core());
        case Command::save_clip:
            // Arguments are looked up by their names in the call; save_clip reads an optional
            // "seconds".
            return commands::save_clip(in.core(), in.optional_u32("seconds"));
        case Command::list_clips:
            return commands::list_clips(in.core());
        case Command::audio_devices:
            return commands::audio_devices(in.core());
        case Command::monitors:
            return commands::monitors(in.core());
        case Command::running_apps:
            return commands::running_apps(in.core());
        case Command::open_clips_folder:
            return open_clips_folder(in);
        case Command::hotkeys_pause:
            // hotkeys_pause takes the core's handle rather than the core itself.
            return commands::hotkeys_pause(in.core_handle(), in.boolean("paused"));
        // The settings.
        case Command::get_settings:
            return settings_commands::get_settings(in.core());
        case Command::set_settings:
            // A new folder check is built from the core's platform on each call.
            return settings_commands::set_settings(in.core(), in.grants(), in.config("settings"),
                                                   clips_folder_check(in.core()));
        // The library, grants, import, export and thumbnails.
        case Command::library_list:
            return library::list_command(in.core());
        case Command::library_stamp:
            return library::stamp_command(in.core());
        case Command::library_favorite:
            return library::favorite_command(in.core(), in.texts("ids"), in.boolean("on"));
        case Command::library_collection_create:
            return library::collection_create_command(in.core(), in.text("name"), in.texts("ids"));
        case Command::library_collection_rename:
            return library::collection_rename_command(in.core(), in.text("id"), in.text("name"));
        case Command::library_collection_delete:
            return library::collection_delete_command(in.core(), in.text("id"));
        case Command::library_collection_clips:
            return library::collection_clips_command(in.core(), in.text("id"), in.texts("ids"),
                                                     in.boolean("add"));
        case Command::library_rename:
            return library::rename_command(in.core(), in.text("id"), in.text("title"));
        case Command::library_delete:
            return library::delete_command(in.core(), in.texts("ids"));
        case Command::library_open:
            return library::open_command(in.core(), in.text("id"));
        case Command::library_reveal:
            return library::reveal_command(in.core(), in.text("id"));
        case Command::library_copy:
            return library::copy_command(in.core(), in.texts("ids"));
        case Command::library_copy_path:
            // The path commands take the platform and the grants rather than the whole core.
            return library::copy_exported(*in.core().platform, in.grants(), in.text("path"));
        case Command::library_reveal_path:
            return library::reveal_exported(*in.core().platform, in.grants(), in.text("path"));
        case Command::library_drag_path:
            // Works that open dialogs or drags get the calling page's native window, which may be
            // none.
            return library::drag_exported(in.app(), in.core().platform, in.grants(),
                                          calling_window(in), in.text("path"));
        case Command::library_pick_files:
            return library::pick_files_command(in.core(), in.grants(), calling_window(in));
        case Command::library_pick_folder:
            return library::pick_folder_command(in.core(), in.grants(), calling_window(in),
                                                clips_folder_check(in.core()));
        case Command::library_import:
            return library::import_command(in.core(), in.grants(), in.texts("paths"),
                                           in.optional_text("collection"));
        case Command::clip_export:
            return library::export_command(in.core(), in.grants(), in.text("job"),
                                           in.export_request("request"), page_events(in),
                                           calling_window(in));
        case Command::clip_export_cancel:
            return library::cancel_export_command(in.core(), in.text("job"));
        case Command::library_save_thumb:
            // The thumbnail save reads the call's raw headers and bytes instead of named
            // arguments.
            return library::library_save_thumb(in.core(), in.headers(), in.body());
        // Crash reports and accounts.
        case Command::crash_pending:
            return commands::crash_pending(in.data_dir());
        case Command::crash_read:
            return commands::crash_read(in.data_dir(), in.text("id"));
        case Command::crash_copy:
            // crash_copy and crash_reveal give results that are read with get() before the answer
            // returns.
            return commands::crash_copy(in.core().platform, in.data_dir(), in.text("id")).get();
        case Command::crash_reveal:
            return commands::crash_reveal(in.core().platform, in.data_dir(), in.text("id")).get();
        case Command::crash_dismiss:
            return commands::crash_dismiss(in.data_dir(), in.texts("ids"));
        case Command::crash_send:
            // crash_send and the account commands use no states and no data directory.
            return commands::crash_send(in.text("id"));
        case Command::account_blocker:
            return commands::account_blocker();
        case Command::account_status:
            return commands::account_status();
        case Command::account_cancel:
            return commands::account_cancel();
        case Command::account_sign_in:
            return commands::account_sign_in();
        case Command::account_sign_out:
            return commands::account_sign_out();
        case Command::account_open_security:
            return commands::account_open_security();
        // Small commands and the window.
        case Command::check_hotkey:
            return commands::check_hotkey(in.text("text"));
        case Command::open_discord:
            return commands::open_discord(desktop_of(in).open_link);
        case Command::overlay_test:
            return commands::overlay_test(in.core());
        case Command::ui_ready:
            return ui_ready(in, in.text("theme"), in.optional_u32("seq"));
        case Command::log_ui:
            // log_ui returns nothing, so this case gives the "null" answer itself.
            log_ui(in.text("level"), in.text("message"));
            return std::string(null_answer);
        // Updates.
        case Command::update_status:
            return update_status(in);
        case Command::update_check:
            return update_check(in);
        case Command::update_install:
            return update_install(in);
    }
    // The fail answer names the command as the call spelled it; for example, "foo" gives "foo: not
    // available in this build yet".
    return fail(unavailable_text(in.name()));
}

}  // namespace nurvo::dispatch
