/*
 * Starts the presence thread once the build's application id is known to be non-blank.
 */
#include "shell/discord/start.h"

#include <system_error>

#include "core/log/log.h"
#include "core/os/process_id.h"
#include "core/os/thread_name.h"
#include "core/support/white_space.h"
#include "shell/discord/pipe_opener.h"

namespace nurvo::discord {

std::optional<std::thread> start_presence(std::string_view application_id,
                                          std::string_view download_page,
                                          std::shared_ptr<PresenceSource> source) {
    // An id made only of white space counts as none.
    const std::string_view id = unicode::trim(application_id);
    if (id.empty()) {
        NURVO_LOG_INFO(log_target, "discord: no application id in this build; Rich Presence off");
        return std::nullopt;
    }
    try {
        return std::thread(
            [id = std::string(id), page = std::string(download_page), source = std::move(source)] {
                os::set_current_thread_name("nurvo-discord");
                // timing and opener live on the thread's stack for the whole loop, which is why
                // setup can hold raw pointers to them.
                const Timing timing = Timing::real();
                const std::unique_ptr<PipeOpener> opener = native_pipe_opener();
                const PresenceSetup setup{id, page, opener.get(), &timing};
                presence_loop(*source, setup, os::current_process_id());
            });
    } catch (const std::system_error& error) {
        NURVO_LOG_WARN(log_target, "discord: presence thread not started: {}", error.what());
        return std::nullopt;
    }
}

}  // namespace nurvo::discord
