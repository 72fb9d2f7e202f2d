#pragma once
// A frame inbox on a fake clock: frames arrive at scheduled times; waiting for one moves the
// clock to its arrival, and a wait that runs out moves the clock by the whole wait.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "media/video/async_encoder.h"
#include "media/video/testing/fake_clock.h"

namespace nurvo::video::testing {

class FakeInbox final : public FrameInbox {
  public:
    explicit FakeInbox(FakeClock& clock) : clock_(clock) {}

    // A frame at capture time `time_100ns`, arriving at that time on the clock.
    void schedule(std::int64_t time_100ns, std::shared_ptr<media::FrameTexture> frame = nullptr);
    // A frame stamped `time_100ns` that arrives at `arrival_us`.
    void schedule_at(std::int64_t arrival_us, std::int64_t time_100ns,
                     std::shared_ptr<media::FrameTexture> frame = nullptr);
    // Once the schedule is empty the inbox is closed, or (false) only times out.
    void close_when_empty(bool close) { close_when_empty_ = close; }
    // Called before every receive, with the clock's time (for a test that acts during the loop).
    std::function<void(std::int64_t now_us)> on_receive;

    InboxResult receive(std::int64_t wait_us) override;
    void close() override;
    bool closed() const { return closed_; }

    std::size_t waiting() const { return frames_.size(); }

  private:
    struct Scheduled {
        std::int64_t arrival_us;
        media::CapturedFrame frame;
    };

    FakeClock& clock_;
    std::deque<Scheduled> frames_;
    bool close_when_empty_ = true;
    bool closed_ = false;
};

// A frame of no platform.
class PlainFrame final : public media::FrameTexture {
  public:
    explicit PlainFrame(std::uint64_t id_value = 0) : id(id_value) {}
    std::uint64_t id = 0;
};

}  // namespace nurvo::video::testing
