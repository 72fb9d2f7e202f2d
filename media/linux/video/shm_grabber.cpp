/*
 * Keeps one SysV shared-memory segment attached both here and to the X server. reserve grows it to
 * width×height×4 bytes and never shrinks it. grab reserves, then has the server write the
 * rectangle into the segment, and returns a BgrxImage pointing at that memory. A later grab
 * therefore overwrites the image, and a growing reserve frees it. release detaches on the server
 * side first, then locally.
 */
#include "media/linux/video/shm_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace nurvo::media {

ShmGrabber::~ShmGrabber() {
    release();
}

void ShmGrabber::release() noexcept {
    if (segment_ != 0) {
        xcb_shm_detach(connection_, segment_);
        xcb_flush(connection_);
        segment_ = 0;
    }
    if (memory_ != nullptr) {
        ::shmdt(memory_);
        memory_ = nullptr;
    }
    bytes_ = 0;
}

Result<void> ShmGrabber::reserve(video::Size size) {
    // For example, 1920×1080 needs 8,294,400 bytes; any smaller later request reuses the segment.
    const std::size_t wanted = std::size_t{size.width} * size.height * 4;
    if (wanted <= bytes_) {
        return {};
    }
    release();
    const int id = ::shmget(IPC_PRIVATE, wanted, IPC_CREAT | 0600);
    if (id < 0) {
        return fail(fmt::format("shmget: {}", std::strerror(errno)));
    }
    void* memory = ::shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1; errno is saved before shmctl can change it.
    if (memory == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        ::shmctl(id, IPC_RMID, nullptr);
        return fail(fmt::format("shmat: {}", std::strerror(error)));
    }
    const std::uint32_t segment = xcb_generate_id(connection_);
    // The checked request waits for the server's answer, so a refused attach is known before the
    // segment is used.
    xcb_generic_error_t* error = xcb_request_check(
        connection_,
        xcb_shm_attach_checked(connection_, segment, static_cast<std::uint32_t>(id), 0));
    // Attached or not, the segment now goes away with its last user.
    ::shmctl(id, IPC_RMID, nullptr);
    // segment_ is still 0 here, so release will not ask the server to detach what it never
    // attached.
    if (error != nullptr || xcb_connection_has_error(connection_) != 0) {
        const int code = error != nullptr ? error->error_code : 0;
        std::free(error);
        ::shmdt(memory);
        if (xcb_connection_has_error(connection_) != 0) {
            return fail("X connection lost");
        }
        return fail(fmt::format("the X server cannot attach shared memory (X error {})", code));
    }
    segment_ = segment;
    memory_ = static_cast<std::uint8_t*>(memory);
    bytes_ = wanted;
    return {};
}

Result<BgrxImage> ShmGrabber::grab(xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
                                   video::Size size) {
    if (Result<void> reserved = reserve(size); !reserved) {
        return fail(reserved.error());
    }
    xcb_generic_error_t* error = nullptr;
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, drawable, x, y, static_cast<std::uint16_t>(size.width),
                          static_cast<std::uint16_t>(size.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          segment_, 0),
        &error);
    // Read the code before the error is freed.
    const int code = error != nullptr ? error->error_code : 0;
    const bool grabbed = reply != nullptr;
    std::free(error);
    std::free(reply);
    if (!grabbed) {
        if (xcb_connection_has_error(connection_) != 0) {
            return fail("X connection lost");
        }
        return fail(fmt::format("xcb_shm_get_image: X error {}", code));
    }
    // Rows are packed, 4 bytes per pixel, so the stride is width×4.
    return BgrxImage(memory_, size.width * 4, size);
}

}  // namespace nurvo::media
