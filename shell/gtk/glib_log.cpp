/*
 * Installs a GLib structured log writer that turns each GLib record into a line of the program's
 * log. The flags choose the level, the GLIB_DOMAIN field the target, and the MESSAGE field the
 * text. While the program's log is off, records go on unchanged to GLib's default writer.
 */
#include "shell/gtk/glib_log.h"

#include <string_view>

#include <glib.h>

#include "core/log/log.h"

namespace nurvo::app::gtk {
namespace {

// The target of a message logged without a domain.
constexpr std::string_view no_domain_target = "glib";

log::Level level_of(GLogLevelFlags flags) noexcept {
    // The most severe flag present wins: a record carrying ERROR is an error whatever other bits
    // it has. A record with none of these bits, such as a DEBUG record, falls to debug.
    if ((flags & G_LOG_LEVEL_ERROR) != 0) {
        return log::Level::error;
    }
    if ((flags & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
        return log::Level::warn;
    }
    if ((flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) != 0) {
        return log::Level::info;
    }
    return log::Level::debug;
}

std::string_view field_text(const GLogField& field) noexcept {
    if (field.value == nullptr) {
        return {};
    }
    const auto* text = static_cast<const char*>(field.value);
    // A negative length means the value ends in NUL; otherwise exactly length bytes are taken,
    // with no NUL needed at the end.
    return field.length < 0 ? std::string_view(text)
                            : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput write_to_log(GLogLevelFlags flags, const GLogField* fields, gsize count,
                              gpointer /*user_data*/) {
    if (log::max_level() == log::LevelFilter::off) {
        return g_log_writer_default(flags, fields, count, nullptr);
    }
    const char* domain = nullptr;
    std::string_view message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key(fields[i].key);
        // The domain is kept only in its NUL-terminated form, because it is passed on as a C
        // string to g_log_writer_default_would_drop.
        if (key == "GLIB_DOMAIN" && fields[i].length < 0) {
            domain = static_cast<const char*>(fields[i].value);
        } else if (key == "MESSAGE") {
            message = field_text(fields[i]);
        }
    }
    const log::Level level = level_of(flags);
    // Only infos and debug messages go through GLib's own filter, which G_MESSAGES_DEBUG controls;
    // warnings, criticals and errors are not dropped here.
    if ((flags & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) != 0 &&
        g_log_writer_default_would_drop(flags, domain)) {
        return G_LOG_WRITER_HANDLED;
    }
    const std::string_view target = domain != nullptr ? std::string_view(domain) : no_domain_target;
    NURVO_LOG(level, target, "{}", message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() noexcept {
    g_log_set_writer_func(write_to_log, nullptr, nullptr);
}

}  // namespace nurvo::app::gtk
