#include "shell/window_setup.h"

#include <thread>

#include "core/support/build_flavour.h"
#include "service/daemon.h"
#include "service/service.h"
#include "shell/dispatch/handler.h"
#include "shell/runtime/blocking_pool.h"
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
    // Page commands run on the one blocking-work pool, which shuts down with the loop.
    const auto pool = std::make_shared<runtime::BlockingPool>();
    std::ignore = app.manage(pool);
    options.invoke_handler = invoke_shim(
        std::make_shared<const CommandContext>(CommandContext{weak, pool, setup.data_dir}));
    options.automation = setup.automation;
    options.application_name = std::string(product_name());
    options.application_version = std::string(context->identity.version);
    options.open_main_window = [weak] {
        if (const std::shared_ptr<App> running = weak.lock()) {
            window::open(*running);
        }
    };
    const std::shared_ptr<webview::WebViewHost> host = webview::make_native_host(options);

    auto windows = std::make_shared<window::Windows>();
    windows->host = host;
    windows->data_dir = setup.data_dir;
    windows->pages_origin = context->origins.pages;
    windows->title = std::string(product_name());
    windows->build.discord = setup.discord;
    windows->build.key = setup.build_key;
    windows->build.name = std::string(product_name());
    windows->build.version = std::string(context->identity.version);
    windows->sleep = [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); };
    windows->game_detected = [weak]() -> std::optional<bool> {
        const std::shared_ptr<App> running = weak.lock();
        const std::shared_ptr<service::Daemon> daemon =
            running ? running->state<service::Daemon>() : nullptr;
        if (!daemon) {
            return std::nullopt;
        }
        return service::status(*daemon).game.has_value();
    };
    std::ignore = app.manage(windows);
    std::ignore = app.manage(host);
}

}  // namespace nurvo::app
