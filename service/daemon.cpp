#include "service/daemon.h"

#include "service/export/export.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <variant>

#include "core/config/settings_file.h"
#include "core/games/carried_list.h"
#include "core/log/log.h"
#include "service/leftovers.h"
#include "service/library/clips_folder.h"
#include "service/settings/settings.h"

namespace nurvo::service {

Daemon::Daemon(DaemonSetup setup)
    : platform_(std::move(setup.platform)),
      options_(std::move(setup.options)),
      environment_(std::move(setup.environment)),
      last_error_(std::make_shared<Guarded<std::optional<std::string>>>(LockRank::last_error)),
      subscribers_(std::make_shared<Subscribers>(LockRank::alone)),
      settings_(std::move(setup.config_path), std::move(setup.settings)),
      games_({platform_, environment_.clock, [this] { return settings().games; }},
             std::move(setup.db), std::move(setup.table)),
      hotkeys_({platform_->hotkey_backend(), std::move(setup.hotkey_sender),
                [this] { return settings(); }, options_.production_flavour}),
      library_({platform_, environment_.clock, [this] { return settings().storage.clips_dir; }}),
      exports_(
          {platform_, environment_.clock, environment_.start_thread, environment_.export_worker,
           [this] {
               return !settings().storage.export_while_gaming && games_.current().has_value();
           },
           platform_->data_dir() / exporter::outside_records_folder},
          library_),
      recorder_({platform_, environment_.clock, environment_.start_thread, environment_.create_file,
                 [this] { return settings(); }, last_error_,
                 [this](std::optional<std::string> error) { set_last_error(std::move(error)); },
                 subscribers_, [this] { return games_.current(); },
                 [this](std::uint64_t seconds) { return games_.game_for_naming(seconds); },
                 [this] { flows::detection_pass(detection_rooms()); }},
                library_),
      hotkey_rooms_{platform_,
                    settings_,
                    recorder_,
                    games_,
                    hotkeys_,
                    *subscribers_,
                    environment_.start_thread,
                    environment_.clock} {}

Daemon::~Daemon() = default;

flows::DetectionRooms Daemon::detection_rooms() {
    return {*platform_, settings_, games_, recorder_, *environment_.clock};
}

flows::SettingsRooms Daemon::settings_rooms() {
    return {
        *platform_,   settings_, library_, recorder_, hotkeys_, games_, options_.autostart_command,
        *subscribers_};
}

games::UpdateInputs Daemon::gamedb_update_inputs() {
    return {games_, *platform_, options_.game_db_signing, *environment_.clock,
            [this] { return stopping(); }};
}

std::shared_ptr<const flows::HotkeyRooms> hotkey_rooms(const std::shared_ptr<Daemon>& daemon) {
    return std::shared_ptr<const flows::HotkeyRooms>(daemon, &daemon->hotkey_rooms());
}

void Daemon::set_last_error(std::optional<std::string> error) {
    if (error) {
        NURVO_LOG_ERROR(daemon_log_target, "{}", *error);
    }
    last_error_->replace(std::move(error));
}

channel::Receiver<Event> Daemon::subscribe() {
    auto [sender, receiver] = channel::unbounded<Event>();
    subscribers_->with(
        [&sender = sender](auto& subscribers) { subscribers.push_back(std::move(sender)); });
    return std::move(receiver);
}

void Daemon::announce(Event event) {
    events::emit(*subscribers_, std::move(event));
}

std::size_t Daemon::subscriber_count() {
    return subscribers_->with([](const auto& subscribers) { return subscribers.size(); });
}

std::filesystem::path Daemon::clips_dir() {
    return library_.clips_dir();
}

namespace {

// How long the shutdown lets exports' workers end by themselves, and how long it waits for the
// exports in all.
constexpr std::chrono::seconds export_grace{1};
constexpr std::chrono::seconds export_bound{5};

}  // namespace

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
    // Once: a second run would stop everything again and wait its bound again.
    if (std::exchange(shut_down_, true)) {
        return;
    }
    if (auto server = std::exchange(server_, std::nullopt)) {
        server->stop();
    }
    daemon_->request_stop();
    // Running workers would go on writing after the service has gone: each export is ended,
    // answers "cancelled" and removes its files, while the session and capture stop.
    exporter::Exports& exports = daemon_->exports();
    exports.stop_all();
    // A session still recording is finished as a stop would finish it (its file renamed, the
    // saved line, the event) before capture and the pump end. A failure is logged by the stop.
    capture::Recorder& recorder = daemon_->recorder();
    if (recorder.session_open()) {
        std::ignore = recorder.stop_recording();
    }
    recorder.stop_capture();
    // The process ends soon after this returns: not before the exports have removed their
    // files, unless one cannot be ended (then the next start removes them).
    std::ignore = exports.wait_until_ended(export_grace, export_bound);
}

namespace daemon {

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
        leftovers::find(library::resolve_clips_dir(*platform, loaded.config.storage.clips_dir));
    leftovers::tidy(left);
    // And what such a run left outside it, from the records of its exports.
    leftovers::tidy_outside(data_dir / exporter::outside_records_folder);
    // The games database and the game table.
    nurvo::games::GameDbFile db =
        games::load_saved(data_dir, options.game_db_signing, nurvo::games::carried_db());
    nurvo::games::GameTable table =
        nurvo::games::build_table(db, loaded.config.games.custom, loaded.config.games.disabled);
    NURVO_LOG_INFO(daemon_log_target, "games database v{} ({} games, {} added by you)", db.version,
                   db.games.size(), loaded.config.games.custom.size());

    // The Daemon.
    auto [hotkey_sender, hotkey_receiver] = channel::unbounded<nurvo::hotkeys::HotkeyAction>();
    auto shared = std::make_shared<Daemon>(DaemonSetup{
        std::move(platform), std::move(options), std::move(config_path), std::move(loaded.config),
        std::move(db), std::move(table), std::move(environment), std::move(hotkey_sender)});

    // The hotkeys, then start-with-Windows.
    shared->hotkeys().register_all();
    settings::apply_autostart(*shared->platform(), shared->options().autostart_command,
                              shared->settings().general.autostart);

    // The hotkey thread, davive-hotkeys.
    const ThreadStarter& starter = shared->environment().start_thread;
    if (auto started = start_detached(
            starter, "davive-hotkeys",
            [weak = std::weak_ptr<const flows::HotkeyRooms>(hotkey_rooms(shared)),
             receiver = std::make_shared<channel::Receiver<nurvo::hotkeys::HotkeyAction>>(
                 std::move(hotkey_receiver))]() mutable {
                flows::action_loop(std::move(weak), std::move(*receiver));
            });
        !started) {
        return fail(std::move(started.error()));
    }

    // The pipe server.
    auto server = ipc::serve(pipe_name, std::move(handler));
    if (!server) {
        return fail(
            fmt::format("cannot open IPC socket '{}': {}", pipe_name, server.error().message));
    }

    // The game detection thread, davive-games; its first pass runs at once.
    if (auto started = start_detached(starter, "davive-games",
                                      [shared] {
                                          flows::detection_loop(shared->detection_rooms(),
                                                                [&] { return shared->stopping(); });
                                      });
        !started) {
        server->stop();
        return fail(std::move(started.error()));
    }

    // The games database updater, davive-gamesdb, only when automatic updates are on at start;
    // without it the service simply runs on the database it has.
    if (shared->settings().updates.automatic) {
        std::ignore = start_detached(starter, "davive-gamesdb", [shared] {
            games::update_loop(shared->gamedb_update_inputs());
        });
    }
    return DaemonHandle(std::move(*server), std::move(shared), std::move(left.session_parts));
}

}  // namespace daemon

}  // namespace nurvo::service
