#pragma once
// The X connection of one capture run: opened from DISPLAY with the checks capture needs
// (MIT-SHM, a 32-bit little-endian pixel format), and a way for another thread to shut its
// socket down so that no X call can hold up a stop, even on a frozen server.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/support/result.h"
#include "media/linux/x11/connection.h"

namespace nurvo::media {

// The reason text of an XCB connection error code ("connection failed", …).
std::string_view xcb_connection_error_text(int code) noexcept;

// Opens `display` (the value of DISPLAY; none when unset) and checks that capture can work
// there: "cannot open the X display …", "the X server has no MIT-SHM extension",
// "unsupported X pixel format (depth {}, {} bits per pixel)".
Result<std::unique_ptr<x11::Connection>> open_capture_display(
    const std::optional<std::string>& display);

// The pixel format check for a drawable of `depth`: only 24 and 32-bit depths stored as 32-bit
// little-endian pixels (BGR0) are taken.
Result<void> check_pixel_format(const xcb_setup_t& setup, std::uint8_t depth);

// The socket of a run's X connection, for a thread other than the one using it. Shutting it down
// makes every waiting and later X call of that connection fail at once. A socket attached after
// the shut-down is shut at once; the owner detaches before it closes the connection, so a reused
// descriptor number is never touched.
class SocketShutdown {
  public:
    void attach(int fd);
    void detach();
    void shut_down();

  private:
    std::mutex mutex_;
    int fd_ = -1;
    bool shut_ = false;
};

}  // namespace nurvo::media
