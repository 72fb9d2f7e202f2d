#pragma once
// The program's parsed command line, as the shell hands it on.

#include <string>
#include <vector>

namespace nurvo {

struct StartupArgs {
    std::vector<std::string> arguments;   // everything after the program path, in order
    std::vector<std::string> positional;  // those of them that do not begin with "-"

    static StartupArgs parse(std::vector<std::string> arguments);
};

}  // namespace nurvo
