#pragma once
// The Media Foundation AAC encoder behind the track's encoder seam: the system's AAC encoder
// transform, used directly (no sink writer), fed whole blocks of 16-bit stereo PCM and drained
// after each one.

#include <windows.h>

#include <mftransform.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "core/support/result.h"
#include "media/audio/aac_encoder.h"

namespace nurvo::media {

// Makes the transform; tests hand in scripted ones.
using AacTransformFactory = std::function<Result<Microsoft::WRL::ComPtr<IMFTransform>>()>;

// The system's AAC encoder (CLSID_AACMFTEncoder); the error is worded with "AAC encoder".
Result<Microsoft::WRL::ComPtr<IMFTransform>> create_system_aac_transform();

// Sets the transform up for the bitrate setting: output type (AAC) before input type (PCM),
// then begin streaming and start of stream. On failure the transform is released.
Result<std::unique_ptr<audio::AacEncoder>> make_mf_aac_encoder(
    std::uint32_t bitrate_kbps, const AacTransformFactory& make_transform);

}  // namespace nurvo::media
