/*
 * Supplies the Windows lookup: the window-thread process query, held as a plain function pointer.
 */
#include "shell/discord/win/window_process.h"
#include "shell/discord/window_process.h"

namespace nurvo::discord {

WindowProcessLookup window_process_lookup() {
    return &win::window_process_id;
}

}  // namespace nurvo::discord
