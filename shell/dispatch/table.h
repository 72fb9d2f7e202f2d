#pragma once
// The page commands: their names, the managed states each takes and the arguments it reads, in
// the order it takes them, and how it runs. Looking a name up allocates nothing and compares
// only names of the same length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace nurvo::dispatch {

enum class Command : std::uint8_t {
    status,
    start_buffer,
    stop_buffer,
    resume_auto,
    toggle_recording,
    save_clip,
    list_clips,
    audio_devices,
    monitors,
    running_apps,
    open_clips_folder,
    hotkeys_pause,
    get_settings,
    set_settings,
    library_list,
    library_stamp,
    library_favorite,
    library_collection_create,
    library_collection_rename,
    library_collection_delete,
    library_collection_clips,
    library_rename,
    library_delete,
    library_open,
    library_reveal,
    library_copy,
    library_copy_path,
    library_reveal_path,
    library_drag_path,
    library_pick_files,
    library_pick_folder,
    library_import,
    clip_export,
    clip_export_cancel,
    library_save_thumb,
    crash_pending,
    crash_read,
    crash_copy,
    crash_reveal,
    crash_dismiss,
    crash_send,
    account_blocker,
    account_status,
    account_cancel,
    account_sign_in,
    account_sign_out,
    account_open_security,
    check_hotkey,
    open_discord,
    overlay_test,
    ui_ready,
    log_ui,
    update_status,
    update_check,
    update_install
};
inline constexpr std::size_t command_count = 55;

// The states commands take, by the names their errors show.
enum class StateName : std::uint8_t { core, grants, updates, account };
// "core", "grants", "Updates", "AccountState".
std::string_view text(StateName state) noexcept;

enum class ArgKind : std::uint8_t {
    text,
    boolean,
    texts,          // a list of texts
    optional_u32,   // an unsigned 32-bit number; absent and null are none
    optional_text,  // absent and null are none
    config,         // the whole settings record
    export_request,
};
// "text", "boolean", "list of texts", ...
std::string_view text(ArgKind kind) noexcept;

struct Arg {
    std::string_view name;
    ArgKind kind;
};

// How a command runs: immediate (answered by the dispatcher itself) and sync on the loop's
// thread during the call; task and pool as a job on the blocking-work pool, answered when done.
// Task commands run there too, so that no folder check or lock ever stalls the loop.
enum class RunMode : std::uint8_t { immediate, sync, task, pool };
std::string_view text(RunMode mode) noexcept;  // "inline", "sync", "task", "pool"

struct Row {
    std::string_view name;
    std::span<const StateName> states;
    std::span<const Arg> args;
    RunMode mode;
    bool raw_body = false;  // reads the call's bytes and headers, not named arguments
};

// The command named exactly `name`: 6 to 25 bytes, compared byte for byte.
std::optional<Command> find_command(std::string_view name) noexcept;

const Row& row(Command command) noexcept;
// Every row, in the order of Command.
std::span<const Row> rows() noexcept;

}  // namespace nurvo::dispatch
