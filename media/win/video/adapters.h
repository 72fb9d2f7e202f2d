#pragma once
// The graphics adapters as DXGI lists them, each with the record the encoder plan reads.

#include <windows.h>
#include <dxgi.h>
#include <wrl/client.h>

#include <vector>

#include "core/gpu/encoder_plan.h"

namespace nurvo::video {

struct AdapterEntry {
    gpu::GpuAdapter record;
    Microsoft::WRL::ComPtr<IDXGIAdapter1> adapter;
};

// In DXGI's order; adapters whose description cannot be read are left out, and a factory that
// cannot be made gives an empty list.
std::vector<AdapterEntry> enumerate_adapters();

}  // namespace nurvo::video
