/*
 * Builds the Direct3D 11 video-processor path that turns a captured BGRA texture into an NV12
 * frame. create_video_processor makes an enumerator, a processor, and a BGRA input texture with
 * its input view. It then fixes the colour spaces, the letterbox destination and any rotation on
 * the processor once. The backend keeps one such processor: rebuild_input replaces it for a new
 * source size, make_frame makes NV12 textures with output views tied to its enumerator, and
 * convert copies each source into the input texture and blits it into a frame.
 * open_video_interfaces must fill the video device and context first, since the processor, views
 * and blits all go through them.
 */
#include "media/win/video/d3d11_nv12.h"

#include "media/win/hresult_text.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;

// Any value other than the three turns, none included, gives identity.
D3D11_VIDEO_PROCESSOR_ROTATION processor_rotation(QuarterTurns turn) noexcept {
    switch (turn) {
        case QuarterTurns::one:
            return D3D11_VIDEO_PROCESSOR_ROTATION_90;
        case QuarterTurns::two:
            return D3D11_VIDEO_PROCESSOR_ROTATION_180;
        case QuarterTurns::three:
            return D3D11_VIDEO_PROCESSOR_ROTATION_270;
        case QuarterTurns::none:
            break;
    }
    return D3D11_VIDEO_PROCESSOR_ROTATION_IDENTITY;
}

class D3d11Nv12Backend final : public Nv12Backend {
  public:
    D3d11Nv12Backend(D3d11Devices devices, Size output, std::uint32_t fps, QuarterTurns turn)
        : devices_(std::move(devices)), output_(output), fps_(fps), turn_(turn) {}

    Result<void> rebuild_input(Size source) override {
        // On failure processor_ keeps the previous processor, since it is only replaced after
        // success.
        Result<VideoProcessor> made =
            create_video_processor(devices_, source, output_, fps_, turn_);
        if (!made) {
            return fail(made.error());
        }
        processor_ = std::move(*made);
        return {};
    }

    // The output view is made against the current processor's enumerator, so frames can only be
    // made after rebuild_input.
    Result<std::shared_ptr<media::FrameTexture>> make_frame() override {
        // The frame gets the render-target binding because the processor writes it through an
        // output view.
        Result<ComPtr<ID3D11Texture2D>> texture =
            create_texture(devices_.device.Get(), output_.width, output_.height, nv12_format,
                           D3D11_BIND_RENDER_TARGET);
        if (!texture) {
            return fail(texture.error());
        }
        D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC desc{};
        desc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = 0;
        ComPtr<ID3D11VideoProcessorOutputView> view;
        const HRESULT hr = devices_.video_device->CreateVideoProcessorOutputView(
            texture->Get(), processor_.enumerator.Get(), &desc, &view);
        if (FAILED(hr)) {
            return fail(win::hresult_text("output view", hr));
        }
        if (!view) {
            return fail("no output view");
        }
        return std::shared_ptr<media::FrameTexture>(
            std::make_shared<D3d11Frame>(std::move(*texture), std::move(view)));
    }

    Result<void> convert(const SourceImage& image, media::FrameTexture& target) override {
        // Every picture and frame of this backend is of these two kinds.
        const auto& source = static_cast<const D3d11SourceImage&>(image);
        auto& frame = static_cast<D3d11Frame&>(target);
        // The input view was made for the processor's own input texture, so each lent source is
        // copied there. CopyResource needs equal size and format, so the source must be BGRA at
        // the processor's unturned input size.
        devices_.context->CopyResource(processor_.input.Get(), source.texture());
        D3D11_VIDEO_PROCESSOR_STREAM stream{};
        stream.Enable = TRUE;
        stream.OutputIndex = 0;
        stream.InputFrameOrField = 0;
        stream.pInputSurface = processor_.input_view.Get();
        // The blit uses one stream at output frame 0; the stream and output state set in
        // create_video_processor applies to every blit.
        const HRESULT hr = devices_.video_context->VideoProcessorBlt(processor_.processor.Get(),
                                                                     frame.view(), 0, 1, &stream);
        if (FAILED(hr)) {
            return fail(win::hresult_text("VideoProcessorBlt", hr));
        }
        return {};
    }

  private:
    D3d11Devices devices_;
    Size output_;
    std::uint32_t fps_;
    QuarterTurns turn_;
    VideoProcessor processor_;
};

}  // namespace

Result<ComPtr<ID3D11Texture2D>> create_texture(ID3D11Device* device, std::uint32_t width,
                                               std::uint32_t height, DXGI_FORMAT format,
                                               UINT bind_flags) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind_flags;
    desc.CPUAccessFlags = 0;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> texture;
    const HRESULT hr = device->CreateTexture2D(&desc, nullptr, &texture);
    if (FAILED(hr)) {
        return fail(win::hresult_text("CreateTexture2D", hr));
    }
    // A success code with no texture is still a failure.
    if (!texture) {
        return fail("CreateTexture2D returned nothing");
    }
    return texture;
}

Result<VideoProcessor> create_video_processor(const D3d11Devices& devices, Size source, Size output,
                                              std::uint32_t fps, QuarterTurns turn) {
    // The texture and content description use the unturned size; the letterbox rectangle below
    // uses the size as shown.
    const Size input = unrotated_size(source, turn);
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
    content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
    // The same rate goes in and out.
    content.InputFrameRate = DXGI_RATIONAL{fps, 1};
    content.InputWidth = input.width;
    content.InputHeight = input.height;
    content.OutputFrameRate = DXGI_RATIONAL{fps, 1};
    content.OutputWidth = output.width;
    content.OutputHeight = output.height;
    content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
    VideoProcessor made;
    // The enumerator comes first, because the processor and the input view are both made from it.
    HRESULT hr = devices.video_device->CreateVideoProcessorEnumerator(&content, &made.enumerator);
    if (FAILED(hr)) {
        return fail(win::hresult_text("video processor enumerator", hr));
    }
    hr = devices.video_device->CreateVideoProcessor(made.enumerator.Get(), 0, &made.processor);
    if (FAILED(hr)) {
        return fail(win::hresult_text("video processor", hr));
    }
    // No bind flags are set, because this texture is only filled by CopyResource in convert.
    Result<ComPtr<ID3D11Texture2D>> texture =
        create_texture(devices.device.Get(), input.width, input.height, bgra_format, 0);
    if (!texture) {
        return fail(texture.error());
    }
    made.input = std::move(*texture);
    D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC view{};
    view.FourCC = 0;
    view.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
    view.Texture2D.MipSlice = 0;
    view.Texture2D.ArraySlice = 0;
    hr = devices.video_device->CreateVideoProcessorInputView(
        made.input.Get(), made.enumerator.Get(), &view, &made.input_view);
    if (FAILED(hr)) {
        return fail(win::hresult_text("input view", hr));
    }
    if (!made.input_view) {
        return fail("no input view");
    }
    ID3D11VideoContext* context = devices.video_context.Get();
    // Source: RGB at full range; output: BT.709 YCbCr at studio range (16-235).
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE input_space{};
    // These settings stay on the processor for every later blit.
    context->VideoProcessorSetStreamColorSpace(made.processor.Get(), 0, &input_space);
    D3D11_VIDEO_PROCESSOR_COLOR_SPACE output_space{};
    output_space.YCbCr_Matrix = 1;
    output_space.Nominal_Range = D3D11_VIDEO_PROCESSOR_NOMINAL_RANGE_16_235;
    context->VideoProcessorSetOutputColorSpace(made.processor.Get(), &output_space);
    // letterbox fits the shown source size inside the output size, and the processor draws only
    // into that rectangle.
    const Rect target = letterbox(source, output);
    const RECT rect{target.left, target.top, target.right, target.bottom};
    context->VideoProcessorSetStreamDestRect(made.processor.Get(), 0, TRUE, &rect);
    context->VideoProcessorSetStreamFrameFormat(made.processor.Get(), 0,
                                                D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE);
    if (turn != QuarterTurns::none) {
        context->VideoProcessorSetStreamRotation(made.processor.Get(), 0, TRUE,
                                                 processor_rotation(turn));
    }
    return made;
}

Result<void> open_video_interfaces(D3d11Devices& devices) {
    // As queries the device and fills the field; a device without video support fails here.
    HRESULT hr = devices.device.As(&devices.video_device);
    if (FAILED(hr)) {
        return fail(win::hresult_text("ID3D11VideoDevice", hr));
    }
    hr = devices.context.As(&devices.video_context);
    if (FAILED(hr)) {
        return fail(win::hresult_text("ID3D11VideoContext", hr));
    }
    return {};
}

std::unique_ptr<Nv12Backend> make_d3d11_nv12_backend(D3d11Devices devices, Size output,
                                                     std::uint32_t fps, QuarterTurns turn) {
    // The backend starts with an empty processor, so rebuild_input must run before frames are made
    // or converted.
    return std::make_unique<D3d11Nv12Backend>(std::move(devices), output, fps, turn);
}

}  // namespace nurvo::video
