/*
 * Copies each command-line argument after the program name into a string, keeping their order.
 */
#include "core/os/arguments.h"

namespace nurvo::os {

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

}  // namespace nurvo::os
