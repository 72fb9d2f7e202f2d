/*
 * Wraps DXGI Desktop Duplication for one monitor. duplicate_output goes from the Direct3D device
 * to its adapter and finds the output that shows the monitor. DxgiDuplicator then acquires frames:
 * it turns their present time from performance-counter ticks into 100 ns units and lends each
 * texture as a source image. release_frame hands each frame back, and reopen rebuilds the
 * duplication after access is lost.
 */
#include "media/win/video/dxgi_duplication.h"

#include "media/clock_math.h"
#include "media/win/hresult_text.h"

namespace nurvo::video {
namespace {

using Microsoft::WRL::ComPtr;

std::int64_t performance_frequency() noexcept {
    LARGE_INTEGER frequency{};
    return ::QueryPerformanceFrequency(&frequency) != 0 ? frequency.QuadPart : 0;
}

}  // namespace

Result<ComPtr<IDXGIOutputDuplication>> duplicate_output(ID3D11Device* device, HMONITOR monitor) {
    ComPtr<IDXGIDevice> dxgi_device;
    HRESULT hr = device->QueryInterface(__uuidof(IDXGIDevice),
                                        reinterpret_cast<void**>(dxgi_device.GetAddressOf()));
    if (FAILED(hr)) {
        return fail(win::hresult_text("IDXGIDevice", hr));
    }
    ComPtr<IDXGIAdapter> adapter;
    hr = dxgi_device->GetAdapter(&adapter);
    if (FAILED(hr) || !adapter) {
        // A success with no adapter is reported with S_OK, whose code prints as 0x00000000.
        return fail(win::hresult_text("GetAdapter", FAILED(hr) ? hr : S_OK));
    }
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIOutput> output;
        if (FAILED(adapter->EnumOutputs(index, &output)) || !output) {
            break;
        }
        DXGI_OUTPUT_DESC desc{};
        // Outputs whose description cannot be read, or that show another monitor, are skipped.
        if (FAILED(output->GetDesc(&desc)) || desc.Monitor != monitor) {
            continue;
        }
        ComPtr<IDXGIOutput1> output1;
        hr = output.As(&output1);
        if (FAILED(hr)) {
            return fail(win::hresult_text("IDXGIOutput1", hr));
        }
        ComPtr<IDXGIOutputDuplication> duplication;
        hr = output1->DuplicateOutput(device, &duplication);
        if (FAILED(hr) || !duplication) {
            return fail(win::hresult_text("DuplicateOutput", FAILED(hr) ? hr : S_OK));
        }
        return duplication;
    }
    // No output of this adapter shows the monitor.
    return fail(std::string(other_gpu_message));
}

RotatedSource duplication_source(IDXGIOutputDuplication* duplication) {
    DXGI_OUTDUPL_DESC desc{};
    duplication->GetDesc(&desc);
    return rotated_source(Size{desc.ModeDesc.Width, desc.ModeDesc.Height},
                          static_cast<std::uint32_t>(desc.Rotation));
}

DxgiDuplicator::DxgiDuplicator(ComPtr<ID3D11Device> device, HMONITOR monitor,
                               ComPtr<IDXGIOutputDuplication> duplication)
    : device_(std::move(device)),
      monitor_(monitor),
      duplication_(std::move(duplication)),
      counter_frequency_(performance_frequency()) {}

DxgiDuplicator::~DxgiDuplicator() {
    release_frame();
}

AcquireOutcome DxgiDuplicator::acquire(std::uint32_t timeout_ms) {
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    const HRESULT hr = duplication_->AcquireNextFrame(timeout_ms, &info, &resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) {
        return AcquireTimedOut{};
    }
    if (hr == DXGI_ERROR_ACCESS_LOST) {
        return AccessLost{};
    }
    if (FAILED(hr)) {
        return AcquireFailed{win::hresult_text("AcquireNextFrame", hr)};
    }
    // Set before any early return, so release_frame hands this frame back even when it has no
    // image.
    holding_ = true;
    resource_ = std::move(resource);
    const std::int64_t present = info.LastPresentTime.QuadPart;
    // A zero present time means the desktop image did not change, for example when only the
    // pointer moved; such a frame carries no time and no image.
    if (present == 0) {
        return DuplicatedFrame{0, nullptr};
    }
    DuplicatedFrame frame{media::counter_to_100ns(present, counter_frequency_), nullptr};
    // The image is valid until release_frame resets the texture; a resource that is not a texture
    // leaves frame.image null.
    if (resource_ && SUCCEEDED(resource_.As(&texture_))) {
        image_ = D3d11SourceImage(texture_.Get());
        frame.image = &image_;
    }
    return frame;
}

void DxgiDuplicator::release_frame() {
    // The texture goes before the frame is handed back, within the same pass.
    texture_.Reset();
    resource_.Reset();
    // holding_ makes a second call, such as the destructor's, do nothing beyond the resets.
    if (holding_) {
        holding_ = false;
        duplication_->ReleaseFrame();
    }
}

Result<Size> DxgiDuplicator::reopen() {
    // The new duplication is made first; if that fails, the old one and any held frame stay as
    // they were.
    Result<ComPtr<IDXGIOutputDuplication>> reopened = duplicate_output(device_.Get(), monitor_);
    if (!reopened) {
        return fail(reopened.error());
    }
    // The held frame belongs to the old duplication, so it is handed back before that duplication
    // is replaced.
    release_frame();
    duplication_ = std::move(*reopened);
    return duplication_source(duplication_.Get()).source;
}

}  // namespace nurvo::video
