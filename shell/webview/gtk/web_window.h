#pragma once
// One GTK window with its WebKit view: the window::Window the window logic drives, the pages'
// event listeners and the nine window commands of the pages.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/webview/gtk/engine_output.h"
#include "shell/webview/host_commands.h"
#include "shell/webview/invoke.h"
#include "shell/window/host.h"
#include "shell/window/page_crash.h"

namespace nurvo::webview::gtk {

class WebWindow final : public window::Window,
                        public CommandWindow,
                        public std::enable_shared_from_this<WebWindow>,
                        private WindowControls {
  public:
    // Takes the toplevel and its view (already packed); `message_key` is the key its host script
    // gives the pages' calls; `on_destroyed` runs once GTK destroyed the window; the page's
    // processes started for it print to `engine_output` (none: to our standard error).
    WebWindow(std::string label, GtkWindow* window, WebKitWebView* view, std::string message_key,
              std::function<void(window::WindowEventKind)> on_event,
              std::function<void()> on_destroyed, std::shared_ptr<EngineOutput> engine_output);
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;
    ~WebWindow() override;

    // Connects the signals that need a shared handle of this object.
    void connect();

    std::string label() const override { return label_; }
    Result<void> show() override;
    Result<void> unminimize() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<bool> is_focused() override;
    window::Foreground set_foreground() override;
    void flash() override;
    Result<void> set_window_colour(window::Colour colour) override;
    Result<void> set_view_colour(window::Colour colour) override;
    void apply_native_feel() override;
    void set_memory_target(bool low) override;

    WebKitWebView* view() const noexcept { return view_; }
    GtkWindow* gtk_window() const noexcept { return window_; }
    void host_command(std::string_view name, const json::Value& args, Reply reply) override;
    bool listens_to(const std::string& event) const { return listeners_.listens_to(event); }
    // Runs `script` in the current document, its result unread.
    void run_script(const std::string& script);
    // A new document, at `url`: the old one's listeners are gone.
    void document_committed(std::string url) {
        listeners_.clear();
        document_url_ = std::move(url);
    }
    // Who may call: the key of the window's host script, and the document it shows now.
    const std::string& message_key() const noexcept { return message_key_; }
    const std::string& document_url() const noexcept { return document_url_; }
    const std::shared_ptr<EngineOutput>& engine_output() const noexcept { return engine_output_; }

  private:
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_key(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
    static void on_zoom(GObject* view, GParamSpec* spec, gpointer self);
    static void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer self);
    void emit(window::WindowEventKind kind);
    void close_window() override;
    void minimize_window() override;
    void toggle_maximize() override;
    bool is_maximized() override;
    void set_fullscreen(bool on) override;
    void start_dragging() override;

    std::string label_;
    GtkWindow* window_;  // null once GTK destroyed it
    WebKitWebView* view_;
    std::string message_key_;
    std::string document_url_;
    GtkCssProvider* css_ = nullptr;
    std::function<void(window::WindowEventKind)> on_event_;
    std::function<void()> on_destroyed_;
    std::shared_ptr<EngineOutput> engine_output_;
    GdkWindowState state_{};
    bool native_feel_ = false;
    EventListeners listeners_;
    window::PageCrashes page_crashes_;
};

}  // namespace nurvo::webview::gtk
