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
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel/channel.h"
#include "core/config/config.h"
#include "core/games/game_db.h"
#include "core/games/game_table.h"
#include "core/gpu/encoder_plan.h"
#include "core/os/child_process.h"
#include "core/os/writable_file.h"
#include "core/records/detected_game.h"
#include "core/ring/moment_markers.h"
#include "core/ring/replay_ring.h"
#include "core/support/result.h"
#include "ipc/request_server.h"
#include "ipc/server.h"
#include "ipc/wire/clip_entry.h"
#include "media/audio/audio_track.h"
#include "media/capture/capture_message.h"
#include "media/hotkeys/hotkey_backend.h"
#include "media/platform.h"
#include "media/video/capture_target.h"
#include "media/video/video_source.h"
#include "mux/record/recording_writer.h"
#include "service/clock.h"
#include "service/events.h"
#include "service/export/export.h"
#include "service/export/worker_program.h"
#include "service/games/gamedb.h"
#include "service/games/games.h"
#include "service/guarded.h"
#include "service/hotkeys/hotkeys.h"
#include "service/library/clip_library.h"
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
};

// How the replay buffer follows detection.
enum class BufferMode : std::uint8_t {
    automatic = 0,  // capture follows game detection and the settings
    on = 1,         // started by hand
    paused = 2,     // paused by hand
};

// The running capture's audio tracks as (number, display name), by number then name.
using TrackNames = std::vector<std::pair<std::uint8_t, std::string>>;

// The running capture.
struct Pipeline {
    media::ServiceSender sender;  // the service's end of the sources' channel
    std::vector<std::unique_ptr<audio::AudioTrack>> audio_tracks;
    TrackNames track_list;
    video::CaptureTarget target;
    std::unique_ptr<video::VideoSource> video;
    std::thread pump;
};

// The full-session recording slot.
namespace session {
struct None {};
struct Requested {
    std::filesystem::path path;  // the final file path
};
struct Running {
    std::unique_ptr<record::RecordingWriter> writer;
    std::filesystem::path path;              // the final path the writer was opened with
    VideoFormat video_format;                // the format the file was opened with
    std::int64_t first_keyframe_pts_us = 0;  // of the file's first video sample
    std::int64_t newest_video_pts_us = 0;    // of the newest video packet written
};
}  // namespace session
using SessionRecording = std::variant<session::None, session::Requested, session::Running>;

// The replay ring's limits for some settings, in 64-bit arithmetic.
struct RingLimits {
    std::uint64_t window_us = 0;
    std::uint32_t audio_tracks = 0;  // how many audio tracks the settings ask for
    std::uint64_t budget_bytes = 0;

    bool operator==(const RingLimits&) const = default;
};
RingLimits ring_limits(const config::Config& settings);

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
    RingLimits limits;
    Environment environment;
    channel::Sender<nurvo::hotkeys::HotkeyAction> hotkey_sender;
};

class Daemon {
  public:
    explicit Daemon(DaemonSetup setup);
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    ~Daemon();

    // A copy of the current settings, taken under their lock.
    config::Config settings();
    // Logs the error at ERROR (none clears silently) and stores it.
    void set_last_error(std::optional<std::string> error);
    // A new unbounded receiver of every event from now on.
    channel::Receiver<Event> subscribe();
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
    // Registers the configured hotkeys anew (the earlier registration is stopped first) and
    // replaces the hotkey results: unparsable texts first, then each registered shortcut.
    void register_hotkeys();

    // Capture control: each holds the capture-control lock for its whole run.
    // Starts capture of `target`; succeeds at once when a pipeline runs.
    Result<void> start_capture(video::CaptureTarget target);
    // Stops the pipeline (when one runs) and empties the replay ring.
    void stop_capture();
    // Stops and starts again on `target`, keeping the ring; a failure is logged only.
    void restart_capture(video::CaptureTarget target);

    // Manual controls of the replay buffer.
    // Mode on, then capture of the target the settings and the detection give.
    Result<void> start_buffer();
    // Mode paused; capture stops unless a session recording needs it.
    void pause_buffer();
    // Mode automatic, then one detection pass on the caller's thread.
    void resume_auto();
    // "recording", "buffering", "paused" or "idle".
    std::string_view state_word();

    // Clip saving: the newest `seconds` (else buffer.seconds; 0 counts as 1, at most 600) of the
    // replay ring as an MP4 file in the clips folder. With `wait_keep_after` (the save hotkey)
    // it first waits buffer.keep_after_seconds, so the moments after the press are in the clip.
    Result<ipc::ClipEntry> save_clip(std::optional<std::uint32_t> seconds, bool wait_keep_after);

    // Full-session recording.
    // Requests a session file (opened by the pump at the next keyframe), starting capture when
    // none runs. Succeeds without change while a recording is requested or running.
    Result<void> start_recording();
    // Finishes the recording: the saved file's entry, or none (nothing was recorded); then
    // capture keeps running only when the buffer settings want it.
    Result<std::optional<ipc::ClipEntry>> stop_recording();
    // Stops a requested or running recording, else starts one (then none).
    Result<std::optional<ipc::ClipEntry>> toggle_recording();

    bool stopping() const noexcept { return stop_flag.load(std::memory_order_relaxed); }

    // Immutable after start.
    const std::shared_ptr<const media::Platform> platform;
    const ServiceOptions options;
    const std::filesystem::path config_path;
    const Environment environment;

    // Shared with the pump thread.
    const std::shared_ptr<Guarded<ring::ReplayRing>> replay_ring;
    const std::shared_ptr<Guarded<std::optional<std::string>>> last_error;
    const std::shared_ptr<std::atomic<bool>> capture_stopped;
    const std::shared_ptr<Guarded<SessionRecording>> session;
    const std::shared_ptr<Guarded<TrackNames>> audio_track_names;
    const std::shared_ptr<std::atomic<bool>> track_names_ready;
    const std::shared_ptr<Subscribers> subscribers;

    Guarded<config::Config> settings_slot;
    Guarded<std::optional<Pipeline>> pipeline;
    Guarded<std::optional<gpu::EncoderPlan>> last_encoder_plan;
    Guarded<std::optional<std::uint64_t>> capture_failure_us;
    Guarded<ring::MomentMarkers> moment_markers;
    RankedMutex save_lock;
    RankedMutex settings_apply{LockRank::settings_apply};
    RankedMutex capture_control;
    std::atomic<bool> no_encoder{false};
    Guarded<BufferMode> buffer_mode;
    std::atomic<bool> stop_flag{false};

  private:
    games::Games games_;
    service::hotkeys::Hotkeys hotkeys_;
    service::library::ClipLibrary library_;
    exporter::Exports exports_;
};

// The Daemon's library, keeping the Daemon alive as long as it is held.
std::shared_ptr<library::ClipLibrary> shared_library(const std::shared_ptr<Daemon>& daemon);
// The Daemon's games, keeping the Daemon alive as long as they are held.
std::shared_ptr<games::Games> shared_games(const std::shared_ptr<Daemon>& daemon);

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

    // Stops the pipe server, raises the stop flag, cancels exports, finishes a full-session
    // recording and stops capture (emptying the ring). The Daemon itself stays for those still
    // holding it. Safe to call more than once.
    void shutdown();

    // The unfinished session files of an earlier run that start found and kept.
    const std::vector<std::filesystem::path>& left_session_parts() const noexcept {
        return left_session_parts_;
    }

  private:
    std::optional<ipc::IpcServer> server_;
    std::shared_ptr<Daemon> daemon_;
    std::vector<std::filesystem::path> left_session_parts_;
};

namespace daemon {

// Loads the settings, checks the clips folder, chooses the games database, sizes the ring,
// tidies what a killed run left in the clips folder, builds the Daemon, registers the hotkeys, applies start-with-Windows, starts davive-hotkeys,
// opens the pipe server and starts davive-games. Fails with the pipe's or a thread's error text; what was started
// before the failing step keeps running, except that the pipe server is stopped when
// davive-games cannot start.
Result<DaemonHandle> start(std::shared_ptr<const media::Platform> platform, ServiceOptions options,
                           std::string_view pipe_name,
                           std::shared_ptr<const ipc::RequestHandler> handler,
                           Environment environment = {});

// Brings the start-at-login entry in line with `general.autostart`; touches nothing without an
// autostart command. Failures are logged only.
void apply_autostart(Daemon& daemon);

}  // namespace daemon

}  // namespace nurvo::service
