#include "service/daemon.h"

#include "service/export/export.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <variant>

#include "core/config/settings_file.h"
#include "core/games/carried_list.h"
#include "core/log/log.h"
#include "service/capture/buffer.h"
#include "service/capture/clips.h"
#include "service/gamedb_update.h"
#include "service/hotkeys/actions.h"
#include "service/leftovers.h"
#include "service/settings.h"

namespace nurvo::service {

namespace {

// a × b, or the largest value when the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

RingLimits ring_limits(const config::Config& settings) {
    const auto& buffer = settings.buffer;
    const auto& audio = settings.audio;
    RingLimits limits;
    const std::uint64_t seconds =
        std::uint64_t{buffer.seconds} + std::uint64_t{buffer.keep_after_seconds};
    limits.window_us = seconds * 1'000'000;
    if (audio.system_audio && audio.microphone && audio.separate_tracks) {
        limits.audio_tracks = 2;
    } else if (audio.system_audio || audio.microphone) {
        limits.audio_tracks = 1;
    }
    // 125 turns kbit/s into bytes per second. Validated settings stay far inside 64 bits; values
    // that were never validated saturate instead of wrapping to a small budget.
    const std::uint64_t span = seconds + std::uint64_t{settings.video.keyframe_interval_secs};
    const std::uint64_t kbps = std::uint64_t{settings.video.max_bitrate_kbps} +
                               std::uint64_t{limits.audio_tracks} * audio.bitrate_kbps;
    const std::uint64_t by_rate = saturating_product(saturating_product(span, kbps), 125);
    const std::uint64_t by_ram = std::uint64_t{buffer.max_ram_mib} * 1'048'576;
    limits.budget_bytes = std::min(by_rate, by_ram);
    return limits;
}

Daemon::Daemon(DaemonSetup setup)
    : platform(std::move(setup.platform)),
      options(std::move(setup.options)),
      config_path(std::move(setup.config_path)),
      environment(std::move(setup.environment)),
      replay_ring(std::make_shared<Guarded<ring::ReplayRing>>(
          LockRank::ring, ring::ReplayRing(static_cast<std::int64_t>(setup.limits.window_us),
                                           setup.limits.budget_bytes))),
      last_error(std::make_shared<Guarded<std::optional<std::string>>>(LockRank::last_error)),
      capture_stopped(std::make_shared<std::atomic<bool>>(false)),
      session(std::make_shared<Guarded<SessionRecording>>(LockRank::session)),
      audio_track_names(std::make_shared<Guarded<TrackNames>>(LockRank::audio_track_names)),
      track_names_ready(std::make_shared<std::atomic<bool>>(false)),
      subscribers(std::make_shared<Subscribers>(LockRank::alone)),
      settings_slot(LockRank::settings, setup.settings),
      pipeline(LockRank::pipeline),
      last_encoder_plan(LockRank::last_encoder_plan),
      capture_failure_us(LockRank::alone),
      game_db(LockRank::alone, std::move(setup.db)),
      game_table(LockRank::game_table, std::move(setup.table)),
      detection(LockRank::detection),
      moment_markers(LockRank::alone),
      save_lock(LockRank::alone),
      capture_control(LockRank::capture_control),
      buffer_mode(LockRank::buffer_mode, BufferMode::automatic),
      hotkeys_({platform->hotkey_backend(), std::move(setup.hotkey_sender),
                [this] { return settings(); }, options.production_flavour}),
      library_({platform, environment.clock, [this] { return settings().storage.clips_dir; }}),
      exports_({platform, environment.clock, environment.start_thread, environment.export_worker,
                [this] {
                    return !settings().storage.export_while_gaming &&
                           detection.lock()->current.has_value();
                }},
               library_) {}

Daemon::~Daemon() {
    // A pipeline still running (no shutdown ran) is stopped, so its pump is joined.
    if (pipeline.lock()->has_value()) {
        stop_capture();
    }
}

void Daemon::register_hotkeys() {
    hotkeys_.register_all();
}

std::shared_ptr<library::ClipLibrary> shared_library(const std::shared_ptr<Daemon>& daemon) {
    if (!daemon) {
        return nullptr;
    }
    return std::shared_ptr<library::ClipLibrary>(daemon, &daemon->library());
}

config::Config Daemon::settings() {
    return settings_slot.copy();
}

void Daemon::set_last_error(std::optional<std::string> error) {
    if (error) {
        NURVO_LOG_ERROR(daemon_log_target, "{}", *error);
    }
    last_error->replace(std::move(error));
}

channel::Receiver<Event> Daemon::subscribe() {
    auto [sender, receiver] = channel::unbounded<Event>();
    subscribers->lock()->push_back(std::move(sender));
    return std::move(receiver);
}

std::filesystem::path Daemon::clips_dir() {
    return library_.clips_dir();
}

void Daemon::rebuild_game_table() {
    const config::Config copy = settings();
    games::GameTable table = [&] {
        auto db = game_db.lock();
        return games::build_table(*db, copy.games.custom, copy.games.disabled);
    }();
    game_table.replace(std::move(table));
}

DaemonHandle::DaemonHandle(std::optional<ipc::IpcServer> server, std::shared_ptr<Daemon> daemon,
                           std::vector<std::filesystem::path> left_session_parts) noexcept
    : server_(std::move(server)),
      daemon_(std::move(daemon)),
      left_session_parts_(std::move(left_session_parts)) {}

DaemonHandle::~DaemonHandle() {
    if (daemon_) {
        shutdown();
    }
}

void DaemonHandle::shutdown() {
    if (auto server = std::exchange(server_, std::nullopt)) {
        server->stop();
    }
    daemon_->stop_flag.store(true, std::memory_order_relaxed);
    // Running workers would go on writing after the service has gone: each export answers
    // "cancelled" and removes its temporary file.
    daemon_->exports().cancel_all();
    // A session still recording is finished as a stop would finish it (its file renamed, the
    // saved line, the event) before capture and the pump end. A failure is logged by the stop.
    const bool session_open =
        !std::holds_alternative<session::None>(*daemon_->session->lock());
    if (session_open) {
        std::ignore = daemon_->stop_recording();
    }
    daemon_->stop_capture();
}

namespace daemon {

void apply_autostart(Daemon& daemon) {
    if (!daemon.options.autostart_command) {
        return;
    }
    const std::string& command = *daemon.options.autostart_command;
    const bool wanted = daemon.settings().general.autostart;
    const std::optional<std::string> current = daemon.platform->autostart_command();
    const bool in_line = wanted ? current == command : !current.has_value();
    if (!in_line) {
        auto changed =
            daemon.platform->set_autostart(wanted ? std::optional(command) : std::nullopt);
        if (!changed) {
            NURVO_LOG_WARN(daemon_log_target, "could not update start-with-Windows: {}",
                           changed.error().message);
            return;
        }
    }
    NURVO_LOG_INFO(daemon_log_target, "start with Windows: {}", wanted ? "on" : "off");
}

Result<DaemonHandle> start(std::shared_ptr<const media::Platform> platform, ServiceOptions options,
                           std::string_view pipe_name,
                           std::shared_ptr<const ipc::RequestHandler> handler,
                           Environment environment) {
    // Settings, the clips folder, and every warning logged once.
    const std::filesystem::path data_dir = platform->data_dir();
    std::filesystem::path config_path = data_dir / "config.toml";
    config::LoadedSettings loaded = config::load_settings(config_path);
    if (auto warning = settings::check_clips_dir(*platform, loaded.config)) {
        loaded.warnings.push_back(std::move(*warning));
    }
    for (const std::string& warning : loaded.warnings) {
        NURVO_LOG_WARN(daemon_log_target, "config: {}", warning);
    }
    // What a run killed outright left in the clips folder, before anything here writes there.
    leftovers::Leftovers left =
        leftovers::find(clips::resolve_clips_dir(*platform, loaded.config.storage.clips_dir));
    leftovers::tidy(left);
    // Ring limits, the games database and the game table.
    const RingLimits limits = ring_limits(loaded.config);
    games::GameDbFile db =
        gamedb::load_saved(data_dir, options.game_db_signing, games::carried_db());
    games::GameTable table =
        games::build_table(db, loaded.config.games.custom, loaded.config.games.disabled);
    NURVO_LOG_INFO(daemon_log_target, "games database v{} ({} games, {} added by you)",
                   db.version, db.games.size(), loaded.config.games.custom.size());

    // The Daemon.
    auto [hotkey_sender, hotkey_receiver] = channel::unbounded<nurvo::hotkeys::HotkeyAction>();
    auto shared = std::make_shared<Daemon>(DaemonSetup{
        std::move(platform), std::move(options), std::move(config_path), std::move(loaded.config),
        std::move(db), std::move(table), limits, std::move(environment),
        std::move(hotkey_sender)});

    // The hotkeys, then start-with-Windows.
    shared->register_hotkeys();
    apply_autostart(*shared);

    // The hotkey thread, davive-hotkeys.
    const ThreadStarter& starter = shared->environment.start_thread;
    if (auto started = start_detached(
            starter, "davive-hotkeys",
            [weak = std::weak_ptr<Daemon>(shared),
             receiver = std::make_shared<channel::Receiver<nurvo::hotkeys::HotkeyAction>>(
                 std::move(hotkey_receiver))]() mutable {
                hotkeys::action_loop(std::move(weak), std::move(*receiver));
            });
        !started) {
        return fail(std::move(started.error()));
    }

    // The pipe server.
    auto server = ipc::serve(pipe_name, std::move(handler));
    if (!server) {
        return fail(fmt::format("cannot open IPC socket '{}': {}", pipe_name,
                                server.error().message));
    }

    // The game detection thread, davive-games; its first pass runs at once.
    if (auto started = start_detached(starter, "davive-games",
                                      [shared] { buffer::games_loop(shared); });
        !started) {
        server->stop();
        return fail(std::move(started.error()));
    }

    // The games database updater, davive-gamesdb, only when automatic updates are on at start;
    // without it the service simply runs on the database it has.
    if (shared->settings().updates.automatic) {
        std::ignore = start_detached(starter, "davive-gamesdb",
                                     [shared] { gamedb::update_loop(shared); });
    }
    return DaemonHandle(std::move(*server), std::move(shared), std::move(left.session_parts));
}

}  // namespace daemon

}  // namespace nurvo::service
