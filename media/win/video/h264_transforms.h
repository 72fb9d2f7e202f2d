#pragma once
// The hardware H.264 encoder transforms Media Foundation lists for NV12 input, in its sorted
// order; the probes count them, the encoder set-up picks one.

#include <windows.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

namespace nurvo::video {

// MFTEnumEx with the hardware and sort-and-filter flags; the non-null activation objects.
HRESULT list_hardware_h264_transforms(std::vector<Microsoft::WRL::ComPtr<IMFActivate>>& found);

// Counts the transforms with Media Foundation started for the calling thread for the while;
// 0 on any failure.
std::uint32_t count_hardware_h264_encoders();

}  // namespace nurvo::video
