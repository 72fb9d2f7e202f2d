/*
 * Opening the window only logs that this build has none.
 */
#include "shell/window.h"

#include "core/log/log.h"

namespace nurvo::window {

void open(app::App& /*app*/) {
    NURVO_LOG_INFO(log_target, "no window in this build yet");
}

}  // namespace nurvo::window
