/*
 * Implements the GTK toplevel with its WebKit view. GTK signals are connected in connect() and
 * apply_native_feel() to static functions, which get the WebWindow back from their data pointer
 * and pass window changes on to on_event_ as WindowEventKind values. The window::Window and
 * WindowControls methods call GTK directly. window_ becomes null in on_destroy, and most methods
 * check it, so calls made after GTK destroyed the window fail or do nothing. Delayed GLib
 * callbacks hold only a WeakBox, so a timer or idle source that fires after the object is gone
 * does nothing. When the page's process ends, PageCrashes decides whether the page reloads on idle
 * or the window closes.
 */
#include "shell/webview/gtk/web_window.h"

#include <gdk/gdkkeysyms.h>

#include <array>

#include "core/json/writer.h"
#include "core/log/log.h"
#include "shell/window/window.h"

namespace nurvo::webview::gtk {
namespace {

using window::WindowEventKind;

// How long the window may take to become active before it asks for attention instead.
constexpr guint urgency_delay_ms = 200;

// Casts back the `this` that was passed as signal data. It is valid only while the handlers are
// connected; the destructor and on_destroy disconnect them.
WebWindow* self_of(gpointer data) {
    return static_cast<WebWindow*>(data);
}

// A weak handle for GLib callbacks that may outlive the window.
struct WeakBox {
    // Weak, so a pending source does not keep the window alive. delete_box frees the box as the
    // source's destroy notify.
    std::weak_ptr<WebWindow> window;
};

// Runs once, urgency_delay_ms after set_foreground. The hint is set only if the object still
// exists and is_focused reports the window as not active; a closed window fails is_focused, and
// nothing happens.
gboolean check_active(gpointer data) {
    const auto* box = static_cast<WeakBox*>(data);
    if (const std::shared_ptr<WebWindow> window = box->window.lock()) {
        if (const Result<bool> active = window->is_focused(); active && !*active) {
            window->flash();
        }
    }
    return G_SOURCE_REMOVE;
}

void delete_box(gpointer data) {
    delete static_cast<WeakBox*>(data);
}

// Turns the reason into the text handed to PageCrashes. Any reason not listed gives "ended".
const char* ended_reason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "ran out of memory";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "ended by the program";
    }
    return "ended";
}

gboolean reload_page(gpointer data) {
    const auto* box = static_cast<WeakBox*>(data);
    // Skips the reload when the object is gone or GTK has destroyed its window by the time the
    // idle source runs.
    if (const std::shared_ptr<WebWindow> window = box->window.lock();
        window && window->gtk_window() != nullptr) {
        // The engine starts the page's new process here.
        const EngineOutput::Handover handover = hand_over(window->engine_output());
        // The handover lives until the end of this block, so it spans the reload call.
        webkit_web_view_reload(window->view());
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

WebWindow::WebWindow(std::string label, GtkWindow* window, WebKitWebView* view,
                     std::string message_key, std::function<void(WindowEventKind)> on_event,
                     std::function<void()> on_destroyed,
                     std::shared_ptr<EngineOutput> engine_output)
    : label_(std::move(label)),
      window_(window),
      view_(view),
      message_key_(std::move(message_key)),
      on_event_(std::move(on_event)),
      on_destroyed_(std::move(on_destroyed)),
      engine_output_(std::move(engine_output)) {}

// The handlers are disconnected before the destroy, because gtk_widget_destroy emits "destroy".
// Otherwise on_destroy would run on an object that is being destructed, and would call
// on_destroyed_ from inside the destructor.
WebWindow::~WebWindow() {
    if (window_ != nullptr) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    if (css_ != nullptr) {
        g_object_unref(css_);
    }
}

// Each handler gets `this` as its data, which is the same pointer the destructor and on_destroy
// use to disconnect by.
void WebWindow::connect() {
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_page_process_ended), this);
}

void WebWindow::on_page_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                      gpointer self) {
    WebWindow* window = self_of(self);
    // When the process ends after GTK destroyed the window, there is nothing to reload or close.
    if (window->window_ == nullptr) {
        return;
    }
    // The crash history decides the step from the reason and the time. Every step other than
    // reload closes the window through gtk_window_close, the same path a user's close takes.
    const window::PageCrashStep step =
        window->page_crashes_.ended(ended_reason(reason), std::chrono::steady_clock::now());
    if (step == window::PageCrashStep::reload) {
        // Once the engine has finished with the ended process: a new one loads the page.
        g_idle_add_full(G_PRIORITY_DEFAULT, reload_page, new WeakBox{window->weak_from_this()},
                        delete_box);
    } else {
        window->close_window();
    }
}

void WebWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
    WebWindow* window = self_of(self);
    // Making window_ null first turns later calls into "the window is closed" failures, and stops
    // the destructor from destroying the widget a second time.
    g_signal_handlers_disconnect_by_data(window->view_, window);
    window->window_ = nullptr;
    window->emit(WindowEventKind::destroyed);
    if (window->on_destroyed_) {
        window->on_destroyed_();  // may drop the last handle of this object
    }
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    self_of(self)->emit(WindowEventKind::resized);
    return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // Caches the state here, because is_minimized reads only this field. Before the first
    // window-state event it reports the window as not minimized.
    self_of(self)->state_ = event->new_window_state;
    self_of(self)->emit(WindowEventKind::resized);
    return FALSE;
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
    WebWindow* window = self_of(self);
    // Clears the urgency hint that flash() may have set.
    gtk_window_set_urgency_hint(window->window_, FALSE);
    window->emit(WindowEventKind::focused);
    return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
    // Focus gained and focus lost both emit "focused"; the kind does not say which one happened.
    self_of(self)->emit(WindowEventKind::focused);
    return FALSE;
}

void WebWindow::emit(WindowEventKind kind) {
    if (on_event_) {
        on_event_(kind);
    }
}

Result<void> WebWindow::show() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    gtk_widget_show(GTK_WIDGET(window_));
    return {};
}

Result<void> WebWindow::unminimize() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    gtk_window_deiconify(window_);
    return {};
}

Result<bool> WebWindow::is_visible() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

Result<bool> WebWindow::is_minimized() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> WebWindow::is_focused() {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    return gtk_window_is_active(window_) != FALSE;
}

window::Foreground WebWindow::set_foreground() {
    if (window_ == nullptr) {
        return window::Foreground::no_handle;
    }
    // Outside of an event handler the time is GDK_CURRENT_TIME.
    gtk_window_present_with_time(window_, gtk_get_current_event_time());
    // The window manager may keep the focus where it is: then the window asks for attention,
    // as a refused SetForegroundWindow makes the taskbar button flash.
    g_timeout_add_full(G_PRIORITY_DEFAULT, urgency_delay_ms, check_active,
                       new WeakBox{weak_from_this()}, delete_box);
    // Returns done whether or not the window manager grants the focus; the timer above deals with
    // a refusal.
    return window::Foreground::done;
}

void WebWindow::flash() {
    if (window_ != nullptr) {
        gtk_window_set_urgency_hint(window_, TRUE);
    }
}

Result<void> WebWindow::set_window_colour(window::Colour colour) {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    // The provider is created and attached at application priority only once. Later calls just
    // reload its CSS. For example, the colour (255,0,0,128) loads "rgba(255,0,0,0.501961)".
    if (css_ == nullptr) {
        css_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                       GTK_STYLE_PROVIDER(css_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = "window { background-color: rgba(" + std::to_string(colour.red) + "," +
                            std::to_string(colour.green) + "," + std::to_string(colour.blue) + "," +
                            std::to_string(colour.alpha / 255.0) + "); }";
    if (gtk_css_provider_load_from_data(css_, css.c_str(), -1, nullptr) == FALSE) {
        return fail("the window's colour was refused");
    }
    return {};
}

Result<void> WebWindow::set_view_colour(window::Colour colour) {
    if (window_ == nullptr) {
        return fail("the window is closed");
    }
    // Each channel is scaled from 0–255 to 0–1, so 255 becomes 1.0 and 0 becomes 0.0.
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                       colour.alpha / 255.0};
    webkit_web_view_set_background_color(view_, &rgba);
    return {};
}

void WebWindow::apply_native_feel() {
    // native_feel_ makes a second call do nothing, so the handlers are never connected twice.
    if (window_ == nullptr || native_feel_) {
        return;
    }
    native_feel_ = true;
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The zoom is reset once here; after that on_zoom holds it at 1.0.
    webkit_web_view_set_zoom_level(view_, 1.0);
    g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(on_zoom), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
    NURVO_LOG_INFO(window::log_target,
                   "webview: native feel applied (no status bar, browser keys, autofill, pinch, "
                   "swipe)");
}

void WebWindow::set_memory_target(bool /*low*/) {
    // WebKitGTK has no memory target per view: as on a runtime without one, nothing is done.
}

gboolean WebWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    // The mask drops Caps Lock and Num Lock, and the keyval is lowered, so Ctrl+R with Caps Lock
    // on still matches. ctrl and alt need exactly that one modifier, so Ctrl+Shift+R is not
    // matched.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const bool ctrl = modifiers == GDK_CONTROL_MASK;
    const bool alt = modifiers == GDK_MOD1_MASK;
    // Reload, history and zoom keys: a desktop program's window has none of them.
    const bool browser_key =
        key == GDK_KEY_F5 || key == GDK_KEY_Back || key == GDK_KEY_Forward ||
        key == GDK_KEY_Refresh || key == GDK_KEY_ZoomIn || key == GDK_KEY_ZoomOut ||
        (ctrl && (key == GDK_KEY_r || key == GDK_KEY_plus || key == GDK_KEY_equal ||
                  key == GDK_KEY_minus || key == GDK_KEY_0 || key == GDK_KEY_KP_Add ||
                  key == GDK_KEY_KP_Subtract || key == GDK_KEY_F5)) ||
        (alt && (key == GDK_KEY_Left || key == GDK_KEY_Right || key == GDK_KEY_Home));
    // TRUE stops the key here, so the view never receives it.
    return browser_key ? TRUE : FALSE;
}

// Swallows every wheel event with Ctrl held, including plain scrolling.
gboolean WebWindow::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    // Ctrl with the wheel zooms in browsers.
    return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
}

void WebWindow::on_zoom(GObject* view, GParamSpec*, gpointer) {
    // Setting the level notifies again, but the level is then exactly 1.0, so the handler does not
    // loop.
    if (webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) != 1.0) {
        webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(view), 1.0);
    }
}

// This and the other WindowControls methods do not check window_. They are reached through
// host_command, which rejects the call once the window is closed.
void WebWindow::toggle_maximize() {
    if (gtk_window_is_maximized(window_) != FALSE) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

void WebWindow::start_dragging() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    // The page asks on its button press, but the request arrives later: a click may be over by
    // then. A move begun without the button would follow the pointer until the next click, and
    // the window manager holds the keyboard for it meanwhile, so no shortcut would reach us.
    GdkModifierType buttons{};
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window_)), nullptr, &buttons);
    // Button 1 must still be down, or no move is started.
    if ((buttons & GDK_BUTTON1_MASK) == 0) {
        return;
    }
    gint x = 0;
    gint y = 0;
    // With no screen asked for, the position is in root-window coordinates, which is what
    // begin_move_drag takes.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
}

void WebWindow::close_window() {
    gtk_window_close(window_);
}

void WebWindow::minimize_window() {
    gtk_window_iconify(window_);
}

bool WebWindow::is_maximized() {
    return gtk_window_is_maximized(window_) != FALSE;
}

void WebWindow::set_fullscreen(bool on) {
    if (on) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}

// Fire-and-forget: there is no callback, so the result and any error are never read.
void WebWindow::run_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void WebWindow::host_command(std::string_view name, const json::Value& args, Reply reply) {
    // The command is rejected before any control is touched.
    if (window_ == nullptr) {
        reply.reject_text("the window is closed");
        return;
    }
    run_host_command(name, args, std::move(reply), listeners_, *this);
}

}  // namespace nurvo::webview::gtk
