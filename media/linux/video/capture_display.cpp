/*
 * Opens the X connection for one capture and checks that the server can serve it. Opening fails,
 * with a readable reason, on an unset or empty DISPLAY, a refused connection, a missing MIT-SHM
 * extension, or a screen depth that check_pixel_format refuses. SocketShutdown holds the
 * connection's descriptor and a "shut" flag under one mutex, so attach, detach and shut_down may
 * run from different threads in any order.
 */
#include "media/linux/video/capture_display.h"

#include <sys/socket.h>
#include <xcb/shm.h>

#include <fmt/format.h>

namespace nurvo::media {

// Codes not listed here, including ones from newer XCB versions, fall back to "connection failed".
std::string_view xcb_connection_error_text(int code) noexcept {
    switch (code) {
        case XCB_CONN_ERROR:
            return "connection failed";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
            return "extension not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
            return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
            return "request too long";
        case XCB_CONN_CLOSED_PARSE_ERR:
            return "invalid display name";
        case XCB_CONN_CLOSED_INVALID_SCREEN:
            return "no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED:
            return "file descriptor passing failed";
        default:
            return "connection failed";
    }
}

Result<void> check_pixel_format(const xcb_setup_t& setup, std::uint8_t depth) {
    std::uint8_t bits = 0;
    const xcb_format_t* formats = xcb_setup_pixmap_formats(&setup);
    const int count = xcb_setup_pixmap_formats_length(&setup);
    // If several formats share the depth, the last one wins; if none matches, bits stays 0 and the
    // check fails. Depth 24 stored as 32 bits, least significant byte first, passes; depth 16
    // fails.
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == depth) {
            bits = formats[i].bits_per_pixel;
        }
    }
    const bool little_endian = setup.image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if ((depth != 24 && depth != 32) || bits != 32 || !little_endian) {
        return fail(
            fmt::format("unsupported X pixel format (depth {}, {} bits per pixel)", depth, bits));
    }
    return {};
}

Result<std::unique_ptr<x11::Connection>> open_capture_display(
    const std::optional<std::string>& display) {
    if (!display || display->empty()) {
        return fail("cannot open the X display: DISPLAY is not set");
    }
    int error = 0;
    std::unique_ptr<x11::Connection> connection = x11::Connection::open(display->c_str(), &error);
    if (!connection) {
        return fail(fmt::format("cannot open the X display \"{}\": {}", *display,
                                xcb_connection_error_text(error)));
    }
    xcb_connection_t* c = connection->get();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    // Missing extension data can also come from a broken connection, so that case is reported as a
    // lost connection rather than as a missing extension.
    if (shm == nullptr || shm->present == 0) {
        if (connection->has_error()) {
            return fail("X connection lost");
        }
        return fail("the X server has no MIT-SHM extension");
    }
    if (Result<void> format =
            check_pixel_format(*xcb_get_setup(c), connection->screen().root_depth);
        !format) {
        return fail(format.error());
    }
    return connection;
}

void SocketShutdown::attach(int fd) {
    std::lock_guard lock(mutex_);
    fd_ = fd;
    // A shut-down requested before the socket was attached is applied as soon as it arrives.
    if (shut_) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

void SocketShutdown::detach() {
    std::lock_guard lock(mutex_);
    fd_ = -1;
}

void SocketShutdown::shut_down() {
    std::lock_guard lock(mutex_);
    shut_ = true;
    // fd_ is -1 while nothing is attached; the flag then takes effect at the next attach.
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
    }
}

}  // namespace nurvo::media
