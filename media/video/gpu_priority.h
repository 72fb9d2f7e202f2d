#pragma once
// The GPU scheduling priority applied to the process. It changes only when a capture asks for
// another one than the one in force; asking again for the one in force is logged once per
// process.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>

#include "core/config/enums.h"

namespace nurvo::video {

// Sets the process's scheduling priority class (2 normal, 4 high); returns its NTSTATUS, 0 on
// success.
using ApplyPriorityClass = std::function<std::uint32_t(std::uint32_t priority_class)>;

class GpuPriorityState {
  public:
    // Brings the process to `requested`, logging under `log_target`. A failed call is logged as a
    // warning and leaves the applied priority as it was.
    void apply(config::GpuPriority requested, const ApplyPriorityClass& set_class,
               std::string_view log_target);

    config::GpuPriority applied() const;

  private:
    mutable std::mutex mutex_;
    config::GpuPriority applied_ = config::GpuPriority::normal;
    bool unchanged_logged_ = false;
};

// The process's one state.
GpuPriorityState& process_gpu_priority();

}  // namespace nurvo::video
