#pragma once
#include <cstdint>

namespace nurvo::os {

// The calling process's id, as the system numbers processes.
std::uint32_t current_process_id() noexcept;

// Whether a process with this id runs now (one that exists but may not be looked at counts as
// running). Ids are reused: a true answer may name another program.
bool process_runs(std::uint32_t process_id) noexcept;

}  // namespace nurvo::os
