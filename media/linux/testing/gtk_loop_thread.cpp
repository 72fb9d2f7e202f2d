/*
 * Runs GTK's main loop on a dedicated thread and funnels work onto it. start spawns the thread,
 * which takes GLib's default context, initialises GTK and reports the outcome through a promise
 * before entering gtk_main; on failure start joins the thread and returns an error. run_and_wait
 * posts a closure to that default context and blocks until it has run, and the destructor uses it
 * to quit gtk_main before joining. runner captures `this`, so it must not outlive the object.
 */
#include "media/linux/testing/gtk_loop_thread.h"

#include <gtk/gtk.h>

#include <future>
#include <utility>

#include "core/os/thread_name.h"

namespace nurvo::testing {

namespace {

// One heap allocation per call. After the invoke, GLib owns it and drop_invocation deletes it once
// the source is removed.
struct Invocation {
    std::function<void()> closure;
    std::promise<void> ran;
};

gboolean run_invocation(gpointer data) {
    auto* invocation = static_cast<Invocation*>(data);
    invocation->closure();
    invocation->ran.set_value();
    return G_SOURCE_REMOVE;
}

void drop_invocation(gpointer data) {
    delete static_cast<Invocation*>(data);
}

}  // namespace

Result<std::unique_ptr<GtkLoopThread>> GtkLoopThread::start() {
    std::unique_ptr<GtkLoopThread> made(new GtkLoopThread());
    std::promise<bool> started;
    std::future<bool> answer = started.get_future();
    // Capturing `started` by reference holds up only because start blocks on answer.get(), and the
    // thread touches `started` just once, before that returns.
    made->thread_ = std::thread([&started] {
        os::set_current_thread_name("gtk-loop");
        // The loop's thread owns GLib's default context for as long as GTK is used here.
        g_main_context_acquire(g_main_context_default());
        const bool usable = gtk_init_check(nullptr, nullptr) != FALSE;
        started.set_value(usable);
        if (usable) {
            gtk_main();
        }
        g_main_context_release(g_main_context_default());
    });
    // A failed init has already released the context and ended the thread body, so the join
    // returns promptly.
    if (!answer.get()) {
        made->thread_.join();
        return fail("GTK cannot open the display");
    }
    return made;
}

GtkLoopThread::~GtkLoopThread() {
    if (thread_.joinable()) {
        run_and_wait([] { gtk_main_quit(); });
        thread_.join();
    }
}

bool GtkLoopThread::run_and_wait(std::function<void()> closure) {
    if (!thread_.joinable()) {
        return false;
    }
    auto* invocation = new Invocation{std::move(closure), {}};
    std::future<void> ran = invocation->ran.get_future();
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_invocation, invocation,
                               drop_invocation);
    ran.wait();
    return true;
}

media::UiThreadRunner GtkLoopThread::runner() {
    return [this](std::function<void()> closure) { return run_and_wait(std::move(closure)); };
}

}  // namespace nurvo::testing
