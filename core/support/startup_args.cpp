#include "core/support/startup_args.h"

#include <utility>

namespace nurvo {

StartupArgs StartupArgs::parse(std::vector<std::string> arguments) {
    StartupArgs parsed;
    for (const std::string& argument : arguments) {
        if (!argument.starts_with('-')) {
            parsed.positional.push_back(argument);
        }
    }
    parsed.arguments = std::move(arguments);
    return parsed;
}

}  // namespace nurvo
