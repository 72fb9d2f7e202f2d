#include "shell/cli/os/console.h"

namespace nurvo::cli::os {

// A terminal program's streams are already those of the terminal it was started from.
void attach_parent_console() noexcept {}

void binary_standard_streams() noexcept {}

}  // namespace nurvo::cli::os
