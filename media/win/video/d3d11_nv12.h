#pragma once
// The Direct3D 11 half of the NV12 conversion: textures, the video processor that scales a BGRA
// picture into the letterbox rectangle of the output and converts it to BT.709 at studio range,
// and the conversion backend whose frames are NV12 textures with their output views.

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>

#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/display_rotation.h"
#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"

namespace nurvo::video {

inline constexpr DXGI_FORMAT bgra_format = DXGI_FORMAT_B8G8R8A8_UNORM;  // 87
inline constexpr DXGI_FORMAT nv12_format = DXGI_FORMAT_NV12;            // 103

// A texture of one mip level and one slice, default usage, no CPU access.
Result<Microsoft::WRL::ComPtr<ID3D11Texture2D>> create_texture(ID3D11Device* device,
                                                               std::uint32_t width,
                                                               std::uint32_t height,
                                                               DXGI_FORMAT format, UINT bind_flags);

struct VideoProcessor {
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorEnumerator> enumerator;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessor> processor;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> input;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorInputView> input_view;
};

// The Direct3D objects one conversion uses.
struct D3d11Devices {
    Microsoft::WRL::ComPtr<ID3D11Device> device;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    Microsoft::WRL::ComPtr<ID3D11VideoDevice> video_device;
    Microsoft::WRL::ComPtr<ID3D11VideoContext> video_context;
};

// The processor for pictures of `source` size (as the desktop shows them) into `output`. With a
// turn, the input texture has the picture's own (unturned) size and the processor turns it.
Result<VideoProcessor> create_video_processor(const D3d11Devices& devices, Size source, Size output,
                                              std::uint32_t fps,
                                              QuarterTurns turn = QuarterTurns::none);

// A captured texture, lent for one conversion.
class D3d11SourceImage final : public SourceImage {
  public:
    explicit D3d11SourceImage(ID3D11Texture2D* texture) : texture_(texture) {}
    ID3D11Texture2D* texture() const noexcept { return texture_; }

  private:
    ID3D11Texture2D* texture_;
};

// One NV12 frame of the pool: the texture the encoder reads and the view the processor writes.
class D3d11Frame final : public media::FrameTexture {
  public:
    D3d11Frame(Microsoft::WRL::ComPtr<ID3D11Texture2D> texture,
               Microsoft::WRL::ComPtr<ID3D11VideoProcessorOutputView> view)
        : texture_(std::move(texture)), view_(std::move(view)) {}

    ID3D11Texture2D* texture() const noexcept { return texture_.Get(); }
    ID3D11VideoProcessorOutputView* view() const noexcept { return view_.Get(); }

  private:
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
    Microsoft::WRL::ComPtr<ID3D11VideoProcessorOutputView> view_;
};

// Asks `devices.device` for its video device and context ("ID3D11VideoDevice",
// "ID3D11VideoContext").
Result<void> open_video_interfaces(D3d11Devices& devices);

std::unique_ptr<Nv12Backend> make_d3d11_nv12_backend(D3d11Devices devices, Size output,
                                                     std::uint32_t fps,
                                                     QuarterTurns turn = QuarterTurns::none);

}  // namespace nurvo::video
