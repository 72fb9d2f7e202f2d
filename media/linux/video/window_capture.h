#pragma once
// Window capture "X11 Composite": the window is redirected off-screen (automatic redirection,
// so it still shows), and on every tick of the frame grid its own pixmap is read through
// MIT-SHM, whole even where other windows cover it. The window is followed by its events: a
// new size names the pixmap again, an unmapped window gives no frames until it is mapped
// again, a destroyed one gives none at all.

#include <xcb/xcb.h>

#include <memory>
#include <optional>

#include "core/support/result.h"
#include "media/linux/video/shm_grabber.h"
#include "media/linux/x11/connection.h"
#include "media/video/engine_clock.h"
#include "media/video/frame_arrival_handler.h"
#include "media/video/geometry.h"
#include "media/video/run_signals.h"

namespace nurvo::media {

inline constexpr std::string_view composite_source_text = "video (X11 Composite)";

class WindowCapture {
  public:
    // Redirects `window` and starts following it. Fails when the window cannot be redirected
    // or its pixel format is not BGR0.
    static Result<std::unique_ptr<WindowCapture>> open(x11::Connection& connection,
                                                       xcb_window_t window);
    WindowCapture(const WindowCapture&) = delete;
    WindowCapture& operator=(const WindowCapture&) = delete;
    // Undoes the redirection and frees the pixmap; the window may be gone by then.
    ~WindowCapture();

    video::Size size() const noexcept { return size_; }

    // The capture thread's loop: one frame per tick to `handler` while the window shows, until
    // `stop` is set. A lost connection ends it with one `Stopped` on `service`.
    void run(video::FrameArrivalHandler& handler, std::uint32_t fps, const video::StopFlag& stop,
             video::SenderSlot& service, video::EngineClock& clock);

    // Makes the next picture come in the window's new size (the frame handler's recreate).
    Result<void> recreate(video::Size size);

  private:
    class Frame;

    WindowCapture(x11::Connection& connection, xcb_window_t window, video::Size size, bool mapped);
    void take_events();
    Result<BgrxImage> grab();

    x11::Connection& connection_;
    xcb_window_t window_;
    video::Size size_;  // the window's size as its events tell it
    bool mapped_;
    bool destroyed_ = false;
    bool naming_failed_ = false;  // logged once per failing stretch
    xcb_pixmap_t pixmap_ = XCB_NONE;
    video::Size pixmap_size_;
    ShmGrabber grabber_;
};

}  // namespace nurvo::media
