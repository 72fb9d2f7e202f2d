#pragma once
// Windows.Graphics.Capture: the process's activation factories, the capture item of a window or
// a monitor (the backend choice's steps), and the free-threaded session that hands each frame to
// the engines' frame-arrival handler.

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <optional>

#include "core/support/result.h"
#include "media/video/backend_choice.h"
#include "media/video/frame_arrival_handler.h"
#include "media/win/video/winrt_capture_abi.h"

namespace nurvo::video {

// The item attempt for one target: a window (asked only for window targets) and its or the
// target monitor.
class WgcItemSteps final : public CaptureItemSteps {
  public:
    WgcItemSteps(HWND window, HMONITOR monitor) : window_(window), monitor_(monitor) {}

    bool supported() override;
    Result<void> open_factory() override;
    Result<void> item_for_window() override;
    Result<void> item_for_monitor() override;

    // The item made by the last successful step.
    const Microsoft::WRL::ComPtr<win::abi::IGraphicsCaptureItem>& item() const noexcept {
        return item_;
    }

  private:
    HWND window_;
    HMONITOR monitor_;
    Microsoft::WRL::ComPtr<win::abi::IGraphicsCaptureItemInterop> factory_;
    Microsoft::WRL::ComPtr<win::abi::IGraphicsCaptureItem> item_;
};

struct WgcSession {
    Microsoft::WRL::ComPtr<win::abi::IGraphicsCaptureSession> session;
    Microsoft::WRL::ComPtr<win::abi::IDirect3D11CaptureFramePool> pool;

    // Closes the session, then the pool; failures are ignored.
    void close() noexcept;
};

struct WgcStart {
    ID3D11Device* device = nullptr;
    win::abi::IGraphicsCaptureItem* item = nullptr;
    FrameArrivalSetup frames;                 // its source size is the pool's first buffer size
    std::optional<std::uint32_t> refresh_hz;  // when the monitor's rate is known
};

// Creates the pool and the session, sets the session up and starts capturing.
Result<WgcSession> start_wgc(WgcStart start);

}  // namespace nurvo::video
