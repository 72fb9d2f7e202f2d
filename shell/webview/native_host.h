#pragma once
// The system's web-view host: builds the window "main" with its web view (window::WindowHost),
// serves the embedded pages, carries page calls to the access check and the command handler,
// and sends events to the pages that listen. WebKitGTK on Linux, WebView2 on Windows.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.h"
#include "media/window_handle.h"
#include "shell/webview/assets.h"
#include "shell/webview/host_script.h"
#include "shell/webview/invoke.h"
#include "shell/webview/origins.h"
#include "shell/window/host.h"

namespace nurvo::webview {

// A custom scheme's answer, given once from any thread; the host completes it on its loop.
using SchemeResponder = std::function<void(Response)>;
using SchemeHandler = std::function<void(Request request, SchemeResponder respond)>;

struct HostOptions {
    std::filesystem::path data_dir;  // the web view's own data goes to "{data_dir}/webview"
    Origins origins;
    std::span<const Asset> assets;
    InvokeHandler invoke_handler;
    MediaBases media_bases;  // what the pages' host object offers
    // Linux only: WebKitWebDriver may drive the window ("--automation").
    bool automation = false;
    std::string application_name;  // reported to the automation session
    std::string application_version;
    // Opens the window "main" on the loop (the automation session asks for a view).
    std::function<void()> open_main_window;
};

class WebViewHost : public window::WindowHost {
  public:
    // From any thread: hands `payload_json` to every page listening to `event`. No window, or
    // no listener, is success.
    virtual Result<void> emit(std::string_view event, std::string payload_json) = 0;
    // On the loop, before the first window: the media scheme's handler.
    virtual void set_media_handler(SchemeHandler handler) = 0;
    // On the loop, before the first window: the media addresses the pages get, and (Linux) the
    // loopback listener's origin that their policy admits for media and images.
    virtual void set_media_addresses(MediaBases bases,
                                     std::optional<std::string> loopback_origin) = 0;
    // From any thread: the native window of the window `label`, the owner of the dialogs and
    // drags its pages start; none when it is gone.
    virtual std::optional<media::WindowHandle> native_window(std::string_view /*label*/) const {
        return std::nullopt;
    }
};

// This system's host. On the loop's thread, once the loop's toolkit runs.
std::shared_ptr<WebViewHost> make_native_host(HostOptions options);

}  // namespace nurvo::webview
