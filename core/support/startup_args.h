#pragma once
// The program's parsed command line, as the shell hands it on: a deep link in the flavour's
// scheme wins over everything else; otherwise the flags (exact, case-sensitive whole arguments)
// and the positional arguments that select the command-line runner.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurvo {

struct StartupArgs {
    std::vector<std::string> arguments;    // everything after the program path, in order
    std::vector<std::string> positional;   // those of them that do not begin with "-"
    std::optional<std::string> deep_link;  // the first argument in the link scheme, kept whole
    bool background = false;               // "--tray" or "--background": start hidden
    bool after_update = false;             // "--after-update"
    bool verbose = false;                  // "-v" or "--verbose"
    bool help = false;                     // "-h" or "--help": print the usage and end

    // Whether the command-line runner takes this command line (cli::attach_console) rather than
    // a start of the recorder: the one place every entry of the program decides that.
    bool runs_command_line() const noexcept { return !positional.empty(); }

    // With the build flavour's link scheme.
    static StartupArgs parse(std::vector<std::string> arguments);
    static StartupArgs parse(std::vector<std::string> arguments, std::string_view link_scheme);
};

// "nurvo-app", or "nurvo-app-dev" in the dev flavour.
std::string_view link_scheme() noexcept;

// Whether `argument` is a deep link of `scheme`: at least the scheme and three bytes long, the
// scheme in any ASCII letter case, then exactly "://".
bool is_deep_link(std::string_view argument, std::string_view scheme) noexcept;

}  // namespace nurvo
