#include "media/video/capture_session.h"

#include <utility>

#include "core/log/log.h"
#include "media/video/encode_loop.h"
#include "media/video/encoder_settings.h"
#include "media/video/refresh_limit.h"

namespace nurvo::video {

Result<void> run_capture_session(CaptureRun& run, CaptureBinding& binding,
                                 const CaptureSessionSettings& settings,
                                 const std::shared_ptr<EngineClock>& clock) {
    // The device and the target's monitor.
    CaptureNotes notes;
    Result<std::optional<std::uint32_t>> refresh = binding.open_device(notes);
    if (!refresh) {
        return fail(refresh.error());
    }

    // The refresh limit: a rate the system does not really know sets none.
    gpu::EncoderPlan plan = settings.plan;
    const std::optional<std::uint32_t> known = known_refresh(*refresh);
    notes.refresh = limit_to_refresh(plan, known);

    // The capture backend and the output size.
    Result<OpenedBackend> backend = binding.open_backend(plan, notes);
    if (!backend) {
        return fail(backend.error());
    }
    const Size source = backend->source;
    const Size output = output_size(source, plan.height);

    // The converter.
    Result<std::unique_ptr<Nv12Backend>> converter_backend = binding.open_converter(output, plan);
    if (!converter_backend) {
        return fail(converter_backend.error());
    }
    Result<std::unique_ptr<Nv12Conversion>> conversion =
        Nv12Conversion::create(std::move(*converter_backend), source, settings.log_target);
    if (!conversion) {
        return fail(conversion.error());
    }
    std::shared_ptr<Nv12Conversion> converter = std::move(*conversion);

    // The encoder.
    Result<OpenedEncoder> encoder = binding.open_encoder(output, plan);
    if (!encoder) {
        return fail(encoder.error());
    }

    // The status.
    const std::string status = status_text(StatusFacts{
        backend->name, settings.target, source, output, plan.fps, encoder->description, notes});
    run.set_status(status);

    // Frame delivery into the frame channel.
    channel::Channel<media::CapturedFrame> frames = media::make_frame_channel();
    const std::shared_ptr<CaptureCounters>& counters = run.counters();
    const StopFlag capture_stop;
    Result<std::unique_ptr<FrameDelivery>> delivery =
        binding.start_delivery(DeliveryStart{std::move(frames.sender), counters, converter, clock,
                                             run.service(), capture_stop, source, plan.fps, known});
    if (!delivery) {
        encoder->encoder->end_stream();
        return fail(delivery.error());
    }

    // The start report.
    const bool started = run.report_started();
    if (started) {
        NURVO_LOG_INFO(settings.log_target, "video capture started: {}", status);
    }

    // The encode loop; a start that gave up waiting gets none.
    Result<void> result;
    if (started) {
        ChannelFrameInbox inbox(std::move(frames.receiver));
        const EncodeLoopIo io{*encoder->encoder, inbox,     *run.service(),
                              run.stop(),        *counters, *clock};
        const EncodeLoopSettings loop{frame_duration(plan.fps),
                                      output,
                                      plan.b_frames,
                                      settings.report_period_us,
                                      settings.log_target,
                                      settings.frame_limit};
        result = encode_loop(io, loop);
    }

    // The tear-down: no frame comes any more, the encoder ends its stream, then the delivery
    // lets go of what it captured with.
    (*delivery)->finish();
    encoder->encoder->end_stream();
    delivery->reset();
    return result;
}

}  // namespace nurvo::video
