#pragma once
#include <filesystem>
#include <optional>

namespace nurvo::os {

// The running program's file (/proc/self/exe, GetModuleFileNameW); none when the system cannot
// tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace nurvo::os
