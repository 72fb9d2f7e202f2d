/*
 * Builds the native web view host and the `Windows` record that `window::open` reads, and
 * registers them with the application together with a blocking pool, a task runner and the media
 * serving. The callbacks that reach the application hold only a weak handle to it. Once it has
 * ended they do nothing: opening is skipped, game detection answers none and drops are ignored.
 * The clip lookup is shared by the media serving and the host's media scheme handler. The managed
 * `webview::AppContext` is dereferenced unchecked, so it must exist first.
 */
#include "shell/window_setup.h"

#include <thread>

#include "core/support/build_flavour.h"
#include "service/rooms.h"
#include "service/service.h"
#include "shell/clip_server/serving.h"
#include "shell/dispatch/handler.h"
#include "shell/grants/dropped_paths.h"
#include "shell/runtime/blocking_pool.h"
#include "shell/runtime/task_runner.h"
#include "shell/webview/context.h"
#include "shell/webview/native_host.h"
#include "shell/window/window.h"

namespace nurvo::app {

void install_window(App& app, const WindowSetup& setup) {
    const std::shared_ptr<webview::AppContext> context = app.state<webview::AppContext>();
    const std::weak_ptr<App> weak = app.weak_from_this();

    webview::HostOptions options;
    options.data_dir = setup.data_dir;
    options.origins = context->origins;
    options.assets = context->assets;
    // Page commands run on the blocking-work pool when they wait on the user or a transfer, else
    // on the task runner with the media answers; both shut down with the loop.
    const auto pool = std::make_shared<runtime::BlockingPool>();
    std::ignore = app.manage(pool);
    const auto tasks = std::make_shared<runtime::TaskRunner>();
    std::ignore = app.manage(tasks);
    // The commands share this pool and runner and hold the application weakly, so a command
    // arriving after shutdown cannot keep it alive.
    const auto commands = std::make_shared<const dispatch::CommandContext>(
        dispatch::CommandContext{weak, pool, tasks, setup.data_dir});
    options.invoke_handler = dispatch::invoke_shim(commands);
    // Media: the pages' addresses, and on Linux the loopback listener that plays clips; the
    // service answers once set-up has registered it ("starting" before).
    const media_serving::LibraryLookup clips =
        [weak]() -> std::shared_ptr<service::library::ClipLibrary> {
        const std::shared_ptr<App> running = weak.lock();
        // The service is looked up on every call, so clips become available once set-up registers
        // `Rooms` later, with no need to rebuild this lookup.
        return running ? service::shared_library(running->state<service::Rooms>()) : nullptr;
    };
    const std::shared_ptr<media_serving::MediaServing> media =
        media_serving::start_media_serving(clips, context->origins.pages, context->origins.media);
    std::ignore = app.manage(media);
    // These addresses exist only after serving has started, so the loopback origin replaces the
    // value copied from the context above.
    options.media_bases = {media->addresses().clip_base, media->addresses().thumb_base};
    options.origins.media_loopback = media->addresses().loopback_origin;
    options.automation = setup.automation;
    options.application_name = std::string(product_name());
    options.application_version = std::string(context->identity.version);
    options.open_main_window = [weak] {
        // The host calls this on its own; locking each time means nothing opens once the
        // application is gone.
        if (const std::shared_ptr<App> running = weak.lock()) {
            window::open(*running);
        }
    };
    const std::shared_ptr<webview::WebViewHost> host = webview::make_native_host(options);
    host->set_media_handler(
        dispatch::media_scheme_handler(commands, clips, context->origins.pages));

    auto windows = std::make_shared<window::Windows>();
    windows->host = host;
    windows->data_dir = setup.data_dir;
    windows->pages_origin = context->origins.pages;
    windows->title = std::string(product_name());
    windows->build.discord = setup.discord;
    windows->build.key = setup.build_key;
    windows->build.name = std::string(product_name());
    windows->build.version = std::string(context->identity.version);
    // `run_fallback` stays empty, so the fallback runs on its own thread and this blocking sleep
    // stalls only that thread.
    windows->sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    windows->game_detected = [weak]() -> std::optional<bool> {
        const std::shared_ptr<App> running = weak.lock();
        const std::shared_ptr<service::Rooms> service =
            running ? running->state<service::Rooms>() : nullptr;
        if (!service) {
            return std::nullopt;
        }
        // Any reported game counts as detected: true or false here, none only while no `Rooms` is
        // managed.
        return service->service->status().game.has_value();
    };
    // Dropped files are offered before the pages hear of them.
    windows->files_dropped = [weak, emitter = std::weak_ptr<webview::WebViewHost>(host)](
                                 std::vector<std::filesystem::path> paths) {
        const std::shared_ptr<App> running = weak.lock();
        if (!running) {
            return;
        }
        grants::record_dropped_paths(*running, paths,
                                     [&emitter](std::string_view event, std::string payload) {
                                         if (const auto target = emitter.lock()) {
                                             std::ignore = target->emit(event, std::move(payload));
                                         }
                                     });
    };
    // Both must be managed before any opener runs, because `open` finds the host only through the
    // managed `Windows`.
    std::ignore = app.manage(windows);
    std::ignore = app.manage(host);
}

}  // namespace nurvo::app
