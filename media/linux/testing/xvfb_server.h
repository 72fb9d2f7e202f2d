#pragma once
// Test support: a private X server (Xvfb) on a free display, stopped by its pid.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/support/result.h"
#include "media/linux/testing/child_process.h"

namespace nurvo::testing {

struct XvfbOptions {
    int width = 1280;
    int height = 720;
    int depth = 24;
    std::vector<std::string> extensions;  // each passed as "-extension NAME" (turned off)
    std::optional<int> display;           // a fixed display number; else a free one
};

class XvfbServer {
  public:
    // Starts Xvfb and waits (20 s at most) until it reports its display number. A missing Xvfb
    // fails with a message that names scripts/setup.
    static Result<std::unique_ptr<XvfbServer>> start(const XvfbOptions& options = {});

    int display_number() const noexcept { return number_; }
    std::string display() const { return ":" + std::to_string(number_); }
    pid_t pid() const noexcept { return process_.pid(); }
    // Ends the server with `signal` (SIGKILL to simulate a crash).
    void stop(int signal = 15) { process_.stop(signal); }

  private:
    XvfbServer(ChildProcess process, int number) : process_(std::move(process)), number_(number) {}
    ChildProcess process_;
    int number_;
};

// A window manager (openbox) on a display, with a home folder of its own; ready once its start-up
// command has run (it makes the file "openbox-ready" in `home`), when it handles new windows.
// Stopped by its pid.
class OpenboxSession {
  public:
    // `without_key_bindings`: openbox reads an rc file with an empty keyboard section (written
    // into `home`), so that it grabs no key of its own.
    static Result<std::unique_ptr<OpenboxSession>> start(const std::string& display,
                                                         const std::string& home,
                                                         bool without_key_bindings = false);
    pid_t pid() const noexcept { return process_.pid(); }

  private:
    explicit OpenboxSession(ChildProcess process) : process_(std::move(process)) {}
    ChildProcess process_;
};

}  // namespace nurvo::testing
