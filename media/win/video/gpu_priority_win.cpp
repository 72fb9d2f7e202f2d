/*
 * Applies a requested GPU priority for capture: the shared state always sets the process
 * scheduling class, and a high request with a device also raises that device's GPU thread
 * priority.
 */
#include "media/win/video/gpu_priority_win.h"

#include <dxgi.h>
#include <wrl/client.h>

#include "core/log/log.h"
#include "media/win/hresult_text.h"
#include "media/win/video/mf_h264_encoder.h"
#include "media/win/video/system_calls.h"

namespace nurvo::video {

void apply_gpu_priority(GpuPriorityState& state, config::GpuPriority requested,
                        ID3D11Device* device) {
    state.apply(requested, win::set_process_scheduling_priority_class, win_video_log_target);
    if (requested != config::GpuPriority::high || device == nullptr) {
        return;
    }
    Microsoft::WRL::ComPtr<IDXGIDevice> dxgi_device;
    HRESULT hr = device->QueryInterface(__uuidof(IDXGIDevice),
                                        reinterpret_cast<void**>(dxgi_device.GetAddressOf()));
    if (SUCCEEDED(hr)) {
        // 7 is the top of the range DXGI accepts (-7 to 7); a refusal is only logged at debug
        // level and capture goes on.
        hr = dxgi_device->SetGPUThreadPriority(7);
    }
    if (FAILED(hr)) {
        NURVO_LOG_DEBUG(win_video_log_target, "GPU thread priority unchanged: {}",
                        win::hresult_text("SetGPUThreadPriority", hr));
    }
}

}  // namespace nurvo::video
