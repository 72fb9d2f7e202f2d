#pragma once
// The recording service's shared state, the Daemon: created once by daemon::start, held by the
// shell, the service threads and short-lived workers, and never torn down while any holds it.
// Each mutable part sits behind a lock of its own (guarded.h, with the ranks of lock_rank.h),
// or is an atomic.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/channel/channel.h"
#include "core/config/config.h"
#include "core/games/game_db.h"
#include "core/games/game_table.h"
#include "core/os/child_process.h"
#include "core/os/writable_file.h"
#include "core/records/detected_game.h"
#include "core/support/result.h"
#include "ipc/request_server.h"
#include "ipc/server.h"
#include "ipc/wire/clip_entry.h"
#include "media/hotkeys/hotkey_backend.h"
#include "media/platform.h"
#include "service/capture/recorder.h"
#include "service/clock.h"
#include "service/events.h"
#include "service/export/export.h"
#include "service/export/worker_program.h"
#include "service/flows/apply_settings.h"
#include "service/flows/detection_pass.h"
#include "service/flows/hotkey_actions.h"
#include "service/games/gamedb.h"
#include "service/games/gamedb_update.h"
#include "service/games/games.h"
#include "service/guarded.h"
#include "service/host.h"
#include "service/hotkeys/hotkeys.h"
#include "service/library/clip_library.h"
#include "service/settings/in_force.h"
#include "service/threads.h"

namespace nurvo::service {

inline constexpr std::string_view daemon_log_target = "davive::daemon";

// What the shell hands the service besides the platform, the pipe name and the handler.
struct ServiceOptions {
    // The start-with-Windows command (the quoted executable path and " --background"); none:
    // start-with-Windows is never read nor written.
    std::optional<std::string> autostart_command;
    std::optional<games::GameDbSigning> game_db_signing;
    bool production_flavour = false;  // the build's update channel is "production"
    // What the process decides for itself: its window, sign-in links and its end (the shell
    // in the program); none: those requests answer that this process does not take them.
    std::shared_ptr<Host> host;
};

// What the service needs of the process beyond the platform: its clock, its thread starter and
// how clip and session files are created. Tests replace them.
struct Environment {
    Environment() : Environment(steady_clock()) {}
    explicit Environment(std::shared_ptr<Clock> clock_in,
                         ThreadStarter start_thread_in = start_named_thread,
                         os::FileCreator create_file_in = os::create_disk_file)
        : clock(std::move(clock_in)),
          start_thread(std::move(start_thread_in)),
          create_file(std::move(create_file_in)) {}

    std::shared_ptr<Clock> clock;
    ThreadStarter start_thread;
    os::FileCreator create_file;
    // The program exports run in (with "export" and the job); none: exports run in the service.
    std::optional<std::filesystem::path> export_worker = exporter::default_worker_program();
};

// What daemon::start has gathered when it builds the Daemon.
struct DaemonSetup {
    std::shared_ptr<const media::Platform> platform;
    ServiceOptions options;
    std::filesystem::path config_path;
    config::Config settings;
    nurvo::games::GameDbFile db;
    nurvo::games::GameTable table;
    Environment environment;
    channel::Sender<nurvo::hotkeys::HotkeyAction> hotkey_sender;
};

class Daemon {
  public:
    explicit Daemon(DaemonSetup setup);
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon();

    // Immutable after start.
    const std::shared_ptr<const media::Platform>& platform() const noexcept { return platform_; }
    const ServiceOptions& options() const noexcept { return options_; }
    const Environment& environment() const noexcept { return environment_; }

    // The settings in force and their file.
    settings::InForce& settings_in_force() noexcept { return settings_; }
    // A copy of the settings in force, taken under their lock.
    config::Config settings() { return settings_.copy(); }

    // Logs the error at ERROR (none clears silently) and stores it.
    void set_last_error(std::optional<std::string> error);
    // The error stored last; none once cleared.
    std::optional<std::string> last_error() { return last_error_->copy(); }
    // The same, held locked: the status reads it together with the encoder plan.
    Guarded<std::optional<std::string>>::Locked lock_last_error() { return last_error_->lock(); }

    // A new unbounded receiver of every event from now on.
    channel::Receiver<Event> subscribe();
    // Sends the event to every subscriber, forgetting those that have gone.
    void announce(Event event);
    // How many subscribers are held (those gone are forgotten by the next announce).
    std::size_t subscriber_count();

    // The clips folder in effect (ClipLibrary::clips_dir).
    std::filesystem::path clips_dir();
    // The library: its store, the listed folder and the file operations on the clips folder.
    service::library::ClipLibrary& library() noexcept { return library_; }
    // The global hotkeys: their registration and its results.
    service::hotkeys::Hotkeys& hotkeys() noexcept { return hotkeys_; }
    // Clip exports: running, counting and cancelling them.
    exporter::Exports& exports() noexcept { return exports_; }
    // The games: the database, the game table and detection's memory.
    games::Games& games() noexcept { return games_; }
    // Capture and recording: the replay buffer, clip saving and the session recording.
    capture::Recorder& recorder() noexcept { return recorder_; }

    // The rooms each flow joins.
    flows::DetectionRooms detection_rooms();
    flows::SettingsRooms settings_rooms();
    const flows::HotkeyRooms& hotkey_rooms() const noexcept { return hotkey_rooms_; }
    // What the games-database update uses; it stops with the service.
    games::UpdateInputs gamedb_update_inputs();

    // Asks the service's threads to end: the shutdown request and shutdown raise it.
    void request_stop() noexcept { stop_flag_.store(true, std::memory_order_relaxed); }
    bool stopping() const noexcept { return stop_flag_.load(std::memory_order_relaxed); }

  private:
    const std::shared_ptr<const media::Platform> platform_;
    const ServiceOptions options_;
    const Environment environment_;
    // Shared with the pump thread.
    const std::shared_ptr<Guarded<std::optional<std::string>>> last_error_;
    const std::shared_ptr<Subscribers> subscribers_;
    settings::InForce settings_;
    std::atomic<bool> stop_flag_{false};

    games::Games games_;
    service::hotkeys::Hotkeys hotkeys_;
    service::library::ClipLibrary library_;
    exporter::Exports exports_;
    // The last room, so that it goes first: a pipeline still running is stopped while the
    // other rooms stand.
    capture::Recorder recorder_;
    const flows::HotkeyRooms hotkey_rooms_;
};

// The rooms the hotkeys' actions join, keeping the Daemon alive as long as they are held.
std::shared_ptr<const flows::HotkeyRooms> hotkey_rooms(const std::shared_ptr<Daemon>& daemon);

// What daemon::start returns: the pipe server until shutdown takes it out, and the Daemon.
class DaemonHandle {
  public:
    DaemonHandle(std::optional<ipc::IpcServer> server, std::shared_ptr<Daemon> daemon,
                 std::vector<std::filesystem::path> left_session_parts = {}) noexcept;
    DaemonHandle(DaemonHandle&&) noexcept = default;
    DaemonHandle& operator=(DaemonHandle&&) noexcept = default;
    // Shuts down when that has not been done.
    ~DaemonHandle();

    const std::shared_ptr<Daemon>& daemon() const noexcept { return daemon_; }
    // The pipe server's count of connections being served; null once shut down or without one.
    std::shared_ptr<const std::atomic<int>> live_connections() const noexcept {
        return server_ ? server_->live_connections() : nullptr;
    }

    // Stops the pipe server, raises the stop flag, ends the running exports, finishes a
    // full-session recording, stops capture (emptying the ring) and waits, at most a few
    // seconds, until the exports have removed their files. The Daemon itself stays for those
    // still holding it. Runs once: later calls, and the destructor's, return at once.
    void shutdown();

    // The unfinished session files of an earlier run that start found and kept.
    const std::vector<std::filesystem::path>& left_session_parts() const noexcept {
        return left_session_parts_;
    }

  private:
    std::optional<ipc::IpcServer> server_;
    std::shared_ptr<Daemon> daemon_;
    std::vector<std::filesystem::path> left_session_parts_;
    bool shut_down_ = false;
};

namespace daemon {

// Loads the settings, checks the clips folder, chooses the games database, sizes the ring,
// tidies what a killed run left in the clips folder, builds the Daemon, registers the hotkeys,
// applies start-with-Windows, starts davive-hotkeys, opens the pipe server and starts
// davive-games. Fails with the pipe's or a thread's error text; what was started before the
// failing step keeps running, except that the pipe server is stopped when davive-games cannot
// start.
Result<DaemonHandle> start(std::shared_ptr<const media::Platform> platform, ServiceOptions options,
                           std::string_view pipe_name,
                           std::shared_ptr<const ipc::RequestHandler> handler,
                           Environment environment = {});

}  // namespace daemon

}  // namespace nurvo::service
