#pragma once
// The platform's event loop under the application (app.h): GTK on Linux, a Win32 message loop on
// Windows, a plain queue in tests. It knows nothing of closures or exit requests; it runs,
// wakes the application on its own thread and stops with a code.

#include <functional>
#include <memory>

#include "core/support/result.h"

namespace nurvo::app {

// What the loop calls, always on its own thread.
struct LoopCalls {
    std::function<void()> ready;        // once, when the loop runs
    std::function<void()> drain;        // after wake(): run what was posted
    std::function<void()> exit_signal;  // the process was asked to end (Ctrl+C, SIGTERM)
};

class Loop {
  public:
    virtual ~Loop() = default;
    // Runs on the calling thread until quit() and returns quit's code.
    virtual int run(const LoopCalls& calls) = 0;
    // From any thread, also before run and after it: arranges for `drain` to be called soon on
    // the loop's thread while it runs. Never blocks.
    virtual void wake() noexcept = 0;
    // On the loop's thread: ends run() with `code` once the current call returns.
    virtual void quit(int code) = 0;
};

// This system's loop. Linux: starts GTK (without the program's arguments, keeping the C
// locale); fails with "Nurvo needs an X display: …" when there is no usable display.
Result<std::unique_ptr<Loop>> native_loop();

// Linux: makes Xlib safe for threads (XInitThreads); must come first in main, before any other
// thread or X connection exists. Elsewhere nothing.
void prepare_process() noexcept;

// Linux: from here until a loop runs, Ctrl+C, SIGTERM and a hang-up are kept for the loop, which
// then asks for the exit as it does on them, instead of ending the process outright or being
// lost (a shell's background job starts with Ctrl+C ignored). Elsewhere nothing.
void hold_exit_signals() noexcept;

}  // namespace nurvo::app
