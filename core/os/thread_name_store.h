#pragma once
// The per-thread copy of the name that set_current_thread_name keeps (both halves call it).
#include <string_view>

namespace nurvo::os {

void keep_thread_name(std::string_view name) noexcept;

}  // namespace nurvo::os
