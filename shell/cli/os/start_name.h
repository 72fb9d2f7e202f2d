#pragma once
#include <string_view>

namespace nurvo::cli::os {

// What the user starts to run the recorder, as the not-running line names it: "Nurvo.exe" on
// Windows, "Nurvo" (the application as the desktop lists it) elsewhere.
constexpr std::string_view recorder_start_name() noexcept {
#ifdef _WIN32
    return "Nurvo.exe";
#else
    return "Nurvo";
#endif
}

// The program's file as a user types it in a terminal.
constexpr std::string_view program_file_name() noexcept {
#ifdef _WIN32
    return "Nurvo.exe";
#else
    return "nurvo";
#endif
}

}  // namespace nurvo::cli::os
