/*
 * Scheduled frames wait in a deque in the order they were scheduled, and receive looks only at the
 * front one, so a frame scheduled to arrive earlier than the one before it waits behind it.
 */
#include "media/video/testing/fake_inbox.h"

#include <algorithm>

namespace nurvo::video::testing {

void FakeInbox::schedule(std::int64_t time_100ns, std::shared_ptr<media::FrameTexture> frame) {
    // Converts 100 ns units to microseconds: 166'666 becomes an arrival at 16'666 µs.
    schedule_at(time_100ns / 10, time_100ns, std::move(frame));
}

void FakeInbox::schedule_at(std::int64_t arrival_us, std::int64_t time_100ns,
                            std::shared_ptr<media::FrameTexture> frame) {
    if (!frame) {
        frame = std::make_shared<PlainFrame>(static_cast<std::uint64_t>(time_100ns));
    }
    frames_.push_back(Scheduled{arrival_us, media::CapturedFrame{std::move(frame), time_100ns}});
}

void FakeInbox::close() {
    closed_ = true;
    frames_.clear();
}

InboxResult FakeInbox::receive(std::int64_t wait_us) {
    // The callback runs before the closed check, so a close made inside it takes effect in this
    // same receive.
    if (on_receive) {
        on_receive(clock_.now_micros());
    }
    if (closed_) {
        return InboxClosed{};
    }
    const std::int64_t now = clock_.now_micros();
    if (frames_.empty()) {
        if (close_when_empty_) {
            return InboxClosed{};
        }
        clock_.advance(wait_us);
        return InboxTimedOut{};
    }
    Scheduled& next = frames_.front();
    if (next.arrival_us > now + wait_us) {
        clock_.advance(wait_us);
        return InboxTimedOut{};
    }
    // A frame that is already due does not move the clock backwards.
    clock_.set(std::max(now, next.arrival_us));
    media::CapturedFrame frame = std::move(next.frame);
    frames_.pop_front();
    return frame;
}

}  // namespace nurvo::video::testing
