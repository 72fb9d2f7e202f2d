#pragma once
// Test support: GTK's loop on a thread of its own, as the application's window runs it, and the
// runner that the shell lends the platform over it. GTK starts once per process, on the display
// that DISPLAY names when the first loop thread starts.

#include <functional>
#include <memory>
#include <thread>

#include "core/support/result.h"
#include "media/ui_thread.h"

namespace nurvo::testing {

class GtkLoopThread {
  public:
    // Starts the thread "gtk-loop": GTK, then its loop. Fails when GTK cannot open the display.
    static Result<std::unique_ptr<GtkLoopThread>> start();
    GtkLoopThread(const GtkLoopThread&) = delete;
    GtkLoopThread& operator=(const GtkLoopThread&) = delete;
    // Ends the loop and joins the thread.
    ~GtkLoopThread();

    // Runs `closure` on the loop's thread and waits for it; false once the loop has ended.
    bool run_and_wait(std::function<void()> closure);
    media::UiThreadRunner runner();

  private:
    GtkLoopThread() = default;
    std::thread thread_;
};

}  // namespace nurvo::testing
