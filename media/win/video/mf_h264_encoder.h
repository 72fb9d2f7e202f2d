#pragma once
// The hardware H.264 encoder of Media Foundation for one capture run: the transform of the
// capture adapter's vendor, asynchronous, fed Direct3D 11 textures of the capture device through
// a DXGI device manager, with the plan's codec values and media types; and its binding to the
// encode loop.

#include <windows.h>
#include <d3d11.h>
#include <mfobjects.h>
#include <mftransform.h>
#include <strmif.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/gpu/encoder_plan.h"
#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/async_encoder.h"
#include "media/video/geometry.h"
#include "media/win/video/h264_transforms.h"

namespace nurvo::video {

inline constexpr std::string_view win_video_log_target = "nurvo_media::win::video";
inline constexpr std::string_view no_hardware_encoder_message =
    "no hardware H.264 encoder (MFT) found";

struct MfH264Encoder {
    std::unique_ptr<AsyncH264Encoder> encoder;
    std::string description;  // "{name} (Nvenc via MF, H.264 20/30 Mbps, GOP 120, B 2)"
};

// MFCreateMediaType.
HRESULT create_media_type_object(IMFMediaType** type);
// MFCreateDXGIDeviceManager.
HRESULT create_dxgi_device_manager(UINT* reset_token, IMFDXGIDeviceManager** manager);
// MFCreateDXGISurfaceBuffer over the Direct3D 11 texture of a converted frame, subresource 0.
HRESULT create_surface_buffer(const media::FrameTexture& frame, IMFMediaBuffer** buffer);

// The calls of the set-up and of the feed that reach the system's encoders, textures and media
// types; the system's own unless a test scripts them.
struct MfEncoderCalls {
    std::function<HRESULT(IMFMediaType**)> create_media_type = create_media_type_object;
    std::function<HRESULT(std::vector<Microsoft::WRL::ComPtr<IMFActivate>>&)> list_transforms =
        list_hardware_h264_transforms;
    std::function<HRESULT(UINT*, IMFDXGIDeviceManager**)> create_device_manager =
        create_dxgi_device_manager;
    std::function<HRESULT(const media::FrameTexture&, IMFMediaBuffer**)> surface_buffer =
        create_surface_buffer;
};

// Runs on the capture thread, which has started Media Foundation.
Result<MfH264Encoder> create_h264_encoder(ID3D11Device* device,
                                          std::optional<std::uint32_t> vendor_id, Size output,
                                          const gpu::EncoderPlan& plan,
                                          const MfEncoderCalls& calls = {});

// The plan's six codec values through the transform's ICodecAPI, if it has one. Never fails.
void configure_codec_api(IMFTransform* transform, const gpu::EncoderPlan& plan,
                         std::uint32_t mean_bps, std::uint32_t peak_bps, bool report_failures);

// One VT_UI4 codec value; a refusal is logged ("encoder ignores {}={}: {}") when reporting.
void set_codec_value(ICodecAPI* codec, bool report_failures, const GUID& property,
                     std::uint32_t value, std::string_view label);

// End of stream, flush and end of streaming; failures are ignored.
void end_encoder_stream(IMFTransform* transform) noexcept;

}  // namespace nurvo::video
