#pragma once
// The main window. This build has none yet: opening it only says so in the log.

#include <string_view>

#include "shell/app.h"

namespace nurvo::window {

inline constexpr std::string_view log_target = "Nurvo::window";
inline constexpr std::string_view main_window_label = "main";

// Opens the window "main", or brings it to the front. On the loop's thread.
void open(app::App& app);

}  // namespace nurvo::window
