#pragma once
// Start at login on Linux: an XDG autostart entry ($XDG_CONFIG_HOME/autostart/nurvo.desktop)
// whose Exec line holds the service's command line, quoted by the Desktop Entry rules.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/result.h"
#include "media/linux/xdg_dirs.h"

namespace nurvo::xdg {

// The service's command line as arguments: the first in double quotes (else up to the first
// space), the rest split at each space.
std::vector<std::string> command_arguments(std::string_view command_line);

// The service's form of arguments: the first in double quotes, the rest as they are, joined by
// spaces. command_line_of(command_arguments(c)) == c for every command the service writes.
std::string command_line_of(const std::vector<std::string>& arguments);

// The Exec value of the arguments as written in the file: each argument that needs it quoted
// ('"', '`', '$' and '\' escaped inside the quotes), '%' doubled, then the file's own escapes.
std::string exec_value(const std::vector<std::string>& arguments);

// The whole entry file.
std::string desktop_entry_text(std::string_view name, const std::vector<std::string>& arguments);

// The arguments of the Exec line of an entry file; none when the file has no valid
// application entry (or the entry is hidden).
std::optional<std::vector<std::string>> entry_arguments(std::string_view entry_text);

// $XDG_CONFIG_HOME/autostart/, else $HOME/.config/autostart/, with "nurvo.desktop" (the dev
// flavour: "nurvo-dev.desktop"); none without a home.
std::optional<std::filesystem::path> autostart_file(const Environment& environment, bool dev);

// Writes the entry through a flushed temporary sibling renamed over it; none removes it (a
// missing entry is removed successfully). Errors read "autostart entry {path}: {reason}".
Result<void> write_autostart(const std::filesystem::path& file, std::string_view name,
                             const std::optional<std::string>& command_line);

// The command line the entry starts, in the service's form; none when missing or invalid.
std::optional<std::string> read_autostart(const std::filesystem::path& file);

}  // namespace nurvo::xdg
