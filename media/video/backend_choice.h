#pragma once
// Which capture interface a capture uses: Windows.Graphics.Capture when it can make a capture
// item, else (unless the settings insist on it) DXGI Desktop Duplication. The attempt stops at
// its first failure; the binding answers each of its steps.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/enums.h"
#include "core/support/result.h"

namespace nurvo::video {

// The steps of the item attempt, each answered by the platform binding.
class CaptureItemSteps {
  public:
    virtual ~CaptureItemSteps() = default;
    // The capture session's statics can be had and say capture is supported.
    virtual bool supported() = 0;
    // The item factory; its failure text.
    virtual Result<void> open_factory() = 0;
    // An item for the target window (only asked for window targets).
    virtual Result<void> item_for_window() = 0;
    // An item for the target monitor (for a window target: the window's monitor).
    virtual Result<void> item_for_monitor() = 0;

  protected:
    CaptureItemSteps() = default;
    CaptureItemSteps(const CaptureItemSteps&) = default;
    CaptureItemSteps& operator=(const CaptureItemSteps&) = default;
    CaptureItemSteps(CaptureItemSteps&&) noexcept = default;
    CaptureItemSteps& operator=(CaptureItemSteps&&) noexcept = default;
};

enum class CaptureInterface : unsigned char { graphics_capture, desktop_duplication };

struct BackendChoice {
    CaptureInterface chosen = CaptureInterface::graphics_capture;
    std::optional<std::string> window_note;   // the window fell back to its monitor
    std::optional<std::string> backend_note;  // Desktop Duplication instead
};

inline constexpr std::string_view forced_dxgi_reason = "DXGI forced by video.capture_backend";
inline constexpr std::string_view unsupported_reason =
    "Windows.Graphics.Capture is not supported here";

// Runs the item attempt (skipped when the setting forces DXGI) and decides. Fails with the
// attempt's reason only when the setting insists on WGC.
Result<BackendChoice> choose_backend(config::CaptureBackend setting, bool window_target,
                                     CaptureItemSteps& steps);

}  // namespace nurvo::video
