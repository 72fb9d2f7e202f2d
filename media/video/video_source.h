#pragma once
// A video source: captures, converts and encodes on threads of its own and sends its stream
// format and packets on the service channel.

#include <cstdint>
#include <optional>
#include <string>

#include "core/support/result.h"
#include "media/capture/capture_message.h"

namespace nurvo::video {

class VideoSource {
  public:
    virtual ~VideoSource() = default;

    // Starts capturing and returns once the capture thread has reported, within about 10 s. On
    // failure the source keeps no copy of `sender`.
    virtual Result<void> start(media::ServiceSender sender) = 0;
    // Stops capturing and returns once its threads have ended; nothing is sent afterwards.
    virtual void stop() = 0;
    // The current status text.
    virtual std::string describe() const = 0;
    // The capture time (microseconds of the capture clock, the packets' time base) of the newest
    // picture handed to the encoder, which may still be working on it; none when the source
    // cannot tell or has captured nothing yet.
    virtual std::optional<std::int64_t> newest_capture_us() const { return std::nullopt; }

  protected:
    VideoSource() = default;
    VideoSource(const VideoSource&) = default;
    VideoSource& operator=(const VideoSource&) = default;
    VideoSource(VideoSource&&) noexcept = default;
    VideoSource& operator=(VideoSource&&) noexcept = default;
};

}  // namespace nurvo::video
