#pragma once
// One audio track: captures its sources, mixes and encodes on a thread of its own and sends its
// format and packets, with its track number, on the service channel.

#include <cstdint>
#include <string>

#include "core/support/result.h"
#include "media/capture/capture_message.h"

namespace nurvo::audio {

class AudioTrack {
  public:
    virtual ~AudioTrack() = default;

    virtual std::uint8_t track_number() const = 0;
    // "System audio", "Microphone" or "System audio + microphone".
    virtual std::string name() const = 0;
    // Starts the track and returns once its thread has reported, within about 5 s. On failure
    // the track keeps no copy of `sender`.
    virtual Result<void> start(media::ServiceSender sender) = 0;
    // Stops the track and returns once its thread has ended.
    virtual void stop() = 0;
    virtual std::string describe() const = 0;
    // Applied by the running thread within one cycle; nothing restarts.
    virtual void set_volumes(std::uint32_t system_percent, std::uint32_t microphone_percent) = 0;

  protected:
    AudioTrack() = default;
    AudioTrack(const AudioTrack&) = default;
    AudioTrack& operator=(const AudioTrack&) = default;
    AudioTrack(AudioTrack&&) noexcept = default;
    AudioTrack& operator=(AudioTrack&&) noexcept = default;
};

}  // namespace nurvo::audio
