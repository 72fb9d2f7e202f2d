#include "shell/setup.h"

#include <utility>
#include <vector>

#include "core/crash/session.h"
#include "core/log/log.h"
#include "service/leftovers.h"
#include "service/rooms.h"

namespace nurvo::app {

namespace {

ipc::Response error(std::string text) {
    return ipc::Response{ipc::Response::Error{std::move(text)}};
}

class AppHost final : public service::Host {
  public:
    AppHost(std::weak_ptr<App> app, std::function<void(App&)> open_window)
        : app_(std::move(app)), open_window_(std::move(open_window)) {}

    Result<void> show_window() override {
        if (const std::shared_ptr<App> running = app_.lock(); running && open_window_) {
            // Not waited for; a loop that has ended simply drops it.
            std::ignore = running->post([weak = app_, open_window = open_window_] {
                if (const std::shared_ptr<App> still = weak.lock()) {
                    open_window(*still);
                }
            });
        }
        return {};
    }
    Result<void> open_url(const std::string&) override {
        NURVO_LOG_WARN(account_log_target, "{}", ignored_link_text);
        return fail("disabled");
    }
    void shut_down() override {
        if (const std::shared_ptr<App> running = app_.lock()) {
            running->exit(0);
        }
    }

  private:
    std::weak_ptr<App> app_;
    std::function<void(App&)> open_window_;
};

}  // namespace

std::shared_ptr<service::Host> app_host(std::weak_ptr<App> app,
                                        std::function<void(App&)> open_window) {
    return std::make_shared<AppHost>(std::move(app), std::move(open_window));
}

Result<void> setup(const LaunchOptions& options, App& app, const SetupParts& parts,
                   SetupThreads& threads) {
    // The pipe's handler reaches the application weakly: the application outlives the service,
    // and the handler must not keep it alive from inside the service.
    const CoreSlot core = std::make_shared<CoreSlotState>();
    const std::shared_ptr<service::Host> host = app_host(app.weak_from_this(), parts.open_window);
    auto handler = std::make_shared<const ipc::RequestHandler>(
        [host, core](ipc::Request request) { return handle_ipc_request(*host, core, request); });

    std::shared_ptr<const media::Platform> platform = parts.make_platform();
    service::ServiceOptions service_options = parts.service_options;
    service_options.autostart_command = options.autostart_command;
    service_options.host = host;
    Result<service::DaemonHandle> started =
        service::daemon::start(std::move(platform), std::move(service_options), options.pipe_name,
                               handler, parts.environment);
    if (!started) {
        NURVO_LOG_ERROR(log_target, "{}", started.error().message);
        return fail(started.error().message);
    }
    const std::shared_ptr<service::Daemon> daemon = started->daemon();
    const auto rooms = std::make_shared<service::Rooms>(service::rooms_of(daemon));
    if (options.add_to_exit_report && !started->left_session_parts().empty()) {
        // By file name: the report's privacy filter hides whole media paths, and the file is
        // in the clips folder the user knows.
        std::vector<std::string> lines;
        for (const std::filesystem::path& part : started->left_session_parts()) {
            lines.push_back(service::leftovers::session_part_text(part.filename()));
        }
        options.add_to_exit_report(lines);
    }

    if (parts.start_presence) {
        threads.presence = parts.start_presence(rooms);
    }
    {
        const std::lock_guard lock(core->mutex);
        core->service = rooms->service;  // from now on pipe requests reach the service
    }
    {
        const std::lock_guard lock(options.daemon_slot->mutex);
        options.daemon_slot->handle.reset();
        options.daemon_slot->handle.emplace(std::move(*started));
    }
    // "core": the service's rooms; a second registration is dropped.
    std::ignore = app.manage(rooms);

    if (parts.start_tray) {
        if (Result<void> tray = parts.start_tray(app, rooms); !tray) {
            return tray;
        }
    }
    if (parts.core_event_outlets) {
        // A thread that cannot start is warned, and set-up goes on without forwarding.
        core_events::start(daemon->subscribe(), parts.core_event_outlets(app),
                           parts.environment.start_thread);
    }
    if (parts.start_updates) {
        parts.start_updates(app);
    }
    if (!options.background && parts.open_window) {
        parts.open_window(app);
    }
    if (options.deep_link) {
        NURVO_LOG_WARN(account_log_target, "{}", ignored_link_text);
    }
    return {};
}

ipc::Response handle_ipc_request(service::Host& host, const CoreSlot& core,
                                 const ipc::Request& request) {
    // Never behind a request the service is busy with.
    if (std::optional<ipc::Response> answer = service::host_answer(&host, request)) {
        return std::move(*answer);
    }
    // One request at a time reaches the service, for its whole duration.
    const std::lock_guard lock(core->mutex);
    if (!core->service) {
        return error("starting");
    }
    return core->service->handle(request);
}

void on_run_event(const DaemonSlot& slot, const std::filesystem::path& data_dir, RunEvent& event) {
    if (auto* requested = std::get_if<ExitRequested>(&event)) {
        if (!requested->code()) {
            // The last window closed: the program stays in the tray.
            requested->prevent();
        }
        return;
    }
    if (std::holds_alternative<Exit>(event)) {
        shutdown_sequence(slot, data_dir, "shutting down");
    }
}

void shutdown_for_update(const DaemonSlot& slot, const std::filesystem::path& data_dir) {
    shutdown_sequence(slot, data_dir, "shutting down to install an update");
}

void shutdown_sequence(const DaemonSlot& slot, const std::filesystem::path& data_dir,
                       std::string_view text) {
    {
        const std::lock_guard lock(slot->mutex);
        std::optional<service::DaemonHandle> handle = std::exchange(slot->handle, std::nullopt);
        if (handle) {
            NURVO_LOG_INFO(log_target, "{}", text);
            slot->live_connections = handle->live_connections();
            handle->shutdown();
        }
    }
    crash::end_session(data_dir);
}

}  // namespace nurvo::app
