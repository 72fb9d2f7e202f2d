#pragma once
// Starting Discord presence: the thread "nurvo-discord", only when the build carries an
// application id.

#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "shell/discord/presence_loop.h"

namespace nurvo::discord {

// Starts the thread running presence_loop over `source` with the real clock and this system's
// pipes, and returns it; it ends once the source's stop flag is up. Without an application id,
// or when the thread cannot be started, logs why and returns nothing.
std::optional<std::thread> start_presence(std::string_view application_id,
                                          std::string_view download_page,
                                          std::shared_ptr<PresenceSource> source);

}  // namespace nurvo::discord
