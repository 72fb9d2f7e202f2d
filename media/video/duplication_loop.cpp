/*
 * Captures a monitor pass by pass: `DuplicationPass::run` acquires one desktop frame and either
 * keeps waiting, reopens after a lost duplication, fails, or takes the frame through the pacer,
 * the converter and the frame channel, releasing it afterwards. `duplication_loop` repeats passes
 * until a pass fails, the channel's receiver is gone or the stop flag is set after a pass. The
 * pass keeps references to the duplicator and to the loop's own `setup`, and its pacer keeps state
 * from pass to pass. A failure becomes one `Stopped` report, sent only while no stop is under way.
 */
#include "media/video/duplication_loop.h"

#include <algorithm>
#include <optional>

#include "core/pacing/frame_pacer.h"
#include "media/video/frame_arrival_handler.h"

namespace nurvo::video {
namespace {

enum class PassEnd { go_on, channel_closed };

class DuplicationPass {
  public:
    DuplicationPass(Duplicator& duplicator, DuplicationSetup& setup)
        : duplicator_(duplicator),
          setup_(setup),
          pacer_(frame_interval_100ns(setup.fps), frame_interval_100ns(setup.fps) / 2) {}

    // One pass; an error text ends the loop.
    Result<PassEnd> run() {
        AcquireOutcome outcome = duplicator_.acquire(acquire_timeout_ms);
        // No frame was acquired, so none is released.
        if (std::holds_alternative<AcquireTimedOut>(outcome)) {
            return PassEnd::go_on;
        }
        if (std::holds_alternative<AccessLost>(outcome)) {
            // Nothing was acquired here either, so `release_frame` is not called on this path.
            return reopen();
        }
        if (auto* failed = std::get_if<AcquireFailed>(&outcome)) {
            return fail(std::move(failed->message));
        }
        // Every acquired frame is released here, whatever `take` decided, because `take` only
        // returns and never releases.
        const PassEnd end = take(std::get<DuplicatedFrame>(outcome));
        duplicator_.release_frame();
        return end;
    }

  private:
    Result<PassEnd> reopen() {
        // Waits 250 ms before trying to open the duplication again.
        setup_.clock->sleep_micros(reopen_delay_us);
        Result<Size> reopened = duplicator_.reopen();
        // A reopen that yields another mode size ends the capture, since the converter and encoder
        // were set up for the starting size; the same size carries on.
        if (reopened && *reopened != setup_.source) {
            return fail(std::string(resolution_changed_message));
        }
        return PassEnd::go_on;  // a failed reopen meets the loss again next pass
    }

    PassEnd take(const DuplicatedFrame& frame) {
        // A frame with time 0 is neither counted as captured nor paced.
        if (frame.present_time_100ns == 0) {
            return PassEnd::go_on;
        }
        media::CaptureStats& stats = setup_.counters->stats;
        if (setup_.keeps_gap_statistics) {
            // Gaps are measured on every timed frame, before the pacer drops any.
            record_capture_gap(stats, frame.present_time_100ns);
        }
        const bool accepted = pacer_.accept(frame.present_time_100ns);
        // `captured` counts each timed frame and `kept` only those the pacer accepts.
        stats.captured.add(1);
        if (!accepted) {
            return PassEnd::go_on;
        }
        stats.kept.add(1);
        // A kept frame with no picture counts as kept but sends nothing.
        if (frame.image == nullptr) {
            return PassEnd::go_on;
        }
        const std::int64_t started_us = setup_.clock->now_micros();
        Result<std::shared_ptr<media::FrameTexture>> converted =
            setup_.conversion->convert(*frame.image, setup_.source);
        // Conversion time is recorded even when the conversion fails, and is clamped at 0 should
        // the clock step back.
        stats.longest_conversion_us.raise_to(static_cast<std::uint64_t>(
            std::max<std::int64_t>(setup_.clock->now_micros() - started_us, 0)));
        if (!converted) {
            // A failed conversion drops only this frame; the loop goes on.
            return PassEnd::go_on;
        }
        stats.newest_offered_time.raise_to(static_cast<std::uint64_t>(frame.present_time_100ns));
        const channel::SendStatus sent = media::offer_frame(
            setup_.frames, media::CapturedFrame{std::move(*converted), frame.present_time_100ns},
            setup_.counters->queue_full);
        // Only a receiver that is gone ends the loop; any other send status goes on.
        return sent == channel::SendStatus::receiver_gone ? PassEnd::channel_closed
                                                          : PassEnd::go_on;
    }

    Duplicator& duplicator_;
    DuplicationSetup& setup_;
    pacing::FramePacer pacer_;
};

}  // namespace

void duplication_loop(Duplicator& duplicator, DuplicationSetup setup) {
    // A stop raised before the start ends the loop without a pass or a report.
    if (setup.stop.is_set()) {
        return;
    }
    DuplicationPass pass(duplicator, setup);
    std::optional<std::string> error;
    for (;;) {
        Result<PassEnd> end = pass.run();
        if (!end) {
            error = std::move(end.error().message);
            break;
        }
        // The flag is read only between passes, so a stop can wait for one acquire of up to 100
        // ms.
        if (*end == PassEnd::channel_closed || setup.stop.is_set()) {
            break;
        }
    }
    // A stop that is already under way is never reported as the capture's own end.
    if (error && !setup.stop.is_set()) {
        setup.service->send(media::Stopped{setup.source_text, std::move(*error)});
    }
}

}  // namespace nurvo::video
