#pragma once
// The stand-in's one X connection for desktop facts: opened on first use from $DISPLAY, used
// under one mutex, dropped when the server goes away and opened again at the next call. Without
// a display every use gives the caller's empty answer.

#include <memory>
#include <mutex>
#include <utility>

#include "media/linux/x11/connection.h"

namespace nurvo::x11 {

// Blocks SIGPIPE on this thread while it writes to the X socket, and swallows one raised by a
// write to a server that has gone, so a lost server never ends the process.
class SigpipeGuard {
  public:
    SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;
    ~SigpipeGuard();

  private:
    bool was_blocked_ = false;
};

class SharedDisplay {
  public:
    template <class Function, class Empty>
    auto use(Function&& function, Empty empty) -> Empty {
        const std::lock_guard lock(mutex_);
        const SigpipeGuard guard;
        if (!connection_) {
            connection_ = Connection::open(nullptr);
            if (!connection_) {
                return empty;
            }
        }
        Empty answer = function(*connection_);
        if (connection_->has_error()) {
            connection_.reset();
            return empty;
        }
        return answer;
    }

  private:
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace nurvo::x11
