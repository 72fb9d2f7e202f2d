#pragma once
// The tray in the running application: set-up's tray step.

#include <functional>
#include <memory>

#include "core/support/result.h"
#include "shell/app.h"

namespace nurvo::service {
struct Rooms;
}

namespace nurvo::tray {

// On the loop thread: builds the tray over the application (its loop, its exit, `open_window`)
// and the service's rooms, starts the status thread, and keeps the tray as the application's
// managed state for the rest of the process.
Result<void> start_in(app::App& app, std::shared_ptr<service::Rooms> rooms,
                      std::function<void(app::App&)> open_window);

}  // namespace nurvo::tray
