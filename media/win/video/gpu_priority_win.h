#pragma once
// The GPU priority of a capture on Windows: the process's scheduling priority class through the
// shared state, and the device's GPU thread priority when high is asked for.

#include <windows.h>
#include <d3d11.h>

#include "core/config/enums.h"
#include "media/video/gpu_priority.h"

namespace nurvo::video {

void apply_gpu_priority(GpuPriorityState& state, config::GpuPriority requested,
                        ID3D11Device* device);

}  // namespace nurvo::video
