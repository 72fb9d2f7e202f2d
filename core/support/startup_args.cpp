/*
 * Turns the raw arguments into StartupArgs. A deep link is searched for first; if one is found,
 * only it and the raw list are recorded. Otherwise the positional arguments and a fixed set of
 * exact flags are picked out. The one-argument parse takes its scheme from the build flavour, so
 * set_build_flavour must run before it.
 */
#include "core/support/startup_args.h"

#include <algorithm>
#include <utility>

#include "core/support/build_flavour.h"

namespace nurvo {

namespace {

// Folds only ASCII letters, so any non-ASCII byte in the scheme must match exactly.
char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

}  // namespace

std::string_view link_scheme() noexcept {
    return build_flavour() == BuildFlavour::dev ? "nurvo-app-dev" : "nurvo-app";
}

bool is_deep_link(std::string_view argument, std::string_view scheme) noexcept {
    // The scheme plus "://" is the shortest possible link: "nurvo-app" (9 bytes) needs at least
    // 12. This check also keeps the substr below within the argument.
    if (argument.size() < scheme.size() + 3) {
        return false;
    }
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (ascii_lower(argument[i]) != ascii_lower(scheme[i])) {
            return false;
        }
    }
    return argument.substr(scheme.size(), 3) == "://";
}

StartupArgs StartupArgs::parse(std::vector<std::string> arguments) {
    return parse(std::move(arguments), link_scheme());
}

StartupArgs StartupArgs::parse(std::vector<std::string> arguments, std::string_view link_scheme) {
    StartupArgs parsed;
    // find_if stops at the first match, so of two links the earlier one wins.
    const auto link = std::find_if(arguments.begin(), arguments.end(), [&](const std::string& a) {
        return is_deep_link(a, link_scheme);
    });
    if (link != arguments.end()) {
        // A link ignores every other argument: no flag, no command.
        parsed.deep_link = *link;
    } else {
        // Any argument starting with "-" is taken as a flag, known or not, so "--json" is dropped
        // rather than made positional. An empty argument counts as positional.
        for (const std::string& argument : arguments) {
            if (!argument.starts_with('-')) {
                parsed.positional.push_back(argument);
            }
        }
        parsed.after_update = has(arguments, "--after-update");
        parsed.background = has(arguments, "--tray") || has(arguments, "--background");
        parsed.verbose = has(arguments, "-v") || has(arguments, "--verbose");
        parsed.help = has(arguments, "-h") || has(arguments, "--help");
    }
    // Moved only after every lookup in `arguments` is done.
    parsed.arguments = std::move(arguments);
    return parsed;
}

}  // namespace nurvo
