#pragma once
// The service channel: encoded packets, stream formats and notices on their way from the video
// source and the audio tracks to the service's packet pump. Many senders, one receiver,
// unbounded; a send fails only when the pump has dropped its receiver, which the senders take as
// the end of their work.

#include <string>
#include <variant>

#include "core/channel/channel.h"
#include "core/media_types/media_packet.h"

namespace nurvo::media {

// A warning for the service's log.
struct Notice {
    std::string text;

    bool operator==(const Notice&) const = default;
};

// A capture part that ended by itself after a successful start.
struct Stopped {
    std::string source;   // for example "video" or "audio track 1"
    std::string message;  // why

    bool operator==(const Stopped&) const = default;
};

// In this order: an encoded packet, the video stream's format, one audio track's format, a
// notice, a stop report.
using CaptureMessage = std::variant<MediaPacket, VideoFormat, TrackAudioFormat, Notice, Stopped>;

using ServiceSender = channel::Sender<CaptureMessage>;
using ServiceReceiver = channel::Receiver<CaptureMessage>;

inline channel::Channel<CaptureMessage> make_service_channel() {
    return channel::unbounded<CaptureMessage>();
}

}  // namespace nurvo::media
