// The WebKitGTK host: one web context of our own (its data in the data folder), the schemes
// "app" (the pages), "ipc" (page calls with bytes) and "nurvo" (media), GTK windows with their
// views, and the pages' JSON calls as script messages (cheaper for the page's process than a
// fetch).
#include "shell/webview/native_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>

#include "core/log/log.h"
#include "shell/webview/gtk/engine_output.h"
#include "shell/webview/gtk/file_drops.h"
#include "shell/webview/gtk/opening.h"
#include "shell/webview/gtk/page_messages.h"
#include "shell/webview/gtk/scheme_io.h"
#include "shell/webview/gtk/web_window.h"
#include "shell/webview/host_script.h"
#include "shell/webview/policy.h"
#include "shell/webview/window_registry.h"
#include "shell/window/window.h"

namespace nurvo::webview {

// The window icon's PNG bytes and their count; window_icon decodes them again for every window
// that build makes.
extern const unsigned char window_icon_png[];
extern const std::size_t window_icon_png_size;

namespace {

using gtk::WebWindow;

// Runs `work` on the loop's thread (at once when called there).
void on_loop(std::function<void()> work) {
    // GLib carries the work only as a plain pointer, so it is boxed on the heap; the destroy
    // notify deletes the box once the call has run, or if the source is dropped without running.
    auto* box = new std::function<void()>(std::move(work));
    // A null context is the default main context: when the calling thread owns it, the work runs
    // before this returns, and otherwise it is queued at default priority for the loop's thread.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            // Removing the source after the first call makes each piece of work run exactly once.
            return G_SOURCE_REMOVE;
        },
        box, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Decodes the embedded PNG into a pixbuf the caller owns one reference to, or returns nullptr when
// the loader cannot be made, the bytes do not decode, or no pixbuf comes out.
GdkPixbuf* window_icon() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, window_icon_png, window_icon_png_size, nullptr) != FALSE &&
        gdk_pixbuf_loader_close(loader, nullptr) != FALSE) {
        // The loader owns the pixbuf it hands back, so the reference taken below keeps the icon
        // alive after the loader is released.
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon != nullptr) {
            g_object_ref(icon);
        }
    }
    g_object_unref(loader);
    return icon;
}

// One WebKit context serves every window this host builds; windows are kept by label in the
// registry, and callbacks that may outlive the host hold it only through weak_from_this.
class GtkHost final : public WindowRegistry<WebWindow>,
                      public std::enable_shared_from_this<GtkHost> {
  public:
    // assets_ starts with no script hashes; build replaces it with a server whose policy names the
    // new window's scripts.
    explicit GtkHost(HostOptions options)
        : options_(std::move(options)), assets_(options_.assets, options_.origins, {}) {
        // Site data goes under "webview" in the data folder, the cache in its "cache" subfolder.
        const std::string base = (options_.data_dir / "webview").string();
        const std::string cache = (options_.data_dir / "webview" / "cache").string();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        // The new context keeps the data manager, so the reference from its creation is dropped at
        // once.
        context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        // Each of the three schemes is marked secure and allowed to take part in CORS, so requests
        // to ipc and nurvo from app pages can get through when the responses carry CORS headers.
        for (const char* scheme : {"app", "ipc", "nurvo"}) {
            webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
        }
        // The handlers get this host as a bare pointer with no destroy notify; the destructor
        // releases the context that calls them.
        webkit_web_context_register_uri_scheme(context_, "app", on_app_request, this, nullptr);
        webkit_web_context_register_uri_scheme(context_, "ipc", on_ipc_request, this, nullptr);
        webkit_web_context_register_uri_scheme(context_, "nurvo", on_media_request, this, nullptr);
        // Automation is allowed only when the options ask for it; on_automation then names each
        // session and supplies its view.
        if (options_.automation) {
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation), this);
        }
        // When the pipe cannot be made, the host still works with engine_output_ empty, and
        // hand_over then hands nothing over.
        if (Result<std::shared_ptr<gtk::EngineOutput>> output = gtk::EngineOutput::start()) {
            engine_output_ = std::move(*output);
        } else {
            NURVO_LOG_WARN(window::log_target,
                           "webview: the engine's processes print to standard error ({})",
                           output.error().message);
        }
    }
    GtkHost(const GtkHost&) = delete;
    GtkHost& operator=(const GtkHost&) = delete;

    // Windows are taken out of the registry first and the handlers this host put on their content
    // managers are disconnected, so a script message arriving later finds no handler pointing at
    // this host; the context's handlers and reference go last.
    ~GtkHost() override {
        for (const auto& [label, window] : take_windows()) {
            g_signal_handlers_disconnect_by_data(
                webkit_web_view_get_user_content_manager(window->view()), this);
        }
        g_signal_handlers_disconnect_by_data(context_, this);
        g_object_unref(context_);
    }

    Result<std::shared_ptr<window::Window>> build(const window::WindowSpec& spec) override {
        // Each window's host script holds a key of its own: a message without it came from
        // no script of ours (a frame's document, say).
        const std::string message_key = fresh_nonce();
        const std::string host_object =
            host_script(options_.origins.invoke, options_.media_bases, message_key);
        // The policy names the host's scripts by hash (engines that run them outside the
        // page's policy ignore it).
        assets_ = AssetServer(options_.assets, options_.origins,
                              {script_hash(spec.init_script), script_hash(host_object)});
        // The engine starts the page's processes while the view is made and loads its page.
        const gtk::EngineOutput::Handover handover = gtk::hand_over(engine_output_);
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // The detailed signal name ties this handler to messages for gtk::page_message_handler
        // only; registering it with reply lets on_page_message answer later, from the loop.
        g_signal_connect(
            content,
            (std::string("script-message-with-reply-received::") + gtk::page_message_handler)
                .c_str(),
            G_CALLBACK(on_page_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content, gtk::page_message_handler, nullptr);
        // Both scripts go into the top frame only, at document start, added in this order: the
        // spec's script first, then the host object.
        for (const std::string* source : {&spec.init_script, &host_object}) {
            WebKitUserScript* script = webkit_user_script_new(
                source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        // The view holds its own reference to the content manager, so ours is released just after.
        auto* view = WEBKIT_WEB_VIEW(g_object_new(
            WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
            "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
        g_object_unref(content);
        // Scripts may ask for windows, so that every such request meets the new-window filter
        // (the engine's own blocker would refuse most of them silently).
        webkit_settings_set_javascript_can_open_windows_automatically(
            webkit_web_view_get_settings(view), TRUE);

        GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* gtk_window = GTK_WINDOW(toplevel);
        gtk_window_set_title(gtk_window, spec.title.c_str());
        // size_new_window picks the default size, and a position when the window would not fit,
        // from the primary work area; the hints below keep the minimum inner size when the user
        // resizes.
        gtk::size_new_window(gtk_window, spec.inner_size, spec.minimum_inner_size);
        GdkGeometry hints{};
        hints.min_width = spec.minimum_inner_size.width;
        hints.min_height = spec.minimum_inner_size.height;
        gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        gtk_window_set_decorated(gtk_window, spec.decorated ? TRUE : FALSE);
        if (GdkPixbuf* icon = window_icon()) {
            gtk_window_set_icon(gtk_window, icon);
            g_object_unref(icon);
        }
        gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        // The native window exists from the start, unmapped until the window is shown.
        gtk_widget_realize(toplevel);

        // The label is copied because the close callback below keeps it after spec is gone.
        const std::string label = spec.label;
        // The callback holds the host weakly: a window closing after the host is gone forgets
        // nothing.
        auto window = std::make_shared<WebWindow>(
            label, gtk_window, view, message_key, spec.on_event,
            [weak = weak_from_this(), label] {
                if (const auto host = weak.lock()) {
                    host->forget(label);
                }
            },
            engine_output_);
        window->connect();
        // Drops are watched only when the spec asks for them.
        if (spec.on_files_dropped) {
            gtk::watch_file_drops(view, spec.on_files_dropped);
        }
        std::ignore = window::set_background(*window, spec.background);  // the colour is a nicety
        // Filters are keyed by the view pointer and read by on_decide_policy and on_create; forget
        // erases the entry.
        filters_[view] = Filters{spec.on_navigation, spec.on_new_window};
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        g_signal_connect(view, "create", G_CALLBACK(on_create), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
        // The window is registered together with its X window id, read now while on the loop.
        add(label, window, native_window_of(toplevel));
        // The page loads only after every signal is connected, so even the first navigation passes
        // decide-policy with its filters in place.
        webkit_web_view_load_uri(view, spec.url.c_str());
        return std::shared_ptr<window::Window>(window);
    }

    void set_media_handler(SchemeHandler handler) override { media_ = std::move(handler); }

    void set_media_addresses(MediaBases bases,
                             std::optional<std::string> loopback_origin) override {
        options_.media_bases = std::move(bases);
        options_.origins.media_loopback = std::move(loopback_origin);
    }

  private:
    struct Filters {
        std::function<bool(std::string_view)> navigation;
        std::function<bool(std::string_view)> new_window;
    };

    void post_to_loop(std::function<void()> work) override { on_loop(std::move(work)); }
    std::weak_ptr<WindowRegistry> weak_registry() override { return weak_from_this(); }

    // The X window id, read once on the loop (the window is realized): page calls on other
    // threads ask for it.
    static std::optional<media::WindowHandle> native_window_of(GtkWidget* toplevel) {
        // Yields nothing on a display that is not X11 or when the toplevel has no native window.
        GdkWindow* native = gtk_widget_get_window(toplevel);
        if (native == nullptr || !GDK_IS_X11_WINDOW(native)) {
            return std::nullopt;
        }
        return media::WindowHandle{static_cast<std::uint64_t>(gdk_x11_window_get_xid(native))};
    }

    // remove hands back the window, and `gone` keeps it alive while its view is used to erase the
    // filters.
    void forget(const std::string& label) {
        // The window may be destroyed as `gone` goes: the caller returns at once.
        if (const std::shared_ptr<WebWindow> gone = remove(label)) {
            filters_.erase(gone->view());
        }
    }

    // A linear search through the registered windows; nullptr for a view of none of them.
    WebWindow* window_of(WebKitWebView* view) const {
        return web_window_where([view](const WebWindow& window) { return window.view() == view; });
    }

    WebWindow* window_of(WebKitUserContentManager* content) const {
        return web_window_where([content](const WebWindow& window) {
            return webkit_web_view_get_user_content_manager(window.view()) == content;
        });
    }

    // Only the request's path reaches the asset server.
    static void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
        const auto* host = static_cast<GtkHost*>(self);
        gtk::finish(request, host->assets_.respond(webkit_uri_scheme_request_get_path(request)));
    }

    static void on_media_request(WebKitURISchemeRequest* request, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // Without a media handler every nurvo request ends as a 404.
        if (!host->media_) {
            gtk::finish(request, text_response(404, "not found"));
            return;
        }
        // The request is kept alive until the handler's response has been finished on the loop,
        // whichever thread the handler answers from.
        g_object_ref(request);
        host->media_(gtk::read_request(request, 0), [request](Response response) {
            on_loop([request, response = std::move(response)] {
                gtk::finish(request, response);
                g_object_unref(request);
            });
        });
    }

    static void on_ipc_request(WebKitURISchemeRequest* request, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // The body is read only up to invoke_body_limit.
        const Request call = gtk::read_request(request, invoke_body_limit);
        WebWindow* window = host->window_of(webkit_uri_scheme_request_get_web_view(request));
        // A request from a view of no registered window goes on with an empty label.
        const std::string label = window != nullptr ? window->label() : std::string();
        g_object_ref(request);
        // The reply answers on the loop with 200 or 400, a JSON body and the pages' origin as the
        // allowed CORS origin.
        Reply reply([request, origin = host->options_.origins.pages](bool ok, std::string json) {
            on_loop([request, origin, ok, json = std::move(json)] {
                Response response;
                response.status = ok ? 200 : 400;
                response.headers = {{"Content-Type", "application/json"},
                                    {"Access-Control-Allow-Origin", origin},
                                    {"X-Content-Type-Options", "nosniff"}};
                response.body.assign(json.begin(), json.end());
                gtk::finish(request, response);
                g_object_unref(request);
            });
        });
        handle_invoke(call, label, host->options_.origins.pages, host->options_.invoke_handler,
                      window_commands(host->weak_from_this(), label), std::move(reply));
    }

    static gboolean on_page_message(WebKitUserContentManager* content, JSCValue* value,
                                    WebKitScriptMessageReply* message_reply, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // Label, key and document stay empty when the content manager belongs to no registered
        // window; handle_message then sees a message of no known script.
        std::string label;
        std::string key;
        std::string document;
        if (const WebWindow* window = host->window_of(content)) {
            label = window->label();
            key = window->message_key();
            document = window->document_url();
        }
        // The JS context and the reply are both referenced until answer_page_message has run on
        // the loop.
        JSCContext* context = jsc_value_get_context(value);
        g_object_ref(context);
        webkit_script_message_reply_ref(message_reply);
        Reply reply([message_reply, context](bool ok, std::string json) {
            on_loop([message_reply, context, ok, json = std::move(json)] {
                gtk::answer_page_message(message_reply, context, ok, json);
                webkit_script_message_reply_unref(message_reply);
                g_object_unref(context);
            });
        });
        handle_message(gtk::read_page_message(value), MessageSource{label, key, document},
                       host->options_.origins.pages, host->options_.invoke_handler,
                       window_commands(host->weak_from_this(), label), std::move(reply));
        // Returning TRUE tells WebKit that the reply will be given, which the callback above does.
        return TRUE;
    }

    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // Only navigations and new-window requests are filtered; other decisions, such as
        // responses, return FALSE for WebKit's default handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view url = uri != nullptr ? uri : "";
        const auto filters = host->filters_.find(view);
        bool allowed = false;
        if (filters != host->filters_.end()) {
            const auto& filter = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                     ? filters->second.new_window
                                     : filters->second.navigation;
            // A missing filter counts as a refusal, so a view without filters is kept from
            // navigating, and a new-window request is refused when on_new_window returns false.
            allowed = filter && filter(url);
        }
        if (allowed) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        // TRUE means the decision has been made here.
        return TRUE;
    }

    // Requests that skip the policy decision (automation routes script windows here) meet the
    // same filter; no page opens a window.
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                gpointer self) {
        // The filter runs only for its side effects and its answer is dropped: returning nullptr
        // lets WebKit make no new view.
        auto* host = static_cast<GtkHost*>(self);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (const auto filters = host->filters_.find(view);
            filters != host->filters_.end() && filters->second.new_window) {
            filters->second.new_window(uri != nullptr ? uri : "");
        }
        return nullptr;
    }

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
        // Only a committed load changes the document; the URL recorded here becomes the document
        // in each later page message's source.
        if (event != WEBKIT_LOAD_COMMITTED) {
            return;
        }
        if (WebWindow* window = static_cast<GtkHost*>(self)->window_of(view)) {
            const char* uri = webkit_web_view_get_uri(view);
            window->document_committed(uri != nullptr ? uri : "");
        }
    }

    // The session is named with the application's name; views for it come from on_automation_view.
    static void on_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, host->options_.application_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
        auto* host = static_cast<GtkHost*>(self);
        // The main window is opened only when none exists and the options supply a way to open it.
        if (!host->web_window(window::main_window_label) && host->options_.open_main_window) {
            host->options_.open_main_window();
        }
        const std::shared_ptr<WebWindow> main_window = host->web_window(window::main_window_label);
        // nullptr when there is still no main window, so the session gets no view.
        return main_window ? main_window->view() : nullptr;
    }

    // set_media_addresses changes these options, and the media bases reach host scripts only
    // through later builds.
    HostOptions options_;
    AssetServer assets_;
    WebKitWebContext* context_ = nullptr;
    std::map<WebKitWebView*, Filters> filters_;
    SchemeHandler media_;
    // engine_output_ is shared with each window, so the pipe lasts as long as the host or any
    // window holding it.
    std::shared_ptr<gtk::EngineOutput> engine_output_;  // none: the engine prints to ours
};

}  // namespace

std::shared_ptr<WebViewHost> make_native_host(HostOptions options) {
    // The host must live in a shared_ptr, because build and the request handlers call
    // weak_from_this.
    return std::make_shared<GtkHost>(std::move(options));
}

}  // namespace nurvo::webview
