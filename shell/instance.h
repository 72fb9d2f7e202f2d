#pragma once
// What the hand-off needs of the system: the instance lock, the foreground permission and the
// message box of a refused start.

#include <string_view>

#include "core/support/result.h"

namespace nurvo::startup {

// Tries the instance lock shared by both flavours; true when this process now owns it, false
// when another process holds it, an error saying why when it cannot be tried at all (Linux: the
// runtime folder is not private to this user). Once owned it stays owned until the process
// ends: it is never released. Windows: the mutex
// "Local\Nurvo.Instance". Linux: flock on "Nurvo.Instance.lock" in the user's private runtime
// folder, opened close-on-exec so no child process ever holds it.
Result<bool> acquire_instance_lock();

// Windows: lets any process take the foreground, so the running instance may bring its window
// to the front. Elsewhere nothing.
void allow_any_foreground() noexcept;

// A box with an information icon, one OK button and `caption` as its title, without owner
// window; returns once it is closed. Linux: starts GTK for it; without a display nothing shows.
void show_message_box(std::string_view text, std::string_view caption);

}  // namespace nurvo::startup
