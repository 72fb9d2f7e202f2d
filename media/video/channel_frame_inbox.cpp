/*
 * Maps the frame receiver's timed receive onto the three inbox outcomes: a frame, a closed
 * channel, or a timeout.
 */
#include <algorithm>
#include <chrono>

#include "media/video/async_encoder.h"

namespace nurvo::video {

InboxResult ChannelFrameInbox::receive(std::int64_t wait_us) {
    auto received =
        receiver_.receive_for(std::chrono::microseconds(std::max<std::int64_t>(wait_us, 0)));
    if (received) {
        return std::move(*received);
    }
    if (received.error() == channel::ReceiveError::closed) {
        return InboxClosed{};
    }
    // Any receive error other than closed counts as a timeout.
    return InboxTimedOut{};
}

}  // namespace nurvo::video
