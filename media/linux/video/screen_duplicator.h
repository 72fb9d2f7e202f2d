#pragma once
// Screen capture "X11 SHM": the duplication of one monitor, pulled on the frame grid from the
// root window through MIT-SHM. A RandR screen change counts as a lost duplication; reopening
// reads the monitor again.

#include <memory>
#include <optional>
#include <string>

#include "media/linux/video/frame_ticker.h"
#include "media/linux/video/screen_area.h"
#include "media/linux/video/shm_grabber.h"
#include "media/linux/x11/connection.h"
#include "media/video/duplication_loop.h"
#include "media/video/engine_clock.h"

namespace nurvo::media {

inline constexpr std::string_view connection_lost_message = "X connection lost";

class ScreenDuplicator final : public video::Duplicator {
  public:
    // Asks the server for screen-change notifications on the root.
    ScreenDuplicator(x11::Connection& connection, ScreenArea area, std::uint32_t fps,
                     std::shared_ptr<video::EngineClock> clock);

    video::AcquireOutcome acquire(std::uint32_t timeout_ms) override;
    void release_frame() override {}
    Result<video::Size> reopen() override;

  private:
    // True when a screen change was announced since the last look.
    bool screen_changed();

    x11::Connection& connection_;
    ScreenArea area_;
    FrameTicker ticker_;
    ShmGrabber grabber_;
    std::shared_ptr<video::EngineClock> clock_;
    std::uint8_t randr_first_event_ = 0;
    BgrxImage image_;
};

}  // namespace nurvo::media
