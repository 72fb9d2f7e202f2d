/*
 * A capture client that produces packets lazily: each next_packet_size call records every whole 10
 * ms period that has passed on the clock since start into a bounded deque. get_buffer lends the
 * front packet and release_buffer pops it. Before start nothing is recorded, so start must come
 * first. Sample values come from the running frame index (a click, a sine or zero) and are written
 * to every channel as float or little-endian integers. SyntheticOpener gives each open call a
 * fresh client holding its own copy of the device and the shared clock.
 */
#include "media/audio/testing/synthetic_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace nurvo::audio::testing {

namespace {

void write_sample(std::uint8_t* out, double value, const pcm::SourceFormat& format) {
    // Integers scale by 2^(bits−1) − 1, e.g. 32767 at 16 bits, so 0.5 → lround(16383.5) = 16384.
    // Bytes are written low byte first, and negatives keep two's complement through the uint64
    // cast: −1.0 → −32767 → bytes 0x01, 0x80.
    value = std::clamp(value, -1.0, 1.0);
    if (format.is_float) {
        const auto sample = static_cast<float>(value);
        std::memcpy(out, &sample, 4);
        return;
    }
    const int bytes = format.bits / 8;
    const double scale = std::ldexp(1.0, format.bits - 1) - 1.0;
    const auto integer = static_cast<std::int64_t>(std::lround(value * scale));
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<std::uint8_t>((static_cast<std::uint64_t>(integer) >> (8 * i)) & 0xff);
    }
}

}  // namespace

SyntheticClient::SyntheticClient(std::shared_ptr<SyntheticClock> clock, SyntheticDevice device)
    : clock_(std::move(clock)), device_(std::move(device)) {
    // Click times become frame indices counted from the start, e.g. 250,000 µs at 48 kHz → frame
    // 12000.
    for (const std::int64_t click_us : device_.clicks_us) {
        click_frames_.push_back(static_cast<std::int64_t>(
            std::llround(static_cast<double>(click_us) * device_.format.sample_rate / 1e6)));
    }
}

double SyntheticClient::sample_value(std::int64_t frame) const {
    // A click overrides the waveform. Silence and zeros both give 0.0, and the sine phase comes
    // from the absolute frame index, so it continues across packet boundaries.
    if (std::find(click_frames_.begin(), click_frames_.end(), frame) != click_frames_.end()) {
        return device_.click_amplitude;
    }
    if (device_.waveform != Waveform::sine) {
        return 0.0;
    }
    const double t = static_cast<double>(frame) / device_.format.sample_rate;
    return device_.amplitude * std::sin(2.0 * std::numbers::pi * device_.frequency_hz * t);
}

SyntheticClient::Packet SyntheticClient::record_packet() {
    const pcm::SourceFormat& format = device_.format;
    Packet packet;
    // One packet holds 10 ms: 480 frames at 48 kHz, 441 at 44.1 kHz. The same value goes to each
    // channel at offsets of bits/8 bytes.
    packet.frames = format.sample_rate / 100;
    packet.bytes.resize(std::size_t{packet.frames} * format.block_align);
    for (std::uint32_t j = 0; j < packet.frames; ++j) {
        const double value = sample_value(frames_recorded_ + j);
        for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
            write_sample(packet.bytes.data() + std::size_t{j} * format.block_align +
                             std::size_t{channel} * (format.bits / 8u),
                         value, format);
        }
    }
    // The first frame's capture time, stored ×10 as 100 ns units to match the /10 in drain_source.
    // For example, start 1,000,000,000 µs with 480 frames already recorded at 48 kHz gives
    // 1,000,010,000 µs.
    const std::int64_t captured_us =
        *start_us_ + frames_recorded_ * 1'000'000 / static_cast<std::int64_t>(format.sample_rate);
    switch (device_.stamping) {
        case Stamping::exact:
            packet.position = static_cast<std::uint64_t>(captured_us) * 10;
            break;
        case Stamping::offset:
            packet.position = static_cast<std::uint64_t>(captured_us + device_.offset_us) * 10;
            break;
        case Stamping::unknown:
            // Position 0 is what drain_source treats as an unusable timestamp.
            packet.position = 0;
            break;
        case Stamping::error_flag:
            packet.position = static_cast<std::uint64_t>(captured_us) * 10;
            packet.flags |= packet_timestamp_error;
            break;
    }
    // Only the silence waveform sets the flag; zeros deliver zero data unflagged. Click frames are
    // still written into the bytes of a flagged packet.
    if (device_.waveform == Waveform::silence) {
        packet.flags |= packet_silent;
    }
    frames_recorded_ += packet.frames;
    return packet;
}

void SyntheticClient::record_until_now() {
    if (!start_us_) {
        return;
    }
    const auto rate = static_cast<std::int64_t>(device_.format.sample_rate);
    const std::int64_t period = rate / 100;
    // Only whole periods are recorded: at 48 kHz, 25 ms elapsed is 1200 frames, giving two
    // 480-frame packets, and the third waits until 30 ms.
    const std::int64_t elapsed_frames = (clock_->now_us() - *start_us_) * rate / 1'000'000;
    const auto capacity =
        static_cast<std::size_t>(device_.buffer.count() * rate / 1'000'000 / period);
    while (frames_recorded_ + period <= elapsed_frames) {
        buffer_.push_back(record_packet());
        if (buffer_.size() > capacity) {
            buffer_.pop_front();  // the reader lags: the oldest data is lost
            overflowed_ = true;
        }
    }
    // The oldest surviving packet is the first one after the lost data, so it carries the
    // discontinuity flag.
    if (overflowed_ && !buffer_.empty()) {
        buffer_.front().flags |= packet_discontinuity;
        overflowed_ = false;
    }
}

Result<std::uint32_t> SyntheticClient::next_packet_size() {
    // Recording happens here, so a packet appears only when the reader asks.
    record_until_now();
    return buffer_.empty() ? 0u : buffer_.front().frames;
}

Result<CaptureBuffer> SyntheticClient::get_buffer() {
    if (buffer_.empty()) {
        return fail("no packet waiting");
    }
    // Lent packets count from 1, and because of >= every get_buffer from the failing one onward
    // fails. The returned pointer points into the front packet and stays valid until
    // release_buffer pops it.
    ++packets_lent_;
    if (device_.fail_at_packet && packets_lent_ >= *device_.fail_at_packet) {
        return fail(device_.failure_text);
    }
    const Packet& packet = buffer_.front();
    return CaptureBuffer{packet.bytes.data(), packet.frames, packet.flags, packet.position};
}

Result<void> SyntheticClient::release_buffer(std::uint32_t frames) {
    // The release must name the frame count of the front packet.
    if (buffer_.empty() || buffer_.front().frames != frames) {
        return fail("released a packet that was not lent");
    }
    buffer_.pop_front();
    return {};
}

Result<void> SyntheticClient::start() {
    if (device_.start_error) {
        return fail(*device_.start_error);
    }
    // Fixes frame 0 at the current clock time; start_error leaves the client unstarted, so it
    // never records.
    start_us_ = clock_->now_us();
    return {};
}

Result<void> SyntheticClient::stop() {
    return {};
}

Result<OpenedSource> SyntheticOpener::open(const SourceSpec& spec) {
    // Only spec.kind picks the device. Opening the same kind twice gives two independent clients
    // with separate buffers.
    const auto found = devices_.find(spec.kind);
    if (found == devices_.end()) {
        return fail("no such device");
    }
    const SyntheticDevice& device = found->second;
    if (device.open_error) {
        return fail(*device.open_error);
    }
    return OpenedSource{device.name, device.device_volume, device.muted, device.format,
                        std::make_unique<SyntheticClient>(clock_, device)};
}

}  // namespace nurvo::audio::testing
