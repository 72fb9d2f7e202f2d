#pragma once
// The pages' own log lines: `log_ui` writes "ui: {message}" under Nurvo::library.

#include <string>
#include <string_view>

#include "core/log/log.h"

namespace nurvo::dispatch {

inline constexpr std::string_view ui_log_target = "Nurvo::library";
inline constexpr std::size_t ui_message_limit = 2000;  // Unicode scalar values

// Exactly "error" and "warn" choose those levels; any other text is info.
log::Level ui_log_level(std::string_view level) noexcept;

// The message cut to its first 2000 scalar values, with CR, LF and the other C0 controls
// written as \r, \n and \u{..}: a page's text (clip titles come from file names) cannot add
// lines of its own to the log, nor to the crash reports that carry its tail.
std::string ui_log_text(std::string_view message);

// Writes the page's line.
void log_ui(std::string_view level, std::string_view message);

}  // namespace nurvo::dispatch
