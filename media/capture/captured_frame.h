#pragma once
// The frame channel: converted frames on their way from a capture backend to the encode loop.
// It holds two frames and the backend never waits on it. When the encoder is behind, the channel
// keeps the newest frames: the oldest queued one is released and counted. Dropping the newest
// instead would lose the picture of the very moment a save asks for (the clip must end at the
// picture captured when the save began), and would feed the encoder ever staler pictures.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/channel/channel.h"
#include "media/capture/capture_stats.h"

namespace nurvo::media {

// A converted NV12 picture of the converter's pool. Each platform derives its own (a Direct3D 11
// texture on Windows, a picture in memory on Linux); the pool sees through the shared handle
// when every holder has let go.
class FrameTexture {
  public:
    virtual ~FrameTexture() = default;

    // True while something outside the handles still uses the picture (an encoder that keeps its
    // own reference to the memory, for example); the pool does not write it again until false.
    virtual bool held_elsewhere() const noexcept { return false; }

  protected:
    FrameTexture() = default;
    FrameTexture(const FrameTexture&) = default;
    FrameTexture& operator=(const FrameTexture&) = default;
    FrameTexture(FrameTexture&&) noexcept = default;
    FrameTexture& operator=(FrameTexture&&) noexcept = default;
};

struct CapturedFrame {
    std::shared_ptr<FrameTexture> texture;
    // Capture time in 100-nanosecond units of the performance-counter clock
    // (Platform::now_micros × 10).
    std::int64_t capture_time_100ns = 0;
};

inline constexpr std::size_t frame_channel_capacity = 2;

using FrameSender = channel::Sender<CapturedFrame>;
using FrameReceiver = channel::Receiver<CapturedFrame>;

inline channel::Channel<CapturedFrame> make_frame_channel() {
    return channel::bounded<CapturedFrame>(frame_channel_capacity);
}

// Hands `frame` to the encode loop without waiting: `sent`, or `receiver_gone` when the encode
// loop is gone (the frame is released). When the channel is full its oldest frame is released to
// make room and `queue_full` grows by one.
inline channel::SendStatus offer_frame(FrameSender& sender, CapturedFrame&& frame,
                                       QueueFullCounter& queue_full) {
    channel::ReplacingSend<CapturedFrame> sent = sender.send_replacing_oldest(std::move(frame));
    if (sent.status != channel::SendStatus::sent) {
        frame.texture.reset();
    }
    if (sent.displaced) {
        sent.displaced->texture.reset();
        queue_full.record_drop();
    }
    return sent.status;
}

}  // namespace nurvo::media
