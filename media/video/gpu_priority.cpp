/*
 * Tracks and changes the process-wide GPU scheduling priority through a setter the caller
 * supplies. One mutex guards the applied value and the log-once flag, so concurrent captures see a
 * consistent state.
 */
#include "media/video/gpu_priority.h"

#include "core/log/log.h"

namespace nurvo::video {
namespace {

std::string_view priority_name(config::GpuPriority priority) noexcept {
    return priority == config::GpuPriority::high ? "High" : "Normal";
}

}  // namespace

void GpuPriorityState::apply(config::GpuPriority requested, const ApplyPriorityClass& set_class,
                             std::string_view log_target) {
    std::lock_guard lock(mutex_);
    // The applied value starts at normal, so a first request for normal calls no setter and is
    // only logged, once.
    if (requested == applied_) {
        if (!unchanged_logged_) {
            unchanged_logged_ = true;
            NURVO_LOG_INFO(log_target, "GPU scheduling priority: {} (video.gpu_priority)",
                           priority_name(requested));
        }
        return;
    }
    const std::uint32_t priority_class = requested == config::GpuPriority::high ? 4 : 2;
    const std::uint32_t status = set_class(priority_class);
    // On a nonzero status applied_ keeps its old value, so the next request for the same priority
    // calls the setter again.
    if (status != 0) {
        NURVO_LOG_WARN(log_target, "GPU scheduling priority unchanged (NTSTATUS 0x{:08X})", status);
        return;
    }
    applied_ = requested;
    NURVO_LOG_INFO(log_target, "GPU scheduling priority: {} (video.gpu_priority)",
                   priority_name(requested));
}

config::GpuPriority GpuPriorityState::applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
}

GpuPriorityState& process_gpu_priority() {
    // A function-local static, built on the first call and shared by every caller after that.
    static GpuPriorityState state;
    return state;
}

}  // namespace nurvo::video
