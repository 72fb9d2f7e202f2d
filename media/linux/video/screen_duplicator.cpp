#include "media/linux/video/screen_duplicator.h"

#include <xcb/randr.h>

#include <cstdlib>

namespace nurvo::media {

ScreenDuplicator::ScreenDuplicator(x11::Connection& connection, ScreenArea area, std::uint32_t fps,
                                   std::shared_ptr<video::EngineClock> clock)
    : connection_(connection),
      area_(std::move(area)),
      ticker_(fps),
      grabber_(connection.get()),
      clock_(std::move(clock)) {
    xcb_connection_t* c = connection_.get();
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr != nullptr && randr->present != 0) {
        randr_first_event_ = randr->first_event;
        xcb_randr_select_input(c, connection_.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
        xcb_flush(c);
    }
}

bool ScreenDuplicator::screen_changed() {
    bool changed = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (randr_first_event_ != 0 &&
            type == randr_first_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
            changed = true;
        }
        std::free(event);
    }
    return changed;
}

video::AcquireOutcome ScreenDuplicator::acquire(std::uint32_t timeout_ms) {
    if (connection_.has_error()) {
        return video::AcquireFailed{std::string(connection_lost_message)};
    }
    if (screen_changed()) {
        return video::AccessLost{};
    }
    if (!ticker_.wait(timeout_ms)) {
        return video::AcquireTimedOut{};
    }
    // Stamped at the tick, as window frames are: a stamp taken after the grab carries the
    // server's reply time, and a reply over half a frame late makes the pacer take the next,
    // punctual frame for an early one and drop it.
    const std::int64_t stamp_100ns = clock_->now_micros() * 10;
    Result<BgrxImage> grabbed =
        grabber_.grab(connection_.root(), static_cast<std::int16_t>(area_.rect.left),
                      static_cast<std::int16_t>(area_.rect.top), area_.size());
    if (!grabbed) {
        if (connection_.has_error()) {
            return video::AcquireFailed{std::string(connection_lost_message)};
        }
        // The area no longer fits the screen: look at the screen again.
        return video::AccessLost{};
    }
    image_ = *grabbed;
    return video::DuplicatedFrame{stamp_100ns, &image_};
}

Result<video::Size> ScreenDuplicator::reopen() {
    if (connection_.has_error()) {
        return fail(std::string(connection_lost_message));
    }
    const ScreenArea now = pick_monitor(
        current_monitors(connection_),
        area_.name.empty() ? std::nullopt : std::optional(area_.name), screen_size(connection_));
    if (now.size() == area_.size()) {
        area_ = now;
    }
    return now.size();
}

}  // namespace nurvo::media
