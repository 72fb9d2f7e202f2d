#pragma once

namespace nurvo::cli::os {

// Attaches to the console of the parent process when it has one (Windows), and binds to it only
// the standard streams that have no handle, so that redirected streams stay redirected. Nothing
// elsewhere. Failures are ignored.
void attach_parent_console() noexcept;

// Makes standard output and standard error write bytes as given: no line-feed translation on
// Windows (every line ends with a single line feed). Nothing elsewhere.
void binary_standard_streams() noexcept;

}  // namespace nurvo::cli::os
