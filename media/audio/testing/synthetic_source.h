#pragma once
// Test support: a capture device driven by the synthetic clock. From its start it "records" a
// 10 ms packet for every 10 ms that pass on the clock into a device buffer of 100 ms (by
// default) that drops its oldest packets when the reader lags, flagging the next one as a
// discontinuity. Any format; a sine, flagged silence or digital zeros, with one-frame clicks at
// given times; exact, shifted or unusable timestamps; a failure at a chosen packet.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/capture_client.h"
#include "media/audio/testing/synthetic_clock.h"

namespace nurvo::audio::testing {

enum class Waveform {
    sine,
    silence,  // packets flagged silent
    zeros,    // digital silence as data
};

enum class Stamping {
    exact,       // the capture time of the first frame
    offset,      // shifted by `offset_us`
    unknown,     // position 0
    error_flag,  // a position flagged as a timestamp error
};

struct SyntheticDevice {
    std::string name = "Synthetic device";
    pcm::SourceFormat format;  // float stereo 48 kHz unless set
    Waveform waveform = Waveform::sine;
    double frequency_hz = 1000.0;
    double amplitude = 0.5;
    std::vector<std::int64_t> clicks_us;  // after the start; one frame at `click_amplitude`
    double click_amplitude = 0.9;
    Stamping stamping = Stamping::exact;
    std::int64_t offset_us = 0;
    std::chrono::microseconds buffer{100'000};
    std::optional<std::uint32_t> fail_at_packet;  // get_buffer of this packet (from 1) fails
    std::string failure_text = "the device was removed";
    std::optional<std::uint32_t> device_volume;
    std::optional<bool> muted;
    std::optional<std::string> open_error;   // the source cannot be opened
    std::optional<std::string> start_error;  // the source opens but does not start
};

class SyntheticClient final : public CaptureClient {
  public:
    SyntheticClient(std::shared_ptr<SyntheticClock> clock, SyntheticDevice device);

    Result<std::uint32_t> next_packet_size() override;
    Result<CaptureBuffer> get_buffer() override;
    Result<void> release_buffer(std::uint32_t frames) override;
    Result<void> start() override;
    Result<void> stop() override;

  private:
    struct Packet {
        std::vector<std::uint8_t> bytes;
        std::uint32_t frames = 0;
        std::uint32_t flags = 0;
        std::uint64_t position = 0;
    };

    void record_until_now();
    Packet record_packet();
    double sample_value(std::int64_t frame) const;

    std::shared_ptr<SyntheticClock> clock_;
    SyntheticDevice device_;
    std::optional<std::int64_t> start_us_;
    std::int64_t frames_recorded_ = 0;
    std::deque<Packet> buffer_;
    bool overflowed_ = false;
    std::uint32_t packets_lent_ = 0;
    std::vector<std::int64_t> click_frames_;
};

// Opens synthetic devices by kind; a kind without a device fails with "no such device".
class SyntheticOpener final : public SourceOpener {
  public:
    SyntheticOpener(std::shared_ptr<SyntheticClock> clock,
                    std::map<SourceKind, SyntheticDevice> devices)
        : clock_(std::move(clock)), devices_(std::move(devices)) {}

    Result<OpenedSource> open(const SourceSpec& spec) override;

  private:
    std::shared_ptr<SyntheticClock> clock_;
    std::map<SourceKind, SyntheticDevice> devices_;
};

}  // namespace nurvo::audio::testing
