/*
 * Reads the arguments from the wide command line instead of argc and argv, and turns each one into
 * a narrow string with win::narrow.
 */
#include "core/os/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "core/os/win/wide.h"

namespace nurvo::os {

std::vector<std::string> program_arguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    // Starting at 1 leaves out the program name; if parsing fails, the list is empty.
    for (int i = 1; i < count; ++i) {
        arguments.push_back(win::narrow(wide[i]));
    }
    ::LocalFree(static_cast<HLOCAL>(wide));
    return arguments;
}

}  // namespace nurvo::os
