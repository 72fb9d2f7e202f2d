#pragma once
// The application window's thread, as the shell lends it to the platform: the Linux dialogs and
// drag are GTK's, and GTK is used only on the thread that runs its loop.

#include <functional>

namespace nurvo::media {

// Runs `closure` on the window loop's thread and returns once it has run (at once when called on
// that thread); false when it did not run because the loop has ended.
using UiThreadRunner = std::function<bool(std::function<void()> closure)>;

}  // namespace nurvo::media
