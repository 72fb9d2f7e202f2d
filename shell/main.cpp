// The program's entry (Nurvo.exe; on Linux nurvo-recorder, which the small nurvo starts for what
// needs it). With a positional argument it is the command-line client (or a local command);
// otherwise a second start hands its request to the running instance and ends, and the first
// start becomes the recorder: the service, the tray and the loop on the main thread.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/crash/panic.h"
#include "core/crash/redactor.h"
#include "core/crash/report.h"
#include "core/crash/session.h"
#include "core/log/log.h"
#include "core/os/arguments.h"
#include "core/os/clock.h"
#include "core/os/executable_path.h"
#include "core/os/process_id.h"
#include "core/os/stack_trace.h"
#include "core/os/std_error.h"
#include "core/support/build_flavour.h"
#include "core/support/startup_args.h"
#include "core/support/time_conversions.h"
#include "core/support/white_space.h"
#include "ipc/pipe_name.h"
#include "media/native_platform.h"
#include "service/rooms.h"
#include "shell/app.h"
#include "shell/cli/cli.h"
#include "shell/cli/local_commands.h"
#include "shell/clip_server/serving.h"
#include "shell/crash/test_panic.h"
#include "shell/discord/build_values.h"
#include "shell/discord/daemon_source.h"
#include "shell/discord/service_readings.h"
#include "shell/discord/start.h"
#include "shell/discord/window_process.h"
#include "shell/dispatch/states.h"
#include "shell/dispatch/table.h"
#include "shell/flavour.h"
#include "shell/handoff.h"
#include "shell/handoff_pipe.h"
#include "shell/instance.h"
#include "shell/os_description.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/setup.h"
#include "shell/startup.h"
#include "shell/tray/app_tray.h"
#include "shell/tray/tray.h"
#include "shell/updates/app/background_task.h"
#include "shell/updates/https_updater.h"
#include "shell/updates/source/update_source.h"
#include "shell/webview/context.h"
#include "shell/webview/native_host.h"
#include "shell/window/window.h"
#include "shell/window_setup.h"

namespace {

using namespace nurvo;

// How long the answers still being written (the "shutdown" one) may take after the loop.
constexpr std::chrono::seconds answer_grace{1};

void write_error(std::string_view text) {
    os::write_standard_error(text);
}

// A start that cannot go on says why on standard error and in the log (not at error level: the
// logger would copy that line to standard error as well).
void refuse_start(std::string_view text, bool verbose) {
    write_error(std::string(text) + "\n");
    const std::filesystem::path data_dir = media::make_native_platform()->data_dir();
    startup::install_logger(data_dir / "logs" / "nurvo.log", verbose, write_error);
    NURVO_LOG_WARN(startup::log_target, "{}", text);
    log::flush();
}

startup::HandoffOutcome hand_off(const StartupArgs& args, const std::string& pipe) {
    startup::HandoffSeams seams = startup::pipe_handoff_seams();
    seams.try_lock = [] { return startup::acquire_instance_lock(); };
    seams.refuse = [verbose = args.verbose](std::string_view text) { refuse_start(text, verbose); };
    seams.message_box = [](std::string_view text, std::string_view caption) {
        startup::show_message_box(text, caption);
    };
    seams.allow_foreground = [] { startup::allow_any_foreground(); };
    return startup::forward_to_running_instance(startup::handoff_request(args, pipe), seams);
}

// Lets connections still being served finish writing their answers, for a short while.
void let_answers_out(const app::DaemonSlot& slot) {
    const std::shared_ptr<const std::atomic<int>> live = [&] {
        const std::lock_guard lock(slot->mutex);
        return slot->live_connections;
    }();
    if (!live) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + answer_grace;
    while (live->load() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whole Unix seconds at the machine's start; none while the clock reads before 1970.
std::optional<std::uint64_t> boot_time() {
    const std::uint64_t now = os::system_time_filetime_ticks();
    if (now < unix_epoch_filetime) {
        return std::nullopt;
    }
    return crash::boot_time_of(static_cast<std::uint64_t>(unix_seconds_from_filetime(now)),
                               os::milliseconds_since_boot());
}

// The crash test's thread, unnamed and never waited for.
void start_crash_test() {
    try {
        std::thread(crash::test_panic_thread).detach();
    } catch (const std::exception& error) {
        crash::panic(fmt::format("failed to spawn the crash test thread: {}", error.what()));
    }
}

int run_primary(StartupArgs args, const std::string& pipe,
                const std::shared_ptr<media::Platform>& platform) {
    // WebKitWebDriver starts the program with this flag (WebKitGTK only; ignored elsewhere).
    const bool automation = std::find(args.arguments.begin(), args.arguments.end(),
                                      "--automation") != args.arguments.end();
    const std::filesystem::path data_dir = platform->data_dir();
    startup::migrate_clips_folder(data_dir, platform->default_clips_dir(),
                                  startup::product_name_of(startup::other_flavour(build_flavour())),
                                  write_error);
    const std::filesystem::path log_file = data_dir / "logs" / "nurvo.log";
    const std::string label = startup::application_label(product_name());
    const std::string description = startup::os_description();
    // Before the logger: the log file still ends with the previous run's lines.
    const crash::Redactor redactor = crash::Redactor::from_env();
    const std::optional<std::filesystem::path> previous_report = crash::check_previous_session(
        crash::SessionCheck{data_dir, log_file, label, description, boot_time()}, redactor);
    crash::PanicHookContext hook;
    hook.load_address = os::program_load_address();
    hook.data_dir = data_dir;
    hook.log_file = log_file;
    hook.app = label;
    hook.os = description;
    hook.redactor = redactor;
    crash::install_panic_hook(std::move(hook));
    if (crash::crash_test_requested()) {
        start_crash_test();
    }
    startup::install_logger(log_file, args.verbose, write_error);
    startup::log_startup_lines(args, data_dir, previous_report);
    NURVO_LOG_DEBUG(startup::log_target, "{} on {}", label, description);

    app::LaunchOptions options;
    options.pipe_name = pipe;
    options.deep_link = args.deep_link;
    if (const std::optional<std::filesystem::path> exe = os::executable_path()) {
        options.autostart_command = startup::autostart_command(startup::program_to_start(*exe));
    }
    options.daemon_slot = std::make_shared<app::DaemonSlotState>();
    options.background = args.background;
    if (previous_report) {
        options.add_to_exit_report = [report = *previous_report,
                                      redactor](const std::vector<std::string>& lines) {
            std::ignore = crash::add_found_at_start(report, lines, redactor);
        };
    }

    Result<std::unique_ptr<app::Loop>> loop = app::native_loop();
    if (!loop) {
        // Not at error level: the logger would copy that line to standard error as well.
        NURVO_LOG_WARN(app::log_target, "{}", loop.error().message);
        write_error(loop.error().message + "\n");
        crash::end_session(data_dir);
        log::flush();
        return 1;
    }
    std::optional<webview::AppContext> context = webview::build_context_thread(
        [] { return webview::build_context(dispatch::command_names()); });
    if (!context) {
        write_error(fmt::format("{}\n", webview::context_failed_text));
        log::flush();
        return webview::context_failed_exit_code;
    }
    const std::shared_ptr<app::App> application = app::App::create(std::move(*loop));
    application->manage(std::make_shared<webview::AppContext>(std::move(*context)));
    // The page commands' states besides `core`, which set-up adds once the service runs.
    application->manage(std::make_shared<grants::Grants>());
    const updates::UpdateSource update_source = updates::update_source();
    const auto& signing = update_source.signing;
    std::shared_ptr<updates::SelfUpdater> updater;
    if (signing) {
        updates::HttpsUpdaterConfig updater_config;
        updater_config.public_key = signing->public_key;
        updater_config.stream.ca_file = update_source.ca_file;
        updater_config.place.data_dir = data_dir;
        updater_config.place.exit = [weak = std::weak_ptr<app::App>(application)](int exit_code) {
            if (const std::shared_ptr<app::App> running = weak.lock()) {
                running->exit(exit_code);
            }
        };
        updater = std::make_shared<updates::HttpsUpdater>(std::move(updater_config));
    }
    application->manage(std::make_shared<updates::Updates>(updates::UpdatesConfig{
        [slot = options.daemon_slot, data_dir] { app::shutdown_for_update(slot, data_dir); },
        updater, signing ? signing->origin : std::string(), signing.has_value(),
        build_flavour() == BuildFlavour::dev ? "dev" : "production"}));
    application->manage(std::make_shared<dispatch::AccountState>());
    // The dialogs and the drag of the Linux desktop operations run on the loop's thread.
    media::lend_ui_thread(
        *platform, [weak = std::weak_ptr<app::App>(application)](std::function<void()> closure) {
            const std::shared_ptr<app::App> running = weak.lock();
            return running != nullptr && running->post_and_wait(std::move(closure));
        });

    app::SetupParts parts;
    parts.make_platform = [platform] { return platform; };
    parts.service_options.production_flavour = unicode::trim(NURVO_CHANNEL) == "production";
    parts.service_options.game_db_signing = signing;
    parts.start_presence = [](std::shared_ptr<service::Rooms> rooms) {
        return discord::start_presence(
            discord::application_id(), discord::download_page(),
            std::make_shared<discord::DaemonPresenceSource>(service::shared_games(rooms),
                                                            discord::service_readings(*rooms),
                                                            discord::window_process_lookup()));
    };
    parts.open_window = [](app::App& running) { window::open(running); };
    parts.start_tray = [open = parts.open_window](app::App& running,
                                                  std::shared_ptr<service::Rooms> rooms) {
        return tray::start_in(running, std::move(rooms), open);
    };
    parts.core_event_outlets = [](app::App& running) {
        // Weak: the thread lives as long as the service, which the application holds.
        const std::weak_ptr<app::App> weak = running.weak_from_this();
        core_events::Outlets outlets;
        outlets.emit = [weak](std::string_view event, std::string payload) -> Result<void> {
            const std::shared_ptr<app::App> app = weak.lock();
            const auto host = app ? app->state<webview::WebViewHost>() : nullptr;
            if (!host) {
                return {};  // no window: nobody listens
            }
            return host->emit(event, std::move(payload));
        };
        outlets.set_tooltip = [weak](std::string_view text) {
            const std::shared_ptr<app::App> app = weak.lock();
            if (const auto tray = app ? app->state<tray::Tray>() : nullptr) {
                tray->set_tooltip(text);
            }
        };
        return outlets;
    };
    parts.start_updates = [data_dir](app::App& running) {
        const auto state = running.state<updates::Updates>();
        if (!state) {
            return;
        }
        auto task = updates::BackgroundTask::start(running.weak_from_this(), state, data_dir);
        if (!task) {
            NURVO_LOG_WARN(updates::log_target, "updates: the background task cannot start: {}",
                           task.error().message);
            return;
        }
        running.manage(std::move(*task));
    };
    app::SetupThreads threads;

    const int code = application->run(
        [&](app::App& running) {
            app::WindowSetup window_setup;
            window_setup.data_dir = data_dir;
            window_setup.build_key = std::string(unicode::trim(NURVO_CHANNEL));
            window_setup.discord = !unicode::trim(discord::application_id()).empty();
            window_setup.automation = automation;
            app::install_window(running, window_setup);
            return app::setup(options, running, parts, threads);
        },
        [&](app::App& running, app::RunEvent& event) {
            if (std::holds_alternative<app::Exit>(event)) {
                if (const auto task = running.state<updates::BackgroundTask>()) {
                    task->stop();
                }
                // Calls still waiting for a pool thread are answered that the program is ending.
                if (const auto pool = running.state<runtime::BlockingPool>()) {
                    pool->shutdown();
                }
                if (const auto tasks = running.state<runtime::TaskRunner>()) {
                    tasks->shutdown();
                }
                if (const auto media = running.state<media_serving::MediaServing>()) {
                    media->stop();
                }
            }
            app::on_run_event(options.daemon_slot, data_dir, event);
        });
    let_answers_out(options.daemon_slot);
    log::flush();
    // Detached service threads may still run: the process ends here, without running the
    // destructors of globals they might be using.
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    app::prepare_process();
    set_build_flavour(startup::flavour_of_channel(NURVO_CHANNEL));
    StartupArgs args = StartupArgs::parse(os::program_arguments(argc, argv));
    if (args.help) {
        return cli::print_help();
    }

    std::shared_ptr<media::Platform> platform;
    if (args.after_update && !args.background) {
        platform = media::make_native_platform();
        startup::apply_relaunch_marker(args, platform->data_dir());
    }
    if (args.runs_command_line()) {
        return cli::attach_console(
            args, cli::local_commands_here([] { return media::make_native_platform(); }));
    }

    const std::string pipe = ipc::pipe_name();
    switch (hand_off(args, pipe)) {
        case startup::HandoffOutcome::primary:
            break;
        case startup::HandoffOutcome::refused:
            return 1;
        case startup::HandoffOutcome::handed_over:
        case startup::HandoffOutcome::other_flavour:
        case startup::HandoffOutcome::gave_up:
            return 0;
    }
    // This process is the recorder now: a Ctrl+C or SIGTERM before its loop runs ends it as
    // one during the loop does.
    app::hold_exit_signals();
    if (!platform) {
        platform = media::make_native_platform();
    }
    return run_primary(std::move(args), pipe, platform);
}
