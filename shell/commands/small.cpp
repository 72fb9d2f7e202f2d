/*
 * Implements the settings page's small commands: shortcut checking through the config parser,
 * links opened through a replaceable launcher, and a preview notice through the recorder. The
 * build must define NURVO_COMMUNITY_URL, or compilation stops.
 */
#include "shell/commands/small.h"

#include "core/config/shortcut.h"
#include "core/json/writer.h"
#include "service/capture/recorder.h"
#include "shell/commands/open_link.h"

#ifndef NURVO_COMMUNITY_URL
#error "NURVO_COMMUNITY_URL must be defined by the build"
#endif

namespace nurvo::commands {

namespace {

// Maps the parser's error kinds to the page's codes. Empty input and a missing key share no_key,
// and a kind not matched by the switch ends at unknown.
std::string_view code_of(const config::ShortcutError& error) {
    using Kind = config::ShortcutError::Kind;
    switch (error.kind()) {
        case Kind::empty:
        case Kind::no_key:
            return "no_key";
        case Kind::unknown_key:
            return "unknown";
        case Kind::two_keys:
            return "multiple_keys";
        case Kind::needs_modifier:
            return "needs_modifier";
        case Kind::reserved:
            return "reserved";
    }
    return "unknown";
}

}  // namespace

Answer check_hotkey(std::string_view text) {
    const auto parsed = config::parse_shortcut(text);
    if (!parsed) {
        return fail(std::string(code_of(parsed.error())));
    }
    // A shortcut that parses may still be refused by check_allowed, for example as reserved. Both
    // failures use the same code mapping.
    if (const auto allowed = parsed->check_allowed(); !allowed) {
        return fail(std::string(code_of(allowed.error())));
    }
    std::string out;
    json::write_string(out, parsed->display());
    return out;
}

std::string_view community_url() noexcept {
    return NURVO_COMMUNITY_URL;
}

Answer open_link(std::string_view link, const LinkOpener& launch) {
    if (const Result<void> opened = launch(link); !opened) {
        return fail(opened.error().message);
    }
    return std::string(json_null);
}

Answer open_discord(const LinkOpener& launch) {
    return open_link(community_url(), launch);
}

Answer overlay_test(service::capture::Recorder& recorder) {
    // 30'000 ms is thirty seconds, which the header's notice text gives as 0:30.
    constexpr std::uint64_t preview_ms = 30'000;
    recorder.show_saved_notice("Clip saved", std::string("Test"), preview_ms, true);
    return std::string(json_null);
}

}  // namespace nurvo::commands
