/*
 * Answers the encoder's events one at a time: a request for input gets exactly one frame placed on
 * a grid of frame-duration slots, and each output becomes a video packet for the service, with the
 * stream format sent before the first. The grid state (`next_slot_`, `first_slot_`, `last_frame_`,
 * `pending_`) ties `give_frame` to `reanchor`, `skip_to` and `at_limit`, and `input_times_`
 * carries the fed times, oldest first, to `drain` for decode times. Times are kept in 100 ns
 * units; the clock gives microseconds, so it is multiplied by 10. After each event the loop checks
 * the periodic report and the dropped-frames notice.
 */
#include "media/video/encode_loop.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "core/log/log.h"
#include "media/video/annexb_rewrite.h"
#include "mux/annexb/avcc.h"
#include "mux/annexb/sps.h"

namespace nurvo::video {
namespace {

// Behind the grid by more than this (100 ns): re-anchor instead of repeating up to it.
constexpr std::int64_t jump_threshold = 20'000'001;
// A repeat is due this long after its slot at the least (100 ns): 50 ms.
constexpr std::int64_t min_repeat_delay = 500'000;
// The wait for a frame while no slot or picture is known yet, in microseconds: 100 ms.
constexpr std::int64_t default_wait_us = 100'000;
// A notice goes out each time the count of frames lost to a full channel has grown by 60 since the
// last notice.
constexpr std::uint64_t notice_step = 60;

enum class Step { go_on, finished };

class EncodeLoop {
  public:
    EncodeLoop(const EncodeLoopIo& io, const EncodeLoopSettings& settings)
        : io_(io), settings_(settings), fd_(std::max<std::int64_t>(settings.frame_duration, 1)) {}

    Result<void> run() {
        // The first report period counts from the start of the run.
        last_report_us_ = io_.clock.now_micros();
        if (io_.stop.is_set()) {
            return {};
        }
        for (;;) {
            Result<Step> step = handle_event();
            if (!step) {
                // An encoder error met once a stop is under way ends the run as a success.
                if (io_.stop.is_set()) {
                    return {};
                }
                return fail(step.error());
            }
            if (*step == Step::finished) {
                return {};
            }
            check_report();
            check_notice();
            if (io_.stop.is_set()) {
                return {};
            }
        }
    }

  private:
    Result<Step> handle_event() {
        Result<EncoderEvent> event = io_.encoder.next_event();
        if (!event) {
            return fail(event.error());
        }
        switch (*event) {
            case EncoderEvent::need_input:
                return give_frame();
            case EncoderEvent::have_output:
                if (Result<void> taken = take_output(); !taken) {
                    return fail(taken.error());
                }
                return Step::go_on;
            case EncoderEvent::other:
                break;
        }
        return Step::go_on;
    }

    // Twice a frame, but never less than 50 ms: at 60 fps, 2 × 166,666 = 333,332 rises to 500,000;
    // at 10 fps it is 2,000,000.
    std::int64_t repeat_delay() const noexcept { return std::max(2 * fd_, min_repeat_delay); }

    std::int64_t wait_limit_us() {
        if (!next_slot_ || !last_frame_) {
            return default_wait_us;
        }
        // The time left until a repeat is due, in 100 ns units, turned into microseconds and held
        // between 1 ms and 100 ms. A repeat due in 3 ms waits 3,000 µs, and one already overdue
        // waits 1,000 µs.
        const std::int64_t left = *next_slot_ + repeat_delay() - io_.clock.now_micros() * 10;
        return std::clamp<std::int64_t>(left / 10, 1'000, 100'000);
    }

    void reanchor(std::int64_t t) {
        // Only when `t` is at least just over 2 s past the slot does the grid move, to the last
        // slot at or before `t`, so its phase is kept. With `fd_` 166,666, slot 0 and `t`
        // 30,000,000, the remainder is 120 and the slot becomes 29,999,880.
        if (t - *next_slot_ >= jump_threshold) {
            *next_slot_ = t - (t - *next_slot_) % fd_;
        }
    }

    // A frame for a later slot while the slot is overdue by more than the wait before a repeat:
    // the encoder, not the capture, is behind (a waiting loop repeats on time). The frame then
    // takes its own slot and the slots between are left out. Repeating an old picture into each
    // of them would cost the encoder as much as new pictures and keep it behind, up to the 2 s
    // of a re-anchor, with the newest pictures waiting (or pushed out) meanwhile: a save would
    // end far from the picture of its moment. True when slots were left out.
    bool skip_to(std::int64_t t) {
        const std::int64_t slot = *next_slot_;
        // Both must hold: the frame lies at least half a frame past the slot, and the slot is
        // already overdue by the repeat delay in clock time.
        if (t < slot + fd_ / 2 || io_.clock.now_micros() * 10 - slot < repeat_delay()) {
            return false;
        }
        *next_slot_ = slot + (t - slot + fd_ / 2) / fd_ * fd_;
        return true;
    }

    Result<void> feed(const std::shared_ptr<media::FrameTexture>& frame, std::int64_t time) {
        if (Result<void> fed = io_.encoder.feed(frame, time, fd_); !fed) {
            return fed;
        }
        // `drain` pops these times in the same order, one for each sample it turns into a packet.
        input_times_.push_back(time);
        ++fed_;
        return {};
    }

    // Answers one request for input.
    // A recording of a set length ends at the slot that length after the first: a starved
    // capture that skipped slots (the grid moved on) keeps fewer frames, never later ones.
    bool at_limit() const noexcept {
        // A limit of 0 means no set length.
        if (settings_.frame_limit == 0) {
            return false;
        }
        if (fed_ >= settings_.frame_limit) {
            return true;
        }
        // Measured on the grid, so skipped slots count. With a limit of 600 and `fd_` 166,666, the
        // recording ends once the next slot lies 99,999,600 past the first.
        return first_slot_ && next_slot_ &&
               *next_slot_ - *first_slot_ >= static_cast<std::int64_t>(settings_.frame_limit) * fd_;
    }

    Result<Step> end_at_limit() {
        // The request that follows the drain ends the loop.
        if (drained_) {
            return Step::finished;  // all it held has come out
        }
        // The capture stops at its next frame instead of filling the channel while the
        // encoder drains, which would count as frames the encoder fell behind on.
        io_.inbox.close();
        if (Result<void> drained = io_.encoder.drain(); !drained) {
            return fail(drained.error());
        }
        drained_ = true;
        return Step::go_on;
    }

    Result<Step> give_frame() {
        if (at_limit()) {
            return end_at_limit();
        }
        for (;;) {
            if (io_.stop.is_set()) {
                return Step::finished;
            }
            // Computed again on each turn, since the slot may have moved or a repeat come nearer.
            const std::int64_t wait_us = wait_limit_us();
            media::CapturedFrame frame;
            // A frame held back for a later slot by an earlier request is used before anything new
            // is received.
            if (pending_) {
                frame = std::move(*pending_);
                pending_.reset();
            } else {
                InboxResult received = io_.inbox.receive(wait_us);
                if (std::holds_alternative<InboxClosed>(received)) {
                    return Step::finished;
                }
                if (std::holds_alternative<InboxTimedOut>(received)) {
                    // With no picture yet there is nothing to repeat, so the loop waits again.
                    if (!last_frame_ || !next_slot_) {
                        continue;
                    }
                    const std::int64_t now = io_.clock.now_micros() * 10;
                    // Anchored to the clock, so a long stall moves the grid on instead of
                    // repeating into every slot it missed.
                    reanchor(now);
                    if (at_limit()) {
                        return end_at_limit();
                    }
                    // Not yet due: the loop waits again with a shorter limit.
                    if (now < *next_slot_ + repeat_delay()) {
                        continue;
                    }
                    // The repeat carries the slot's time, not the current time, so packet times
                    // stay on the grid.
                    if (Result<void> fed = feed(last_frame_, *next_slot_); !fed) {
                        return fail(fed.error());
                    }
                    *next_slot_ += fd_;
                    io_.counters.stats.repeated.add(1);
                    return Step::go_on;
                }
                frame = std::get<media::CapturedFrame>(std::move(received));
            }

            const std::int64_t t = frame.capture_time_100ns;
            if (!next_slot_) {
                // The first frame sets the origin of the grid and the start of any set length.
                next_slot_ = t;
                first_slot_ = t;
            } else {
                reanchor(t);
                if (at_limit()) {
                    return end_at_limit();
                }
            }
            // More than half a frame before the slot: the frame is dropped and counted late, and
            // the same request goes on to the next frame.
            if (t < *next_slot_ - fd_ / 2) {
                io_.counters.stats.late.add(1);
                continue;
            }
            // A skip moves the grid forward, so it can reach the end of a set length.
            if (skip_to(t) && at_limit()) {
                return end_at_limit();
            }
            const std::int64_t slot = *next_slot_;
            *next_slot_ += fd_;
            // The frame is half a frame or more past this slot. The slot gets the last picture, or
            // the frame's own picture when none has been fed yet, and the frame is kept in
            // `pending_` to be tried against the next slot.
            if (t >= slot + fd_ / 2) {
                // The frame belongs to a later slot: this one repeats, the frame waits.
                const std::shared_ptr<media::FrameTexture> repeat =
                    last_frame_ ? last_frame_ : frame.texture;
                if (Result<void> fed = feed(repeat, slot); !fed) {
                    return fail(fed.error());
                }
                io_.counters.stats.repeated.add(1);
                pending_ = std::move(frame);
                return Step::go_on;
            }
            if (Result<void> fed = feed(frame.texture, slot); !fed) {
                return fail(fed.error());
            }
            // Only frames fed as themselves become the picture that repeats; repeats leave it
            // unchanged.
            last_frame_ = std::move(frame.texture);
            return Step::go_on;
        }
    }

    Result<void> take_output() {
        Result<EncoderOutput> output = io_.encoder.take_output();
        if (!output) {
            return fail(output.error());
        }
        const auto* sample = std::get_if<EncodedSample>(&*output);
        // Outputs that are not samples pass without a packet or a count.
        if (sample == nullptr) {
            return {};
        }
        media::CaptureStats& stats = io_.counters.stats;
        stats.encoded.add(1);
        // From the sample's time to now, in microseconds; a negative value is counted as 0.
        const std::int64_t latency = io_.clock.now_micros() - sample->sample_time / 10;
        const auto latency_us = static_cast<std::uint64_t>(std::max<std::int64_t>(latency, 0));
        stats.latency_sum_us.add(latency_us);
        stats.latency_max_us.raise_to(latency_us);
        stats.encoded_bytes.add(sample->bytes.size());
        // Every sample counts as encoded here, including those `drain` drops before the stream
        // format exists.
        return drain(*sample);
    }

    // Sends the stream format once parameter sets are known; false while they are not.
    Result<bool> send_format(const RewrittenOutput& output) {
        std::vector<std::uint8_t> header;
        ParameterSets sets{output.sps, output.pps};
        // The sets come from the output itself first and otherwise from the encoder's sequence
        // header; a header that cannot be read counts as having none.
        if (!sets.sps || !sets.pps) {
            Result<std::vector<std::uint8_t>> read = io_.encoder.sequence_header();
            if (read) {
                header = std::move(*read);
                sets = find_parameter_sets(header);
            } else {
                sets = {};
            }
        }
        if (!sets.sps || !sets.pps) {
            // Outputs are dropped while no SPS and PPS are known; the 120th such output ends the
            // loop with an error.
            if (++outputs_without_format_ >= max_outputs_without_parameter_sets) {
                return fail("encoder output has no SPS/PPS");
            }
            return false;
        }
        const annexb::SpsResult<annexb::SpsInfo> info = annexb::parse_sps(*sets.sps);
        if (!info) {
            return fail(fmt::format("encoder SPS: {}", info.error().message()));
        }
        // Another size is only logged; the stream format carries the size the SPS gives.
        if (info->width != settings_.requested.width ||
            info->height != settings_.requested.height) {
            NURVO_LOG_WARN(settings_.log_target,
                           "encoder output is {}\u00D7{} (requested {}\u00D7{})", info->width,
                           info->height, settings_.requested.width, settings_.requested.height);
        }
        annexb::SpsResult<std::vector<std::uint8_t>> avcc =
            annexb::avcc_record(*sets.sps, *sets.pps);
        if (!avcc) {
            return fail(fmt::format("avcC: {}", avcc.error().message()));
        }
        // The frame duration goes in microseconds, truncated: 166,666 becomes 16,666.
        io_.service.send(VideoFormat{std::move(*avcc), fd_ / 10, info->width, info->height});
        format_sent_ = true;
        return true;
    }

    Result<void> drain(const EncodedSample& sample) {
        RewrittenOutput output = rewriter_.rewrite(sample.bytes);
        // The stream format is sent once, before the first packet; an output that cannot yet be
        // described is dropped.
        if (!format_sent_) {
            Result<bool> sent = send_format(output);
            if (!sent) {
                return fail(sent.error());
            }
            if (!*sent) {
                return {};  // dropped: no packet before the stream format
            }
        }

        MediaPacket packet;
        packet.pts_us = sample.sample_time / 10;
        std::optional<std::int64_t> input_time;
        if (!input_times_.empty()) {
            input_time = input_times_.front();
            input_times_.pop_front();
        }
        std::optional<std::int64_t> candidate = sample.decode_time;
        if (!candidate && input_time) {
            // With no decode time from the encoder, the input time moves back by one frame for
            // each planned B-frame: input 1,000,000, 2 B-frames and `fd_` 166,666 give 666,668.
            candidate = *input_time - std::int64_t{settings_.b_frames} * fd_;
        }
        // The decode time never lies after the presentation time.
        std::int64_t dts = candidate ? std::min(*candidate / 10, packet.pts_us) : packet.pts_us;
        // Decode times rise strictly: one equal to the last, 5,000, becomes 5,001.
        dts = std::max(dts, last_dts_us_ + 1);  // the first: any value
        last_dts_us_ = dts;
        packet.dts_us = dts;
        packet.duration_us = fd_ / 10;
        packet.kind = PacketKind::video;
        packet.keyframe = output.keyframe;
        packet.payload = std::move(output.payload);
        if (io_.service.send(std::move(packet)) == channel::SendStatus::receiver_gone) {
            // Only a receiver that is gone fails; any other send status goes on.
            return fail("daemon stopped listening");
        }
        return {};
    }

    void check_report() {
        const std::int64_t now = io_.clock.now_micros();
        // A report is due once a whole period has passed since the last.
        if (now - last_report_us_ <= settings_.report_period_us - 1) {
            return;
        }
        const double elapsed = static_cast<double>(now - last_report_us_) / 1'000'000.0;
        media::CaptureStats& stats = io_.counters.stats;
        const std::uint64_t repeated = stats.repeated.take();
        const std::uint64_t late = stats.late.take();
        const std::uint64_t captured = stats.captured.take();
        const std::uint64_t kept = stats.kept.take();
        const std::uint64_t encoded = stats.encoded.take();
        const std::uint64_t encoded_bytes = stats.encoded_bytes.take();
        const std::uint64_t latency_sum = stats.latency_sum_us.take();
        const std::uint64_t latency_max = stats.latency_max_us.take();
        // The count of frames lost to a full channel is read with `value()` and reported as its
        // growth since the last report.
        const std::uint64_t queue_full = io_.counters.queue_full.value();
        // Frames per second the grid aims at: 10,000,000 / 166,666 gives 60.
        const std::uint64_t target_fps = 10'000'000u / static_cast<std::uint64_t>(fd_);
        NURVO_LOG_INFO(
            settings_.log_target,
            "video stats ({:.0f} s): capture {:.1f} fps \u2192 kept {:.1f} \u2192 queue full {} "
            "\u2192 late {} \u2192 repeated {} \u2192 encoded {:.1f} fps (target {}), {:.1f} "
            "Mbps; capture\u2192encoded latency avg {:.1f} ms, max {:.1f} ms",
            elapsed, static_cast<double>(captured) / elapsed, static_cast<double>(kept) / elapsed,
            queue_full - queue_full_at_report_, late, repeated,
            static_cast<double>(encoded) / elapsed, target_fps,
            static_cast<double>(encoded_bytes) * 8.0 / elapsed / 1'000'000.0,
            static_cast<double>(latency_sum) /
                static_cast<double>(std::max<std::uint64_t>(encoded, 1)) / 1000.0,
            static_cast<double>(latency_max) / 1000.0);
        const std::uint64_t longest_gap = stats.longest_gap_us.take();
        const std::uint64_t gaps = stats.gaps_over_50ms.take();
        const std::uint64_t longest_conversion = stats.longest_conversion_us.take();
        NURVO_LOG_INFO(settings_.log_target,
                       "video timing ({:.0f} s): longest gap between captured frames {:.1f} ms, "
                       "{} gap(s) over 50 ms; longest frame conversion {:.1f} ms",
                       elapsed, static_cast<double>(longest_gap) / 1000.0, gaps,
                       static_cast<double>(longest_conversion) / 1000.0);
        last_report_us_ = now;
        queue_full_at_report_ = queue_full;
    }

    void check_notice() {
        const std::uint64_t queue_full = io_.counters.queue_full.value();
        // Each notice gives the total lost so far, not the growth since the last one.
        if (queue_full >= queue_full_at_notice_ + notice_step) {
            io_.service.send(
                media::Notice{fmt::format("encoder behind: {} frames dropped so far", queue_full)});
            queue_full_at_notice_ = queue_full;
        }
    }

    // Both references point at the caller's objects, which must outlive the loop.
    const EncodeLoopIo& io_;
    const EncodeLoopSettings& settings_;
    const std::int64_t fd_;
    // The time of the slot the next frame fills; unset until the first frame arrives.
    std::optional<std::int64_t> next_slot_;
    std::optional<std::int64_t> first_slot_;
    std::shared_ptr<media::FrameTexture> last_frame_;
    // A frame that belongs to a later slot, held back for the next request for input.
    std::optional<media::CapturedFrame> pending_;
    std::deque<std::int64_t> input_times_;
    std::uint64_t fed_ = 0;
    bool drained_ = false;
    // The lowest value, so the first decode time passes the rising check unchanged.
    std::int64_t last_dts_us_ = std::numeric_limits<std::int64_t>::min();
    bool format_sent_ = false;
    std::size_t outputs_without_format_ = 0;
    AnnexBRewriter rewriter_;
    std::int64_t last_report_us_ = 0;
    std::uint64_t queue_full_at_report_ = 0;
    std::uint64_t queue_full_at_notice_ = 0;
};

}  // namespace

Result<void> encode_loop(const EncodeLoopIo& io, const EncodeLoopSettings& settings) {
    return EncodeLoop(io, settings).run();
}

}  // namespace nurvo::video
