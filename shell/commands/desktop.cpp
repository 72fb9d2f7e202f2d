/*
 * Pairs the real folder opener with the link launcher, as the Desktop the commands call through.
 */
#include "shell/commands/desktop.h"

#include "shell/commands/open_link.h"
#include "shell/system/open_folder.h"

namespace nurvo::commands {

Desktop system_desktop() {
    return Desktop{system::open_folder, launch_link};
}

}  // namespace nurvo::commands
