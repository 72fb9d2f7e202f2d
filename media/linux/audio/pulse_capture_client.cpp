#include "media/linux/audio/pulse_capture_client.h"

#include <cstring>

namespace nurvo::media {

namespace {

// Fragments set the latency; the buffer only bounds what the server keeps for a reader held
// up (a busy machine can stall the track thread for well over 100 ms): what it keeps comes
// late but stamped by its capture time, what it cannot keep is lost.
constexpr std::uint64_t fragment_us = 10'000;
constexpr std::uint64_t buffer_us = 2'000'000;

}  // namespace

Result<std::unique_ptr<PulseCaptureClient>> PulseCaptureClient::open(
    std::shared_ptr<PulseConnection> connection, const std::string& source,
    const pa_sample_spec& spec, std::int64_t (*now_micros)()) {
    std::unique_ptr<PulseCaptureClient> client(
        new PulseCaptureClient(connection, pa_frame_size(&spec), now_micros));
    PulseConnection::Lock lock(*connection);
    client->stream_ = pa_stream_new(connection->context(), "Nurvo audio track", &spec, nullptr);
    if (client->stream_ == nullptr) {
        return fail(connection->error_text());
    }
    pa_stream_set_overflow_callback(
        client->stream_,
        [](pa_stream*, void* data) {
            static_cast<PulseCaptureClient*>(data)->overflowed_.store(true,
                                                                      std::memory_order_relaxed);
        },
        client.get());
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(pa_usec_to_bytes(buffer_us, &spec));
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_us, &spec));
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    // Never moved to another device (possibly a monitor): a removed device ends the stream.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(client->stream_, source.c_str(), &attributes, flags) < 0) {
        return fail(connection->error_text());
    }
    pa_stream* stream = client->stream_;
    const bool settled = connection->wait_until([&] {
        const auto state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (!settled) {
        return fail("PulseAudio: the record stream did not open within 2 s");
    }
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        return fail(connection->error_text());
    }
    return client;
}

PulseCaptureClient::~PulseCaptureClient() {
    if (stream_ == nullptr) {
        return;
    }
    PulseConnection::Lock lock(*connection_);
    pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

Result<void> PulseCaptureClient::check_stream() const {
    if (!connection_->usable() || pa_stream_get_state(stream_) != PA_STREAM_READY) {
        return fail(connection_->error_text());
    }
    return {};
}

Result<void> PulseCaptureClient::cork(bool corked) {
    PulseConnection::Lock lock(*connection_);
    if (auto usable = check_stream(); !usable) {
        return usable;
    }
    pa_operation* operation = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr);
    if (operation == nullptr) {
        return fail(connection_->error_text());
    }
    const bool ended = connection_->wait_until(
        [&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    if (!ended) {
        return fail("PulseAudio: the server did not answer within 2 s");
    }
    return check_stream();
}

Result<void> PulseCaptureClient::start() {
    return cork(false);
}
Result<void> PulseCaptureClient::stop() {
    return cork(true);
}

Result<void> PulseCaptureClient::take_fragment() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(stream_, &data, &bytes) < 0) {
        return fail(connection_->error_text());
    }
    if (bytes == 0) {
        return {};  // nothing waits
    }
    // The capture time of the fragment's first frame: now less what lies between capture and
    // this read, as the server reports it. A monitor source hands over what its sink will play
    // only later, and reports that as a negative latency: the time then lies ahead of now.
    // Unknown until the first timing update has come.
    pa_usec_t latency = 0;
    int negative = 0;
    const bool timed = pa_stream_get_latency(stream_, &latency, &negative) == 0;
    const std::int64_t now = now_micros_();
    const auto latency_us = static_cast<std::int64_t>(latency);
    const std::int64_t captured = negative ? now + latency_us : now - latency_us;
    fragment_position_ = timed && captured > 0 ? static_cast<std::uint64_t>(captured) * 10 : 0;
    hole_ = data == nullptr;
    if (!hole_) {
        fragment_.assign(static_cast<const std::uint8_t*>(data),
                         static_cast<const std::uint8_t*>(data) + bytes);
    }
    fragment_frames_ = static_cast<std::uint32_t>(bytes / frame_bytes_);
    fragment_flags_ =
        overflowed_.exchange(false, std::memory_order_relaxed) ? audio::packet_discontinuity : 0;
    pa_stream_drop(stream_);
    holding_ = fragment_frames_ != 0;
    return {};
}

Result<std::uint32_t> PulseCaptureClient::next_packet_size() {
    if (holding_) {
        return fragment_frames_;
    }
    PulseConnection::Lock lock(*connection_);
    if (auto usable = check_stream(); !usable) {
        return fail(std::move(usable.error()));
    }
    const std::size_t readable = pa_stream_readable_size(stream_);
    if (readable == static_cast<std::size_t>(-1)) {
        return fail(connection_->error_text());
    }
    if (readable == 0) {
        // 1 while suspended, 0 while running, negative when the server cannot tell.
        device_suspended_ = pa_stream_is_suspended(stream_) != 0;
        return 0u;
    }
    if (auto taken = take_fragment(); !taken) {
        return fail(std::move(taken.error()));
    }
    return holding_ ? fragment_frames_ : 0u;
}

Result<audio::CaptureBuffer> PulseCaptureClient::get_buffer() {
    if (!holding_) {
        return fail("PulseAudio: no fragment waits");
    }
    return audio::CaptureBuffer{hole_ ? nullptr : fragment_.data(), fragment_frames_,
                                fragment_flags_ | (hole_ ? audio::packet_silent : 0u),
                                fragment_position_};
}

Result<void> PulseCaptureClient::release_buffer(std::uint32_t /*frames*/) {
    holding_ = false;
    return {};
}

}  // namespace nurvo::media
