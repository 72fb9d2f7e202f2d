#pragma once
// The primary instance's set-up inside the running loop, the shell's answers to pipe requests,
// its handling of the run events, and the shutdown sequence shared by the exit and the update.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/support/result.h"
#include "ipc/wire/request.h"
#include "ipc/wire/response.h"
#include "media/platform.h"
#include "service/daemon.h"
#include "service/rooms.h"
#include "shell/app.h"
#include "shell/core_events/forward.h"

namespace nurvo::app {

inline constexpr std::string_view account_log_target = "Nurvo::account::disabled";
inline constexpr std::string_view ignored_link_text =
    "account: ignored a sign-in link (no account in this build)";

// The running service's handle: filled by set-up, taken out by the first shutdown.
struct DaemonSlotState {
    std::mutex mutex;
    std::optional<service::DaemonHandle> handle;
    // Set by the shutdown that stopped the service: its pipe server's connections still being
    // served, so the process can let their answers (the "shutdown" one) reach their clients.
    std::shared_ptr<const std::atomic<int>> live_connections;
};
using DaemonSlot = std::shared_ptr<DaemonSlotState>;

// The service for pipe requests: empty until the service has started, then never emptied.
struct CoreSlotState {
    std::mutex mutex;
    std::shared_ptr<service::Service> service;
};
using CoreSlot = std::shared_ptr<CoreSlotState>;

// What main hands to set-up.
struct LaunchOptions {
    std::string pipe_name;
    std::optional<std::string> autostart_command;  // "\"{exe}\" --background"
    std::optional<std::string> deep_link;
    DaemonSlot daemon_slot;
    bool background = false;  // the window is not opened
    // Adds lines to the abnormal-exit report this start wrote; none when it wrote none.
    std::function<void(const std::vector<std::string>&)> add_to_exit_report;
};

// The parts of set-up that differ between the program and its tests.
struct SetupParts {
    std::function<std::shared_ptr<const media::Platform>()> make_platform;
    service::ServiceOptions service_options;
    service::Environment environment;
    // Starts Discord presence over the service's rooms; none when it does not run.
    std::function<std::optional<std::thread>(std::shared_ptr<service::Rooms>)> start_presence;
    // Builds and starts the tray; a failure ends set-up with its text.
    std::function<Result<void>(App&, std::shared_ptr<service::Rooms>)> start_tray;
    // Opens the window (or brings it to the front); runs on the loop thread.
    std::function<void(App&)> open_window;
    // Where the core-events thread sends the service's events (the pages, the tray); none:
    // they are not forwarded.
    std::function<core_events::Outlets(App&)> core_event_outlets;
    // Starts the updates' background task once the service runs; none: no task.
    std::function<void(App&)> start_updates;
};

// The threads set-up started that live on until the process ends.
struct SetupThreads {
    std::optional<std::thread> presence;
};

// Starts the service with its pipe server, presence, the tray, the core-events thread and
// (unless in the background) the window. Fails when the service or the tray cannot start; the
// service's failure is logged.
Result<void> setup(const LaunchOptions& options, App& app, const SetupParts& parts,
                   SetupThreads& threads);

// The process's own decisions as the service's host: "show_window" opens the window on the
// loop (`open_window`), "open_url" is refused as "disabled" and logged, "shutdown" exits the loop
// with 0 (whose exit runs the shutdown sequence).
std::shared_ptr<service::Host> app_host(std::weak_ptr<App> app,
                                        std::function<void(App&)> open_window);

// One pipe request: the host's own ("show_window", "open_url", "shutdown") are answered by it at
// once, even while the service starts; every other request goes to the service under the
// CoreSlot's lock, or is answered "starting".
ipc::Response handle_ipc_request(service::Host& host, const CoreSlot& core,
                                 const ipc::Request& request);

// An exit request without a code is prevented (the program stays in the tray); Exit runs the
// shutdown sequence ("shutting down").
void on_run_event(const DaemonSlot& slot, const std::filesystem::path& data_dir, RunEvent& event);

// The shutdown before an update is installed ("shutting down to install an update").
void shutdown_for_update(const DaemonSlot& slot, const std::filesystem::path& data_dir);

// Takes the handle out of the slot and, when there was one, logs `text` and shuts the service
// down under the slot's lock; then removes the running-session marker.
void shutdown_sequence(const DaemonSlot& slot, const std::filesystem::path& data_dir,
                       std::string_view text);

}  // namespace nurvo::app
