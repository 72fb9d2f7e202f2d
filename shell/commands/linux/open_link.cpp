/*
 * Hands a link to GIO's default handler for its scheme and returns without waiting for the
 * handler.
 */
#include "shell/commands/open_link.h"

#include <gio/gio.h>

#include <fmt/format.h>

#include <string>

namespace nurvo::commands {

Result<void> launch_link(std::string_view link) {
    const std::string uri(link);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) == FALSE) {
        // GLib may report failure without setting an error, hence the fallback text. The error is
        // cleared before the failure is returned.
        std::string message = error != nullptr ? error->message : "no program opens it";
        g_clear_error(&error);
        return fail(fmt::format("could not open {}: {}", uri, message));
    }
    return {};
}

}  // namespace nurvo::commands
