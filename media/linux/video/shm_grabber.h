#pragma once
// Pictures taken through MIT-SHM: one shared-memory segment attached to the X server, into
// which the server copies a drawable's pixels. The segment is private to its owner (0600) and
// marked for removal as soon as the server has attached it, so a crash leaks nothing. It is
// made again, larger, when a bigger picture is asked for.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "core/support/result.h"
#include "media/linux/video/x11_image.h"
#include "media/video/geometry.h"

namespace nurvo::media {

class ShmGrabber {
  public:
    explicit ShmGrabber(xcb_connection_t* connection) : connection_(connection) {}
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;
    ~ShmGrabber();

    // Makes sure the segment holds a 32-bit picture of `size`.
    Result<void> reserve(video::Size size);
    // Copies the rectangle at (x, y) of `size` from `drawable` into the segment.
    Result<BgrxImage> grab(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                           video::Size size);

  private:
    void release() noexcept;

    xcb_connection_t* connection_;
    std::uint32_t segment_ = 0;  // the server's name for it; 0 while none
    std::uint8_t* memory_ = nullptr;
    std::size_t bytes_ = 0;
};

}  // namespace nurvo::media
