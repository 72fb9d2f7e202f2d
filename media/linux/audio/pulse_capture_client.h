#pragma once
// A PulseAudio record stream polled as a capture client: corked until started, never moved to
// another device, handed over in fragments of 10 ms with up to 2 s kept by the server for a
// reader held up. Reads never block.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/audio/capture_client.h"
#include "media/linux/audio/pulse_connection.h"

namespace nurvo::media {

class PulseCaptureClient final : public audio::CaptureClient {
  public:
    // Connects a record stream of `spec` to `source`; the time base is `now_micros`.
    static Result<std::unique_ptr<PulseCaptureClient>> open(
        std::shared_ptr<PulseConnection> connection, const std::string& source,
        const pa_sample_spec& spec, std::int64_t (*now_micros)());

    PulseCaptureClient(const PulseCaptureClient&) = delete;
    PulseCaptureClient& operator=(const PulseCaptureClient&) = delete;
    PulseCaptureClient(PulseCaptureClient&&) = delete;
    PulseCaptureClient& operator=(PulseCaptureClient&&) = delete;
    ~PulseCaptureClient() override;

    Result<std::uint32_t> next_packet_size() override;
    Result<audio::CaptureBuffer> get_buffer() override;
    Result<void> release_buffer(std::uint32_t frames) override;
    // A stream delivers every frame while its device runs: nothing waiting then means the
    // server is late, not that the device is idle. Only a suspended device is idle.
    bool idle_when_nothing_waits() override { return device_suspended_; }
    Result<void> start() override;
    Result<void> stop() override;

  private:
    PulseCaptureClient(std::shared_ptr<PulseConnection> connection, std::size_t frame_bytes,
                       std::int64_t (*now_micros)())
        : connection_(std::move(connection)), frame_bytes_(frame_bytes), now_micros_(now_micros) {}

    Result<void> check_stream() const;
    Result<void> cork(bool corked);
    // With the lock held: takes the next fragment into `fragment_`.
    Result<void> take_fragment();

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    std::size_t frame_bytes_;
    std::int64_t (*now_micros_)();
    std::atomic<bool> overflowed_{false};  // set on the main loop's thread

    // The fragment handed out next: a copy, so nothing is borrowed from the stream.
    std::vector<std::uint8_t> fragment_;
    std::uint32_t fragment_frames_ = 0;
    std::uint32_t fragment_flags_ = 0;
    std::uint64_t fragment_position_ = 0;
    bool hole_ = false;
    bool holding_ = false;
    bool device_suspended_ = true;  // as of the last time nothing waited
};

}  // namespace nurvo::media
