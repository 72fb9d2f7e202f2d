#pragma once
// Opening a file or folder with the desktop's default application: `xdg-open` started with an
// argument array (never through a shell, so no character of a path is special).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/support/expected.h"
#include "core/support/result.h"

namespace nurvo::xdg {

struct LaunchFailure {
    std::optional<int> exit_status;  // xdg-open ran and ended with this status
    std::string message;             // "xdg-open exit status {}", or why it did not run
};

// Runs `xdg-open target` and waits up to `wait` for its exit: status 0 succeeds, any other is
// the failure. A run still going after `wait` counts as success and is reaped in the background.
tl::expected<void, LaunchFailure> launch_xdg_open(
    const std::filesystem::path& target, std::chrono::milliseconds wait = std::chrono::seconds(5));

// launch_xdg_open of `file`, worded "could not open {} (xdg-open exit status {})".
Result<void> open_file(const std::filesystem::path& file);

}  // namespace nurvo::xdg
