// The floor of a window opening: a bare WebKitGTK program, nothing of Nurvo's. It serves one
// page from its own custom scheme "floor"; the page's inline script makes its first call at once,
// and that call shows the window, as the program's ui_ready does. Driven on standard input, one
// word a line: "open" builds the hidden window and loads the page; "open-polling" loads the page
// that also asks for a small answer once a second and once every 3 s (the library page's status
// and stamp polls) by a script message with reply, as the program's pages call;
// "open-polling-fetch" asks the same by a fetch to its scheme; "open-ticking" runs the same
// timers without a call; "open-page" loads the program's own library page from the
// folder given with --pages (the files its embedded.txt lists, as the program embeds them),
// served from the scheme "app" as the program serves them, with a host object whose every call
// only posts a message (and is never answered); "quit" ends.
// The window's close (the window manager's delete request) destroys it. Each opening prints
// "ready <milliseconds from open to the first call>" and, for "open-page", "call <wall-clock
// time of the first call, in whole milliseconds since 1970>", the time the program logs its
// calls in; the end prints "answers <polling answers served>".
//
// usage: nurvo_webkit_floor [--pages UI_FOLDER] (on an X display)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<script>window.webkit.messageHandlers.ready.postMessage('dark');</script></head>"
    "<body style=\"background:#0a0a0a\"></body></html>";

constexpr std::string_view fetch_polling_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<script>window.webkit.messageHandlers.ready.postMessage('dark');"
    "const ask = (name) => fetch('floor://page/' + name, {method: 'POST', body: '{}'})"
    ".then((r) => r.text()).then((t) => JSON.parse(t));"
    "setInterval(() => ask('status'), 1000); setInterval(() => ask('stamp'), 3000);"
    "</script></head><body style=\"background:#0a0a0a\"></body></html>";

// The same timers with no call: what the polling costs before any transport.
constexpr std::string_view ticking_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<script>window.webkit.messageHandlers.ready.postMessage('dark');"
    "let ticks = 0; setInterval(() => ++ticks, 1000); setInterval(() => ++ticks, 3000);"
    "</script></head><body style=\"background:#0a0a0a\"></body></html>";

// The messages have the program's shape ([key, name, arguments' JSON text, headers]); the answer
// is the outcome with the JSON text, parsed in the page.
constexpr std::string_view message_polling_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<script>window.webkit.messageHandlers.ready.postMessage('dark');"
    "const channel = window.webkit.messageHandlers.call;"
    "const ask = (name) => channel.postMessage(['k3y', name, '{}', {}])"
    ".then(([ok, text]) => JSON.parse(text));"
    "setInterval(() => ask('status'), 1000); setInterval(() => ask('stamp'), 3000);"
    "</script></head><body style=\"background:#0a0a0a\"></body></html>";

constexpr std::string_view answer = R"({"state":"idle","buffered_seconds":0})";

// The program's pages reach their host through this object; here each call only reports itself.
constexpr std::string_view page_host_script =
    "window.__NURVO_HOST__ = {invoke(name) { window.webkit.messageHandlers.page_call.postMessage("
    "String(name)); return new Promise(() => {}); }, listen(name) { return this.invoke("
    "'listen ' + name); }, unlisten() {}};";

// The pages' files by path, read once at start, so that no opening reads the disk: those that
// the folder's "embedded.txt" lists, as the program embeds them.
using Files = std::map<std::string, std::string, std::less<>>;

Files read_pages(const std::filesystem::path& root) {
    Files files;
    std::ifstream list(root / "embedded.txt");
    for (std::string line; std::getline(list, line);) {
        const auto start = line.find_first_not_of(" \t\r");
        const auto end = line.find_last_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '#') {
            continue;
        }
        const std::string path = line.substr(start, end - start + 1);
        std::ifstream in(root / path, std::ios::binary);
        files.emplace("/" + path, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return files;
}

const char* content_type(std::string_view path) {
    constexpr std::pair<std::string_view, const char*> types[] = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"}};
    for (const auto& [ending, type] : types) {
        if (path.ends_with(ending)) {
            return type;
        }
    }
    return "application/octet-stream";
}

struct Floor {
    WebKitWebContext* context = nullptr;
    long answers = 0;  // polling answers served
    GtkWidget* window = nullptr;
    std::chrono::steady_clock::time_point opened;
    Files pages;
    bool called = false;  // the library page's first call came
};

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const bool html = path.ends_with(".html");
    if (!html) {
        ++static_cast<Floor*>(data)->answers;
    }
    std::string_view text = answer;
    if (path.ends_with("ticking.html")) {
        text = ticking_page;
    } else if (path.ends_with("polling-fetch.html")) {
        text = fetch_polling_page;
    } else if (path.ends_with("polling.html")) {
        text = message_polling_page;
    } else if (html) {
        text = page;
    }
    GInputStream* body =
        g_memory_input_stream_new_from_data(text.data(), static_cast<gssize>(text.size()), nullptr);
    webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(text.size()),
                                     html ? "text/html" : "application/json");
    g_object_unref(body);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& pages = static_cast<Floor*>(data)->pages;
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    const auto found = pages.find(path);
    if (found == pages.end()) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* body = g_memory_input_stream_new_from_data(
        found->second.data(), static_cast<gssize>(found->second.size()), nullptr);
    webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(found->second.size()),
                                     content_type(path));
    g_object_unref(body);
}

void on_ready(WebKitUserContentManager* /*content*/, WebKitJavascriptResult* /*result*/,
              gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    if (floor->window == nullptr) {
        return;
    }
    gtk_widget_show(floor->window);
    const auto elapsed = std::chrono::steady_clock::now() - floor->opened;
    std::printf("ready %.1f\n", std::chrono::duration<double, std::milli>(elapsed).count());
    std::fflush(stdout);
}

// The library page's calls: the first one is stamped and shows the window.
void on_page_call(WebKitUserContentManager* content, WebKitJavascriptResult* result,
                  gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    if (floor->called) {
        return;
    }
    floor->called = true;
    std::printf("call %lld\n", static_cast<long long>(g_get_real_time() / 1000));
    on_ready(content, result, data);
}

// The polling page's calls, answered as the program answers its pages' calls.
gboolean on_call(WebKitUserContentManager* /*content*/, JSCValue* message,
                 WebKitScriptMessageReply* reply, gpointer data) {
    ++static_cast<Floor*>(data)->answers;
    JSCContext* context = jsc_value_get_context(message);
    JSCValue* value = jsc_value_new_array(context, G_TYPE_BOOLEAN, TRUE, G_TYPE_STRING,
                                          std::string(answer).c_str(), G_TYPE_NONE);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

void on_destroy(GtkWidget* /*window*/, gpointer data) {
    static_cast<Floor*>(data)->window = nullptr;
}

void open_window(Floor& floor, const char* address) {
    if (floor.window != nullptr) {
        return;
    }
    floor.opened = std::chrono::steady_clock::now();
    floor.called = false;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), &floor);
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    if (std::string_view(address).starts_with("app:")) {
        WebKitUserScript* host =
            webkit_user_script_new(page_host_script.data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, host);
        webkit_user_script_unref(host);
        g_signal_connect(content, "script-message-received::page_call", G_CALLBACK(on_page_call),
                         &floor);
        webkit_user_content_manager_register_script_message_handler(content, "page_call");
    } else {
        g_signal_connect(content, "script-message-with-reply-received::call", G_CALLBACK(on_call),
                         &floor);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "call",
                                                                               nullptr);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", floor.context,
                                              "user-content-manager", content, nullptr));
    g_object_unref(content);
    floor.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(floor.window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(floor.window), 1440, 900);
    gtk_container_add(GTK_CONTAINER(floor.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_realize(floor.window);
    g_signal_connect(floor.window, "destroy", G_CALLBACK(on_destroy), &floor);
    webkit_web_view_load_uri(view, address);
}

gboolean on_input(GIOChannel* channel, GIOCondition /*condition*/, gpointer data) {
    auto* floor = static_cast<Floor*>(data);
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return FALSE;
    }
    const std::string_view word = line == nullptr ? "" : std::string_view(line, length);
    if (word.starts_with("open-ticking")) {
        open_window(*floor, "floor://page/ticking.html");
    } else if (word.starts_with("open-polling-fetch")) {
        open_window(*floor, "floor://page/polling-fetch.html");
    } else if (word.starts_with("open-polling")) {
        open_window(*floor, "floor://page/polling.html");
    } else if (word.starts_with("open-page")) {
        open_window(*floor, "app://localhost/library.html");
    } else if (word.starts_with("open")) {
        open_window(*floor, "floor://page/index.html");
    } else if (word.starts_with("quit")) {
        gtk_main_quit();
    }
    g_free(line);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Floor floor;
    floor.context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(floor.context, "floor", on_page_request, &floor,
                                           nullptr);
    if (argc == 3 && std::string_view(argv[1]) == "--pages") {
        floor.pages = read_pages(argv[2]);
        // The program's own scheme settings: its module scripts load from it.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(floor.context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "app");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
        webkit_web_context_register_uri_scheme(floor.context, "app", on_app_request, &floor,
                                               nullptr);
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &floor);
    std::printf("started\n");
    std::fflush(stdout);
    gtk_main();
    std::printf("answers %ld\n", floor.answers);
    std::fflush(stdout);
    if (floor.window != nullptr) {
        gtk_widget_destroy(floor.window);
    }
    g_io_channel_unref(input);
    g_object_unref(floor.context);
    return 0;
}
