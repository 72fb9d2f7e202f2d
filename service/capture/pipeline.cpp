#include "service/capture/pipeline.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "core/gpu/plan.h"
#include "core/log/log.h"
#include "media/video/capture_tuning.h"
#include "media/video/status_text.h"
#include "service/capture/pump.h"
#include "service/capture/recorder_state.h"

namespace nurvo::service::capture::pipeline {

// The Linux stand-in encodes with libx264 where Windows names its Media Foundation encoder.
const gpu::FallbackLabels& fallback_labels(const media::Platform& platform) {
    return platform.name() == "linux" ? gpu::libx264_labels : gpu::media_foundation_labels;
}

namespace {

// Step 3 and the plan: the platform calls in their fixed order, then the rules of the plan.
std::optional<gpu::EncoderPlan> make_plan(const media::Platform& platform,
                                          const config::VideoConfig& video) {
    const std::vector<gpu::GpuAdapter> adapters = platform.gpu_adapters();
    // Nothing to probe counts as "no vendor encoder", which allows B-frames.
    gpu::VendorProbe probe{gpu::VendorProbe::Status::absent, false};
    if (!adapters.empty()) {
        const auto presenting = std::find_if(adapters.begin(), adapters.end(),
                                             [](const auto& a) { return a.presents_foreground; });
        probe = platform.probe_vendor_encoder(presenting != adapters.end() ? *presenting
                                                                           : adapters.front());
    }
    const bool has_encoder = platform.has_hardware_encoder();
    return gpu::choose_plan(adapters, probe, has_encoder, video, fallback_labels(platform));
}

void announce_no_encoder(RecorderState& state, const RecorderSources& sources) {
    sources.set_last_error(std::string(no_encoder_text));
    // Once per run of failures: the flag stays up until a plan is made again.
    if (!state.no_encoder().exchange(true)) {
        events::emit(*sources.subscribers, event::Warning{WarningKind::no_encoder});
    }
}

void log_plan(const gpu::EncoderPlan& plan, const gpu::FallbackLabels& labels) {
    const std::string summary = gpu::plan_summary(plan, labels);
    if (plan.notes.empty()) {
        NURVO_LOG_INFO(log_target, "encoder plan: {}", summary);
    } else {
        NURVO_LOG_INFO(log_target, "encoder plan: {} ({})", summary, fmt::join(plan.notes, "; "));
    }
}

// The pump's thread body: an exception escaping the pump is logged and never ends the process.
ThreadBody pump_body(media::ServiceReceiver receiver, PumpLinks links) {
    auto shared_receiver = std::make_shared<media::ServiceReceiver>(std::move(receiver));
    return [shared_receiver, links = std::move(links)]() mutable {
        try {
            pump(std::move(*shared_receiver), std::move(links));
        } catch (const std::exception& error) {
            NURVO_LOG_ERROR(log_target, "packet pump failed: {}", error.what());
        } catch (...) {
            NURVO_LOG_ERROR(log_target, "packet pump failed");
        }
    };
}

// Closes the pipeline's end of the channel and waits for the pump, which then has no sender
// left and ends at once.
void end_pump(media::ServiceSender& sender, std::thread& pump_thread) {
    sender.reset();
    if (pump_thread.joinable()) {
        pump_thread.join();
    }
}

}  // namespace

Result<void> start(RecorderState& state, const RecorderSources& sources,
                   video::CaptureTarget target) {
    // A running pipeline makes this a no-op; the capture-control lock keeps starts apart.
    if (state.pipeline().with([](const auto& pipeline) { return pipeline.has_value(); })) {
        return {};
    }
    // Settings and the encoder plan.
    const config::Config settings = sources.settings();
    const media::Platform& platform = *sources.platform;
    const std::optional<gpu::EncoderPlan> plan = make_plan(platform, settings.video);
    if (!plan) {
        announce_no_encoder(state, sources);
        return fail(std::string(no_encoder_text));
    }
    state.no_encoder().store(false);
    log_plan(*plan, fallback_labels(platform));

    // Ring limits, trimmed at once; the ring keeps its packets.
    state.size_ring(settings);

    // Flags down, then the channel and the pump.
    state.capture_stopped().store(false);
    state.track_names_ready().store(false);
    auto [sender, receiver] = media::make_service_channel();
    Result<std::thread> pump_thread = sources.start_thread(
        "davive-pump", pump_body(std::move(receiver), state.pump_links(sources)));
    if (!pump_thread) {
        return fail(std::move(pump_thread.error()));
    }

    // Capture tuning, then the video source.
    video::set_capture_tuning(settings.video.gpu_priority, settings.video.capture_rate);
    Result<std::unique_ptr<video::VideoSource>> video =
        platform.create_video_source(*plan, target, settings.video.capture_backend);
    if (!video) {
        end_pump(sender, *pump_thread);
        return fail(std::move(video.error()));
    }
    if (Result<void> started = (*video)->start(sender); !started) {
        end_pump(sender, *pump_thread);
        std::string text = fmt::format("could not start video capture ({}): {}",
                                       video::target_text(target), started.error().message);
        sources.set_last_error(text);
        return fail(std::move(text));
    }
    NURVO_LOG_INFO(log_target, "video: {}", (*video)->describe());

    // Audio tracks; one that fails is left out.
    std::vector<std::unique_ptr<audio::AudioTrack>> kept;
    for (std::unique_ptr<audio::AudioTrack>& track : platform.create_audio_tracks(settings.audio)) {
        if (Result<void> started = track->start(sender); !started) {
            NURVO_LOG_WARN(log_target, "audio track {} unavailable: {}", track->track_number(),
                           started.error().message);
            continue;
        }
        NURVO_LOG_INFO(log_target, "audio: {}", track->describe());
        kept.push_back(std::move(track));
    }

    // Publish: the plan, the pipeline and the cleared error as one moment for the status, which
    // reads them under the plan's lock.
    auto published_plan = state.last_encoder_plan().lock();
    *published_plan = *plan;
    TrackNames track_list;
    for (const auto& track : kept) {
        track_list.emplace_back(track->track_number(), track->name());
    }
    std::sort(track_list.begin(), track_list.end());
    state.audio_track_names().replace(track_list);
    state.track_names_ready().store(true);
    state.pipeline().replace(Pipeline{std::move(sender), std::move(kept), std::move(track_list),
                                      std::move(target), std::move(*video),
                                      std::move(*pump_thread)});
    sources.set_last_error(std::nullopt);
    return {};
}

void stop(RecorderState& state) {
    std::optional<Pipeline> taken =
        state.pipeline().with([](auto& pipeline) { return std::exchange(pipeline, std::nullopt); });
    if (!taken) {
        return;
    }
    Pipeline& running = *taken;
    if (running.video) {
        running.video->stop();
    }
    for (const auto& track : running.audio_tracks) {
        track->stop();
    }
    running.sender.reset();
    running.video.reset();
    running.audio_tracks.clear();
    if (running.pump.joinable()) {
        running.pump.join();
    }
    NURVO_LOG_INFO(log_target, "capture stopped");
}

}  // namespace nurvo::service::capture::pipeline
