#pragma once
#include <cstdint>

namespace nurvo::os {

// The calling process's id, as the system numbers processes.
std::uint32_t current_process_id() noexcept;

}  // namespace nurvo::os
