#pragma once
// Desktop Duplication of one monitor on the capture device's adapter, and its binding to the
// duplication loop.

#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <wrl/client.h>

#include <string_view>

#include "core/support/result.h"
#include "media/video/display_rotation.h"
#include "media/video/duplication_loop.h"
#include "media/win/video/d3d11_nv12.h"

namespace nurvo::video {

inline constexpr std::string_view other_gpu_message =
    "this monitor is connected to a different GPU than the encoder (DXGI duplication needs the "
    "same GPU)";
inline constexpr std::string_view dxgi_thread_name = "nurvo-dxgi";
inline constexpr std::string_view dxgi_source_text = "video (DXGI duplication)";

// The duplication of the output of `device`'s adapter that shows `monitor`.
Result<Microsoft::WRL::ComPtr<IDXGIOutputDuplication>> duplicate_output(ID3D11Device* device,
                                                                        HMONITOR monitor);

// The source size (as the desktop shows it) and the turn of a duplication.
RotatedSource duplication_source(IDXGIOutputDuplication* duplication);

class DxgiDuplicator final : public Duplicator {
  public:
    DxgiDuplicator(Microsoft::WRL::ComPtr<ID3D11Device> device, HMONITOR monitor,
                   Microsoft::WRL::ComPtr<IDXGIOutputDuplication> duplication);
    DxgiDuplicator(const DxgiDuplicator&) = delete;
    DxgiDuplicator& operator=(const DxgiDuplicator&) = delete;
    ~DxgiDuplicator() override;

    AcquireOutcome acquire(std::uint32_t timeout_ms) override;
    void release_frame() override;
    Result<Size> reopen() override;

  private:
    Microsoft::WRL::ComPtr<ID3D11Device> device_;
    HMONITOR monitor_;
    Microsoft::WRL::ComPtr<IDXGIOutputDuplication> duplication_;
    Microsoft::WRL::ComPtr<IDXGIResource> resource_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture_;
    D3d11SourceImage image_{nullptr};
    bool holding_ = false;
    std::int64_t counter_frequency_ = 0;
};

}  // namespace nurvo::video
