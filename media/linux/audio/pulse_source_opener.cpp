/*
 * Opens system audio or a microphone as PulseAudio capture clients. System audio goes from the
 * server info to the default sink and then to its monitor source. The microphone resolves a
 * selected source, or the default source when none is selected, "communications" is asked for, or
 * the selection is unusable. Both paths end in open_stream, which picks the capture format, opens
 * the record stream, and packs description, volume, mute and mixer format into an OpenedSource.
 * Each failure message is prefixed with a context naming what was being opened.
 */
#include "media/linux/audio/pulse_source_opener.h"

#include <fmt/format.h>

#include "core/log/log.h"
#include "media/audio/log_target.h"
#include "media/linux/audio/pulse_capture_client.h"

namespace nurvo::media {

namespace {

// Role labels appear only in the log lines written while choosing a microphone.
constexpr std::string_view default_device = "default device";
constexpr std::string_view missing_selected = "default device (selected one missing)";

std::string with_context(std::string_view context, const std::string& error) {
    return fmt::format("{}: {}", context, error);
}

}  // namespace

// A kept format passes through unchanged; any other, such as 8-bit or big-endian samples, becomes
// float32le with the source's rate and channels; a channel count of zero becomes 2.
pa_sample_spec capture_spec(const pa_sample_spec& source_spec) noexcept {
    pa_sample_spec spec = source_spec;
    switch (source_spec.format) {
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S32LE:
            break;
        default:
            spec.format = PA_SAMPLE_FLOAT32LE;
    }
    if (spec.channels == 0) {
        spec.channels = 2;
    }
    return spec;
}

pcm::SourceFormat mixer_format(const pa_sample_spec& spec) noexcept {
    // For stereo S16LE the sample size is 2, giving 16 bits and a 4-byte frame; for stereo S24LE
    // it is 3, giving 24 bits and a 6-byte frame.
    const auto bits = static_cast<std::uint16_t>(pa_sample_size(&spec) * 8);
    return pcm::SourceFormat{spec.channels, static_cast<std::uint32_t>(pa_frame_size(&spec)),
                             spec.rate, bits, spec.format == PA_SAMPLE_FLOAT32LE};
}

Result<audio::OpenedSource> PulseSourceOpener::open(const audio::SourceSpec& spec) {
    return spec.kind == audio::SourceKind::system ? open_system() : open_microphone(spec);
}

Result<audio::OpenedSource> PulseSourceOpener::open_system() {
    constexpr std::string_view context = "default output device";
    // The server is asked on each open, so the default sink in effect at that moment is used.
    auto server = connection_->server_info();
    if (!server) {
        return fail(with_context(context, server.error().message));
    }
    auto sink = connection_->sink_info(server->default_sink);
    if (!sink) {
        return fail(with_context(context, sink.error().message));
    }
    // The monitor source is looked up only for its sample spec; the stream is opened on its name.
    auto monitor = connection_->source_info(sink->monitor_source_name);
    if (!monitor) {
        return fail(with_context(context, monitor.error().message));
    }
    // The sink is what the user knows: its name, mute and volume describe the source.
    return open_stream(sink->monitor_source_name, *sink, monitor->sample_spec);
}

Result<audio::OpenedSource> PulseSourceOpener::open_microphone(const audio::SourceSpec& spec) {
    auto server = connection_->server_info();
    if (!server) {
        return fail(
            with_context("no microphone (default recording device)", server.error().message));
    }
    std::string_view role = default_device;
    std::string_view context = "no microphone (default recording device)";
    std::optional<PulseDeviceInfo> chosen;
    // "communications" counts as no selection: the default source is used and only the logged role
    // differs.
    if (spec.device && *spec.device != "communications") {
        auto selected = connection_->source_info(*spec.device);
        // A selected source that records an output is refused like a missing one, and the default
        // source is used instead.
        if (selected && !selected->is_monitor) {
            chosen = std::move(*selected);
            role = "selected device";
        } else {
            NURVO_LOG_WARN(
                audio::log_target,
                "microphone device '{}' not found ({}); using the default recording "
                "device",
                *spec.device,
                selected ? std::string("it records an output") : selected.error().message);
            role = missing_selected;
            context = "default microphone";
        }
    } else if (spec.device) {
        role = "communications: the sound server's default input";
    }
    if (!chosen) {
        // The error context tells whether this default was the first choice or a fallback from a
        // failed selection.
        auto fallback = connection_->source_info(server->default_source);
        if (!fallback) {
            return fail(with_context(context, fallback.error().message));
        }
        // A default source that is a monitor fails the open instead of capturing an output as a
        // microphone.
        if (fallback->is_monitor) {
            return fail(with_context(
                context,
                fmt::format("the default source '{}' records an output", fallback->description)));
        }
        chosen = std::move(*fallback);
    }
    // This extra query runs only when info lines would be written; it never affects the open, and
    // a failed lookup prints "none".
    if (log::would_log(log::Level::info)) {
        auto communications = connection_->source_info(server->default_source);
        NURVO_LOG_INFO(audio::log_target,
                       "microphone: '{}' ({}); the sound server's default input: '{}'",
                       chosen->description, role,
                       communications && !communications->is_monitor ? communications->description
                                                                     : std::string("none"));
    }
    const std::string name = chosen->name;
    const pa_sample_spec source_spec = chosen->sample_spec;
    return open_stream(name, *chosen, source_spec);
}

Result<audio::OpenedSource> PulseSourceOpener::open_stream(const std::string& source,
                                                           const PulseDeviceInfo& shown,
                                                           const pa_sample_spec& source_spec) {
    const pa_sample_spec spec = capture_spec(source_spec);
    auto client = PulseCaptureClient::open(connection_, source, spec, now_micros_);
    if (!client) {
        return fail(
            fmt::format("record stream ({}): {}", shown.description, client.error().message));
    }
    // Description, volume and mute come from `shown`, which for system audio is the sink, not its
    // monitor source.
    return audio::OpenedSource{shown.description, shown.volume_percent, shown.muted,
                               mixer_format(spec), std::move(*client)};
}

}  // namespace nurvo::media
