// The tests' web-view host: the real WebKitGTK host and window logic serving the tests' pages,
// with a command handler of test commands. WebKitWebDriver starts it ("--automation");
// SIGUSR1 opens the window as the pipe's show_window would.
//
// usage: webview_test_host --data=DIR [--automation] [--page=PAGE] [--slow-fallback]
//                          [--window-origin=ORIGIN]
//
// --slow-fallback stretches the window's 3 s fallback to 30 s, so that a test of what the page
// does before the fallback does not depend on how fast the machine loads the page.
// --window-origin opens the window's page under another origin than the pages' (the host still
// serves it), as a page the window should never show.
#include <glib-unix.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/json/writer.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/support/build_flavour.h"
#include "shell/app.h"
#include "shell/webview/native_host.h"
#include "shell/webview/sha256.h"
#include "shell/window/window.h"

namespace nurvo::webview {
// The pages' assets, handed to HostOptions as a pointer and a count.
extern const Asset test_assets[];
extern const std::size_t test_assets_size;
}  // namespace nurvo::webview

namespace {

using namespace nurvo;

// Two lowercase hex digits per byte, high nibble first: the byte 0xA7 gives "a7", so a 32-byte
// digest gives 64 characters.
std::string hex(const webview::Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4U];
        out += digits[byte & 15U];
    }
    return out;
}

// Compact JSON text of a value; used to echo arguments and to forward an emit payload.
std::string json_text(const json::Value& value) {
    std::string out;
    json::write(out, value, json::Layout::compact);
    return out;
}

// A quoted and escaped JSON string literal, so that the bytes reply can splice arbitrary text into
// its hand-built JSON.
std::string json_string(std::string_view text) {
    std::string out;
    json::write_string(out, text);
    return out;
}

// Holds the app and host only weakly: the host owns the invoke handler that owns this object, so a
// strong pointer back would form a cycle.
struct TestCommands {
    std::weak_ptr<app::App> app;
    std::weak_ptr<webview::WebViewHost> host;
    std::mutex mutex;
    // Guarded by mutex; set by "first", emptied by "second".
    std::optional<webview::Reply> held;  // the first of two calls answered in reverse order

    // Returns false only for an unknown command name; true once the reply has been answered,
    // stored or deliberately dropped. Unreadable arguments are rejected before the name is looked
    // at.
    bool handle(webview::CommandCall& call) {
        Result<json::Value> args = webview::read_arguments(call);
        if (!args) {
            call.reply.reject_text(args.error().message);
            return true;
        }
        if (call.name == "echo") {
            call.reply.resolve(json_text(*args));
        } else if (call.name == "bytes") {
            // Replies with the body's length, its SHA-256 in hex and the x-test header, or "" when
            // it is absent; an empty body gives length 0 and the hash of no bytes.
            const std::string* header = webview::find_header(call.headers, "x-test");
            call.reply.resolve("{\"length\":" + std::to_string(call.body.size()) +
                               ",\"sha256\":" + json_string(hex(webview::sha256(call.body))) +
                               ",\"header\":" + json_string(header != nullptr ? *header : "") +
                               "}");
        } else if (call.name == "first") {
            const std::lock_guard lock(mutex);
            // The reply is kept unanswered, so the page's call stays pending until "second"
            // arrives.
            held.emplace(std::move(call.reply));
        } else if (call.name == "second") {
            std::optional<webview::Reply> first;
            {
                const std::lock_guard lock(mutex);
                // swap takes the held reply and leaves held empty, so a later "second" finds
                // nothing; the lock covers only this exchange.
                first.swap(held);
            }
            // Answers second before first, on another thread, so the page receives the replies in
            // reverse order of its calls; with nothing held only second is answered.
            std::thread([second = std::move(call.reply), first = std::move(first)]() mutable {
                second.resolve("\"second\"");
                if (first) {
                    first->resolve("\"first\"");
                }
            }).detach();
        } else if (call.name == "emit") {
            const json::Value* event = args->find("event");
            const json::Value* payload = args->find("payload");
            if (event == nullptr || !event->is_string() || payload == nullptr) {
                call.reply.reject_text("emit needs `event` and `payload`");
                return true;
            }
            // The event is emitted from another thread through a weak host; if the host is gone
            // nothing is emitted, but the reply is still resolved with null, and emit's result is
            // ignored.
            std::thread([host = host, event = event->as_string(), payload = json_text(*payload),
                         reply = std::move(call.reply)]() mutable {
                if (const auto target = host.lock()) {
                    std::ignore = target->emit(event, payload);
                }
                reply.resolve("null");
            }).detach();
        } else if (call.name == "ready") {
            // What the page's ui_ready does last: bring a hidden window to the front.
            if (const auto target = host.lock()) {
                const auto window = target->find("main");
                // A missing window, or a visibility query that fails, counts as not visible.
                const auto visible = window ? window->is_visible() : Result<bool>(false);
                NURVO_LOG_INFO("test", "ready: window {}, visible {}", window != nullptr,
                               visible && *visible);
                // Brings the window forward only when it exists and is not known to be visible.
                if (window && (!visible || !*visible)) {
                    window::bring_to_front(*window);
                }
            }
            call.reply.resolve("null");
        } else if (call.name == "raise") {
            if (const auto target = host.lock()) {
                if (const auto window = target->find("main")) {
                    // Unlike "ready", this brings the window forward whether or not it is already
                    // visible.
                    window::bring_to_front(*window);
                }
            }
            call.reply.resolve("null");
        } else if (call.name == "drop") {
            // Returns without answering: the reply goes out of scope unanswered.
        } else {
            // Unknown names are left to the host.
            return false;
        }
        return true;
    }
};

gboolean open_on_signal(gpointer data) {
    auto* application = static_cast<app::App*>(data);
    window::open(*application);
    // G_SOURCE_CONTINUE keeps the signal source installed, so every SIGUSR1 opens the window
    // again.
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    app::prepare_process();
    set_build_flavour(BuildFlavour::production);
    std::filesystem::path data;
    bool automation = false;
    std::string page = "page.html";
    bool slow_fallback = false;
    // By default the window opens under the pages' own origin; --window-origin replaces only this
    // value.
    std::string window_origin = webview::linux_origins().pages;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data=")) {
            // substr(7) drops the seven characters of "--data="; "--window-origin=" is sixteen,
            // hence substr(16). Unrecognised arguments are ignored.
            data = std::string(argument.substr(7));
        } else if (argument.starts_with("--page=")) {
            page = std::string(argument.substr(7));
        } else if (argument == "--automation") {
            automation = true;
        } else if (argument == "--slow-fallback") {
            slow_fallback = true;
        } else if (argument.starts_with("--window-origin=")) {
            window_origin = std::string(argument.substr(16));
        }
    }
    if (data.empty()) {
        std::fputs(
            "usage: webview_test_host --data=DIR [--automation] [--page=PAGE] "
            "[--slow-fallback] [--window-origin=ORIGIN]\n",
            stderr);
        // Exit code 2 for a missing data directory, 1 for a failed logger or native loop.
        return 2;
    }
    if (!log::FileLogger::install(data / "logs" / "nurvo.log", log::LevelFilter::debug)) {
        return 1;
    }
    // The process id goes to DIR/pid, the id a SIGUSR1 sent to open the window must be addressed
    // to.
    std::ofstream(data / "pid") << ::getpid() << '\n';

    auto loop = app::native_loop();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.error().message.c_str());
        return 1;
    }
    const std::shared_ptr<app::App> application = app::App::create(std::move(*loop));
    // Created before the host so the invoke handler can capture it; its app and host are filled in
    // only after the host exists, and until then commands that lock the host do nothing.
    auto commands = std::make_shared<TestCommands>();
    return application->run(
        [&](app::App& running) -> Result<void> {
            webview::HostOptions options;
            options.data_dir = data;
            options.origins = webview::linux_origins();
            options.assets = {webview::test_assets, webview::test_assets_size};
            options.invoke_handler = [commands](webview::CommandCall& call) {
                return commands->handle(call);
            };
            options.automation = automation;
            options.application_name = "Nurvo";
            options.application_version = "1.1.0";
            options.open_main_window = [&running] { window::open(running); };
            const std::shared_ptr<webview::WebViewHost> host =
                webview::make_native_host(std::move(options));
            commands->app = running.weak_from_this();
            commands->host = host;

            auto windows = std::make_shared<window::Windows>();
            windows->host = host;
            windows->data_dir = data;
            windows->pages_origin = window_origin;
            windows->page = page;
            windows->title = "Nurvo";
            windows->build.key = "production";
            windows->build.name = "Nurvo";
            windows->build.version = "1.1.0";
            // With --slow-fallback every delay the window logic sleeps is multiplied by ten: 3 s
            // becomes 30 s.
            windows->sleep = [slow_fallback](std::chrono::milliseconds delay) {
                std::this_thread::sleep_for(slow_fallback ? delay * 10 : delay);
            };
            // The app keeps both the windows state and the host for the rest of the run.
            running.manage(windows);
            running.manage(host);
            g_unix_signal_add(SIGUSR1, open_on_signal, &running);
            // Under automation the window is not opened here; it waits for SIGUSR1.
            if (!automation) {
                window::open(running);
            }
            return {};
        },
        [](app::App&, app::RunEvent& event) {
            // An exit request whose code tests false is prevented, so the process keeps running;
            // one with a code goes ahead.
            if (auto* request = std::get_if<app::ExitRequested>(&event);
                request != nullptr && !request->code()) {
                request->prevent();
            }
        });
}
