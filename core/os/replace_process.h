#pragma once
// Handing the process over to a sibling program: the small programs of the Linux build (the
// command line, the stream-copy export worker) run the commands that need the heavy libraries
// by replacing themselves with the program that links them, so the process id, the standard
// streams, the environment and the exit status stay the caller's. The Windows build is one
// executable and has no use for it.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/support/result.h"

namespace nurvo::os {

// `file_name` in the folder of the running executable; none when the system cannot tell where
// that is.
std::optional<std::filesystem::path> program_beside(std::string_view file_name);

// Runs `program` in place of this process with `arguments` as its whole argument vector (the
// first being the name it is started under). Returns only when that fails: "cannot start
// {program}: {reason}".
Error replace_process(const std::filesystem::path& program, std::span<const std::string> arguments);

}  // namespace nurvo::os
