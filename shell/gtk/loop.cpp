// The application's loop on GTK 3: GLib's default main context, run by a GMainLoop.
#include <atomic>
#include <csignal>
#include <memory>
#include <utility>

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include "shell/app_loop.h"
#include "shell/gtk/glib_log.h"
#include "shell/gtk/start.h"

namespace nurvo::app {

namespace {

constexpr int exit_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The exit signal that came before the loop listened, 0 for none. A signal handler reaches
// nothing but what the process holds for it.
std::atomic<int> held_exit_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void hold_exit_signal(int signal_number) {
    held_exit_signal.store(signal_number);
}

// What a queued wake reaches; the loop drops it when run() returns, so a wake that is
// dispatched later (another loop on the same context) finds nothing to call.
struct Target {
    LoopCalls calls;
    bool running = false;
};

gboolean on_wake(gpointer data) {
    const auto* weak = static_cast<std::weak_ptr<Target>*>(data);
    if (const std::shared_ptr<Target> target = weak->lock(); target && target->running) {
        target->calls.drain();
    }
    return G_SOURCE_REMOVE;
}

void forget_wake(gpointer data) {
    delete static_cast<std::weak_ptr<Target>*>(data);
}

gboolean on_ready(gpointer data) {
    static_cast<Target*>(data)->calls.ready();
    return G_SOURCE_REMOVE;
}

gboolean on_exit_signal(gpointer data) {
    static_cast<Target*>(data)->calls.exit_signal();
    return G_SOURCE_CONTINUE;
}

class GtkLoop final : public Loop {
  public:
    GtkLoop() : loop_(g_main_loop_new(nullptr, FALSE)), target_(std::make_shared<Target>()) {}
    GtkLoop(const GtkLoop&) = delete;
    GtkLoop& operator=(const GtkLoop&) = delete;
    ~GtkLoop() override { g_main_loop_unref(loop_); }

    int run(const LoopCalls& calls) override {
        target_->calls = calls;
        target_->running = true;
        // Ctrl+C, SIGTERM and a hang-up of the terminal end the program like a quit, so a
        // session file is finished.
        const guint interrupt = g_unix_signal_add(SIGINT, on_exit_signal, target_.get());
        const guint terminate = g_unix_signal_add(SIGTERM, on_exit_signal, target_.get());
        const guint hang_up = g_unix_signal_add(SIGHUP, on_exit_signal, target_.get());
        // GLib's handlers are in place: a signal held before now reaches them like a new one.
        if (const int held = held_exit_signal.exchange(0); held != 0) {
            std::raise(held);
        }
        const guint ready = g_idle_add(on_ready, target_.get());
        g_main_loop_run(loop_);
        target_->running = false;
        // Sources still pending must not call into the finished run.
        g_source_remove(interrupt);
        g_source_remove(terminate);
        g_source_remove(hang_up);
        if (GSource* source = g_main_context_find_source_by_id(nullptr, ready)) {
            g_source_destroy(source);
        }
        return code_;
    }

    void wake() noexcept override {
        // An idle source, not g_main_context_invoke: that would call drain at once when the
        // caller is the loop's own thread, inside whatever closure is running.
        g_idle_add_full(G_PRIORITY_DEFAULT, on_wake, new std::weak_ptr<Target>(target_),
                        forget_wake);
    }

    void quit(int code) override {
        code_ = code;
        g_main_loop_quit(loop_);
    }

  private:
    GMainLoop* loop_;
    std::shared_ptr<Target> target_;
    int code_ = 0;
};

}  // namespace

void prepare_process() noexcept {
    XInitThreads();
    // GTK's and WebKitGTK's warnings go to the log file, not the terminal that started us.
    gtk::route_glib_log();
}

void hold_exit_signals() noexcept {
    struct sigaction action {};
    action.sa_handler = hold_exit_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : exit_signals) {
        sigaction(signal_number, &action, nullptr);
    }
}

Result<std::unique_ptr<Loop>> native_loop() {
    if (Result<void> started = gtk::start(); !started) {
        return fail(std::move(started.error()));
    }
    return std::unique_ptr<Loop>(std::make_unique<GtkLoop>());
}

}  // namespace nurvo::app
