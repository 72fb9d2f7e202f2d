#pragma once
#include <string>
#include <vector>

namespace nurvo::os {

// The arguments the program was started with, after its own path, as UTF-8. On Windows they are
// read from the wide command line (main's argv is in the ANSI code page); elsewhere they are
// argv as given.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace nurvo::os
