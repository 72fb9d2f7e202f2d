// The WebKitGTK host with the media answers over a clips folder, for WebKitWebDriver: clips on
// the loopback listener, clips and thumbnails on the "nurvo" scheme, and the thumbnail store's
// checks and save behind the page command "save_thumb" (the folder is never refused here).
//
// usage: media_view_host --data=DIR --clips=DIR [--automation]
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/json/writer.h"
#include "core/library/clip_id.h"
#include "core/library/thumbs.h"
#include "core/log/file_logger.h"
#include "core/log/log.h"
#include "core/support/build_flavour.h"
#include "shell/app.h"
#include "shell/clip_server/library_media.h"
#include "shell/clip_server/loopback.h"
#include "shell/clip_server/serve.h"
#include "shell/webview/native_host.h"
#include "shell/window/window.h"

namespace nurvo::webview {
// Only declared here, the page assets are supplied at link time; main hands them to the host as a
// pointer plus a count.
extern const Asset media_test_assets[];
extern const std::size_t media_test_assets_size;
}  // namespace nurvo::webview

namespace {

using namespace nurvo;

// Both resolvers capture the folder path by value, so the returned lookup stays usable after the
// argument is gone. The same lookup serves both the loopback listener and the scheme handler, and
// this function sets no other member of it.
media_serving::MediaLookup folder_lookup(const std::filesystem::path& clips) {
    media_serving::MediaLookup lookup;
    lookup.clip_path = [clips](std::string_view id) { return library::clip_path(clips, id); };
    lookup.thumb_path = [clips](std::string_view key) { return library::thumb_path(clips, key); };
    return lookup;
}

// Parses and checks the upload on the calling thread and rejects at once on failure. Only a valid
// upload reaches the store write, which runs on its own thread and answers through the moved
// reply.
void save_thumb(const std::filesystem::path& clips, webview::CommandCall& call) {
    const auto type = media_serving::first_header(call.headers, "content-type");
    // A missing Content-Type counts as JSON: no header gives true, and only an explicit other
    // type, such as application/octet-stream, marks the body as raw.
    const bool json_body = !type || type->starts_with("application/json");
    auto upload = media_serving::read_thumb_upload(
        media_serving::first_header(call.headers, "x-clip-id"), json_body, call.body);
    if (!upload) {
        call.reply.reject_text(upload.error().message);
        return;
    }
    // The thread owns copies of clips and the upload and takes over the reply, so call.reply must
    // not be used after this line. Detaching lets the handler return before the write finishes.
    std::thread([clips, upload = std::move(*upload), reply = std::move(call.reply)]() mutable {
        const auto key = library::save_thumbnail(clips, upload.id, upload.jpeg);
        if (!key) {
            reply.reject_text(key.error().message);
            return;
        }
        std::string json;
        // The key goes back as a JSON string, so the page receives it in quotes.
        json::write_string(json, *key);
        reply.resolve(std::move(json));
    }).detach();
}

}  // namespace

// The order of steps matters: arguments, then the log file, then the loopback listener, then the
// native loop. The host set up inside run needs the listener's addresses, and every earlier
// failure returns before any window exists.
int main(int argc, char** argv) {
    app::prepare_process();
    set_build_flavour(BuildFlavour::production);
    std::filesystem::path data;
    std::filesystem::path clips;
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--data=")) {
            // 7 and 8 are the lengths of the two prefixes, so --data=/tmp/d gives /tmp/d. A
            // repeated flag keeps its last value, and unknown arguments are ignored.
            data = std::string(argument.substr(7));
        } else if (argument.starts_with("--clips=")) {
            clips = std::string(argument.substr(8));
        } else if (argument == "--automation") {
            automation = true;
        }
    }
    // An empty value such as --data= counts as missing. Usage errors exit with 2 and the startup
    // failures below exit with 1.
    if (data.empty() || clips.empty()) {
        std::fputs("usage: media_view_host --data=DIR --clips=DIR [--automation]\n", stderr);
        return 2;
    }
    if (!log::FileLogger::install(data / "logs" / "nurvo.log", log::LevelFilter::debug)) {
        return 1;
    }
    const webview::Origins origins = webview::linux_origins();
    const media_serving::MediaLookup lookup = folder_lookup(clips);
    media_serving::ListenerOptions listener_options;
    listener_options.origin = origins.pages;
    // Listener requests bring a byte buffer, which is moved on to serve_media; the scheme handler
    // below uses the form without one.
    listener_options.serve = [lookup, origin = origins.pages](
                                 const media_serving::MediaRequest& request,
                                 std::vector<std::uint8_t> storage) {
        return media_serving::serve_media(lookup, request, origin, std::move(storage));
    };
    auto listener = media_serving::LoopbackListener::start(std::move(listener_options));
    if (!listener) {
        std::fprintf(stderr, "media listener: %s\n", listener.error().message.c_str());
        return 1;
    }

    auto loop = app::native_loop();
    if (!loop) {
        std::fprintf(stderr, "%s\n", loop.error().message.c_str());
        return 1;
    }
    const std::shared_ptr<app::App> application = app::App::create(std::move(*loop));
    return application->run(
        [&](app::App& running) -> Result<void> {
            webview::HostOptions options;
            options.data_dir = data;
            options.origins = origins;
            options.assets = {webview::media_test_assets, webview::media_test_assets_size};
            // Only save_thumb is claimed; this handler returns false for every other command name.
            options.invoke_handler = [clips](webview::CommandCall& call) {
                if (call.name != "save_thumb") {
                    return false;
                }
                save_thumb(clips, call);
                return true;
            };
            options.automation = automation;
            options.application_name = "Nurvo";
            options.application_version = "1.1.0";
            options.open_main_window = [&running] { window::open(running); };
            const std::shared_ptr<webview::WebViewHost> host =
                webview::make_native_host(std::move(options));
            // Clips are addressed through the loopback listener's base, and thumbnails through the
            // media scheme's /thumb/ path.
            host->set_media_addresses({(*listener)->clip_base(), origins.media + "/thumb/"},
                                      (*listener)->origin());
            // Each scheme request becomes a MediaRequest of method, undecoded path and Range
            // header. It is answered on a detached thread that owns the lookup, the request and
            // the responder, so the handler itself never waits on the disk.
            host->set_media_handler(
                [lookup, origin = origins.pages](webview::Request request,
                                                 webview::SchemeResponder respond) {
                    media_serving::MediaRequest media{
                        request.method, media_serving::uri_path(request.uri),
                        media_serving::first_header(request.headers, "range")};
                    std::thread([lookup, origin, media = std::move(media),
                                 respond = std::move(respond)] {
                        media_serving::MediaResponse answer =
                            media_serving::serve_media(lookup, media, origin);
                        const std::string* type =
                            media_serving::response_header(answer, "content-type");
                        const std::string* cache =
                            media_serving::response_header(answer, "cache-control");
                        // A header missing from the answer is logged as -.
                        NURVO_LOG_DEBUG(media_serving::media_log_target, "scheme: {} -> {} {} {}",
                                        media.path, answer.status, type != nullptr ? *type : "-",
                                        cache != nullptr ? *cache : "-");
                        respond(webview::Response{answer.status, std::move(answer.headers),
                                                  std::move(answer.body)});
                    }).detach();
                });
            // The window state and the host are both handed to the running app, so they live as
            // long as it does.
            auto windows = std::make_shared<window::Windows>();
            windows->host = host;
            windows->data_dir = data;
            windows->pages_origin = origins.pages;
            windows->page = "media.html";
            windows->title = "Nurvo";
            windows->build.key = "production";
            windows->build.name = "Nurvo";
            windows->build.version = "1.1.0";
            windows->sleep = [](std::chrono::milliseconds delay) {
                std::this_thread::sleep_for(delay);
            };
            running.manage(windows);
            running.manage(host);
            // With --automation no window opens at start; options.open_main_window is then the way
            // one opens.
            if (!automation) {
                window::open(running);
            }
            return {};
        },
        [](app::App&, app::RunEvent& event) {
            // An exit request whose code() is empty is prevented and the app keeps running; a
            // request that carries a code goes through.
            if (auto* request = std::get_if<app::ExitRequested>(&event);
                request != nullptr && !request->code()) {
                request->prevent();
            }
        });
}
