#include "media/linux/x11/shared_display.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace nurvo::x11 {

SigpipeGuard::SigpipeGuard() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    was_blocked_ = sigismember(&before, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
    if (was_blocked_) {
        return;
    }
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // A SIGPIPE raised by our writes is pending on this thread: take it before unblocking.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{};
        (void)sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
}

}  // namespace nurvo::x11
