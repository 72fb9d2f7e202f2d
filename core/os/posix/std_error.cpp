/*
 * Writes the whole text to standard error, resuming after short writes. It gives up silently when
 * the descriptor is closed or a write fails.
 */
#include "core/os/std_error.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace nurvo::os {

void write_standard_error(std::string_view text) noexcept {
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0) {
        return;
    }
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            // A write interrupted by a signal is simply retried.
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (written == 0) {
            return;  // no progress: give up rather than spin
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace nurvo::os
