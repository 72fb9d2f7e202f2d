/*
 * Opens the configured sources into mixer inputs, then on each capture cycle drains every waiting
 * packet of each source into the mixer and pads inputs with silence so the timeline keeps moving.
 * open_sources must run first: the input index it stores in each CaptureSource is how read_source
 * and drain_source find that source's mixer input. A source whose capture call fails is marked
 * stopped and from then on only receives silence padding. describe_format builds the text for a
 * source format, adding the conversion it names when the format is mono or its rate differs from
 * the timeline rate.
 */
#include "media/audio/sources.h"

#include <fmt/format.h>

#include "core/log/log.h"
#include "media/audio/log_target.h"

namespace nurvo::audio {

namespace {

// Target distance behind the present for idle or stopped sources, used by drain_source and
// read_source.
constexpr std::int64_t idle_padding_ms = 40;  // a source with nothing to give
// read_source pads every mixer input to this distance behind the present, whether or not it has a
// capture source.
constexpr std::int64_t lag_bound_ms = 500;    // how far behind any input may fall

// Reads every waiting packet of one source into the mixer; an error stops the source.
Result<void> drain_source(CaptureSource& source, mix::Mixer& mixer, std::int64_t now_us) {
    // The size of the next waiting packet in frames; zero means nothing is waiting, and an error
    // stops the source.
    auto waiting = source.client->next_packet_size();
    if (!waiting) {
        return fail(std::move(waiting.error()));
    }
    if (*waiting == 0) {
        // Only clients that treat "nothing waiting" as idle get padded here; a source that simply
        // has nothing yet is left to the 500 ms bound in read_source.
        if (source.client->idle_when_nothing_waits()) {
            pad_with_silence(mixer.inputs()[source.input], mixer.start(), now_us, idle_padding_ms);
        }
        return {};
    }
    while (*waiting != 0) {
        auto buffer = source.client->get_buffer();
        if (!buffer) {
            return fail(std::move(buffer.error()));
        }
        if ((buffer->flags & packet_discontinuity) != 0) {
            NURVO_LOG_DEBUG(log_target, "{}: capture discontinuity (glitch)",
                            kind_text(source.kind));
        }
        // A packet with null data contributes no bytes. Otherwise the count is frames ×
        // block_align, e.g. 480 frames of 32-bit float stereo (block_align 8) give 3840 bytes.
        const std::size_t byte_count =
            buffer->data == nullptr
                ? 0
                : static_cast<std::size_t>(buffer->frames) * source.format.block_align;
        mixer.push(source.input,
                   mix::CapturedPacket{
                       .timestamp_usable =
                           buffer->position != 0 && (buffer->flags & packet_timestamp_error) == 0,
                       .timestamp_us = static_cast<std::int64_t>(buffer->position / 10),
                       .data = {buffer->data, byte_count},
                       .frame_count = buffer->frames,
                       .silent = (buffer->flags & packet_silent) != 0 || buffer->data == nullptr,
                   });
        // The release comes after push: buffer->data points into the lent packet, and for the
        // synthetic client releasing that packet drops it.
        if (auto released = source.client->release_buffer(buffer->frames); !released) {
            return released;
        }
        // The loop re-queries after each release until the client reports zero; any error on the
        // way stops the source.
        waiting = source.client->next_packet_size();
        if (!waiting) {
            return fail(std::move(waiting.error()));
        }
    }
    return {};
}

}  // namespace

// A source that fails to open is recorded with its spec and message, and the loop goes on, so one
// bad source leaves the others usable. The gain is volume_percent / 100, e.g. 150 → 1.5.
OpenedSources open_sources(SourceOpener& opener, const std::vector<SourceSpec>& specs,
                           mix::Mixer& mixer) {
    OpenedSources result;
    for (const SourceSpec& spec : specs) {
        auto opened = opener.open(spec);
        if (!opened) {
            result.failures.push_back(SourceFailure{spec, std::move(opened.error().message)});
            continue;
        }
        const std::size_t input = mixer.add_input(
            opened->format, static_cast<float>(spec.volume_percent) / 100.0f, spec.kind);
        result.sources.push_back(CaptureSource{
            .device_name = std::move(opened->device_name),
            .device_volume = opened->device_volume,
            .format = opened->format,
            .client = std::move(opened->client),
            .input = input,
            .kind = spec.kind,
            .stopped = false,
            .muted = opened->muted,
        });
    }
    return result;
}

// The present frame is (now − start) µs × timeline_rate / 1,000,000. The 48 frames per millisecond
// match a 48 kHz timeline: start 0, now 1,000,000 µs and 40 ms give pad_to(48000 − 1920 = 46080).
void pad_with_silence(mix::MixInput& input, std::int64_t start_us, std::int64_t now_us,
                      std::int64_t milliseconds) {
    const std::int64_t present =
        (now_us - start_us) * static_cast<std::int64_t>(mix::timeline_rate) / 1'000'000;
    input.pad_to(present - 48 * milliseconds);
}

bool read_source(std::vector<CaptureSource>& sources, mix::Mixer& mixer, std::int64_t now_us) {
    for (CaptureSource& source : sources) {
        if (!source.stopped) {
            auto drained = drain_source(source, mixer, now_us);
            if (drained) {
                continue;
            }
            // Stopped is never cleared. The log only mentions continuing with silence when other
            // sources remain in the list.
            source.stopped = true;
            NURVO_LOG_WARN(log_target, "{} capture stopped ('{}': {}){}", kind_text(source.kind),
                           source.device_name, drained.error().message,
                           sources.size() > 1 ? "; continuing with silence for it" : "");
        }
        // Reached only by sources that were already stopped or that just failed; a successful
        // drain skips this padding via continue.
        pad_with_silence(mixer.inputs()[source.input], mixer.start(), now_us, idle_padding_ms);
    }
    // Applies to every mixer input, so no input falls more than 500 ms behind the present.
    for (mix::MixInput& input : mixer.inputs()) {
        pad_with_silence(input, mixer.start(), now_us, lag_bound_ms);
    }
    // An empty list or all sources stopped gives false.
    for (const CaptureSource& source : sources) {
        if (!source.stopped) {
            return true;
        }
    }
    return false;
}

std::string describe_format(const pcm::SourceFormat& format) {
    const bool mono = format.channels == 1;
    const bool native_rate = format.sample_rate == mix::timeline_rate;
    // Four cases: native-rate stereo adds nothing, native-rate mono adds "→ stereo", and any other
    // rate adds a resampling note that also names stereo for mono input.
    const char* conversion = mono ? (native_rate ? " → stereo" : " → resampled to 48 kHz stereo")
                                  : (native_rate ? "" : " → resampled to 48 kHz");
    return fmt::format("{} Hz × {} ch ({} bit{}){}", format.sample_rate, format.channels,
                       format.bits, format.is_float ? " float" : "", conversion);
}

}  // namespace nurvo::audio
