/*
 * Brings the platform's start-at-login entry in line with the wanted state, writing only when the
 * current entry differs, and logs the outcome.
 */
#include "core/log/log.h"
#include "service/settings/os/autostart_texts.h"
#include "service/settings/settings.h"

namespace nurvo::service::settings {

void apply_autostart(const media::Platform& platform, const std::optional<std::string>& command,
                     bool wanted) {
    if (!command) {
        return;
    }
    const std::optional<std::string> current = platform.autostart_command();
    // In line when on is wanted and the current entry equals the command exactly, or when off is
    // wanted and no entry exists; any other command counts as out of line and is rewritten.
    const bool in_line = wanted ? current == *command : !current.has_value();
    if (!in_line) {
        auto changed = platform.set_autostart(wanted ? command : std::nullopt);
        if (!changed) {
            NURVO_LOG_WARN(autostart_log_target, autostart_failed_format, changed.error().message);
            return;
        }
    }
    // Logged whether or not a write was needed; a failed write has already returned.
    NURVO_LOG_INFO(autostart_log_target, autostart_state_format, wanted ? "on" : "off");
}

}  // namespace nurvo::service::settings
