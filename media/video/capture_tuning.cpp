/*
 * Keeps the process-wide capture tuning in one function-local static guarded by a mutex. Setting
 * replaces both fields together, and reading returns a copy taken under the same lock.
 */
#include "media/video/capture_tuning.h"

#include <mutex>

namespace nurvo::video {
namespace {

struct TuningSlot {
    std::mutex mutex;
    CaptureTuning tuning;
};

TuningSlot& slot() {
    // Built on first use, with thread-safe initialization; until the first set, it holds
    // CaptureTuning's defaults.
    static TuningSlot instance;
    return instance;
}

}  // namespace

void set_capture_tuning(config::GpuPriority gpu_priority, config::CaptureRate capture_rate) {
    TuningSlot& s = slot();
    std::lock_guard lock(s.mutex);
    s.tuning = CaptureTuning{gpu_priority, capture_rate};
}

CaptureTuning capture_tuning() {
    TuningSlot& s = slot();
    std::lock_guard lock(s.mutex);
    return s.tuning;
}

}  // namespace nurvo::video
