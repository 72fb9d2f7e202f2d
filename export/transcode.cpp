/*
 * Exports a time range of a clip, first by copying the range straight into the output. If the copy
 * fits the job's byte limit it is the result. Otherwise the output is emptied, the MP4's first
 * video track is read to plan an encode, and up to two encodes run, the second at a bitrate
 * recomputed from the first one's measured size. Each encode decodes through a `DecodedSource`,
 * drops frames with `FrameSlots`, cuts PCM to the range with `pcm_in_range`, and writes to an
 * `EncodingSink`. It waits while the pause gate says paused and reports progress from 0.1 to 1.0;
 * the copy reports 0 to 0.1. Every write to the output goes through the `OutputOpener`.
 */
#include "export/transcode.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "core/os/file.h"
#include "core/os/file_info.h"
#include "export/nv12/pack_frame.h"
#include "export/plan.h"
#include "export/trim/copy_range.h"
#include "mux/mp4read/reader.h"

namespace nurvo::exporter {

namespace {

// `span` is the range's length and is used as the progress divisor; it is kept at least 1.
struct Range {
    std::int64_t start = 0;  // 100 ns units
    std::int64_t end = 0;
    std::int64_t span = 1;
};

// Empties the file at `output` through `open_output`, giving its space back. Never removes it:
// the worker's temporary keeps its name until the job ends, so no writer has to make it again.
Result<void> empty_output(const OutputOpener& open_output, const std::filesystem::path& output) {
    Result<::nurvo::os::OutputFile> opened = open_output(output);
    if (!opened) {
        return fail(std::move(opened.error()));
    }
    return opened->close();
}

// One encode of the range to `plan`, reading the clip through `input`.
Result<void> run_attempt(const Job& job, const SourceClip& input, const TranscodePlan& plan,
                         const Range& range, const ProgressCallback& progress,
                         const PauseGate& pause, const TranscodeBinding& binding,
                         const OutputOpener& open_output) {
    const std::filesystem::path output = ::nurvo::os::path_from_utf8(job.output);
    Result<std::unique_ptr<DecodedSource>> source = binding.make_source();
    if (!source) {
        return fail(std::move(source.error()));
    }
    Result<DecodedFormat> decoded = (*source)->open(input, plan.width, plan.height);
    if (!decoded) {
        return fail(std::move(decoded.error()));
    }
    const std::uint32_t width = decoded_extent(plan.width, decoded->width);
    const std::uint32_t height = decoded_extent(plan.height, decoded->height);
    // With no known rate 60 is assumed. The rate is capped by the plan and kept at least 1 before
    // rounding: 29.97 with a plan of 60 gives 30, and an unknown rate with a plan of 24 gives 24.
    const double source_rate = decoded->frame_rate > 0.0 ? decoded->frame_rate : 60.0;
    const auto rate = static_cast<std::uint32_t>(
        std::round(std::max(std::min(source_rate, static_cast<double>(plan.frame_rate)), 1.0)));

    // Emptied before each attempt, so a first attempt that came out too large gives its space back
    // before the second one writes.
    if (auto emptied = empty_output(open_output, output); !emptied) {
        return fail(std::move(emptied.error()));
    }
    Result<std::unique_ptr<EncodingSink>> sink = binding.make_sink();
    if (!sink) {
        return fail(std::move(sink.error()));
    }
    const SinkFormat format{width,         height, rate, plan.video_bitrate, plan.audio_bitrate,
                            decoded->audio};
    Result<bool> with_audio = (*sink)->open(output, format);
    if (!with_audio) {
        return fail(std::move(with_audio.error()));
    }
    // Audio counts as already done when the clip has none or the sink declined it. In the decline
    // case the source also stops producing it.
    bool audio_done = !decoded->audio || !*with_audio;
    if (audio_done && decoded->audio) {
        (*source)->deselect(StreamKind::audio);
    }
    // Decoding can still yield samples from before `range.start` after the seek; the check on `t +
    // duration` skips them.
    if (auto sought = (*source)->seek(range.start); !sought) {
        return fail(std::move(sought.error()));
    }

    FrameSlots slots(rate, range.start);
    std::vector<std::uint8_t> scratch;  // a padded frame packed, reused from frame to frame
    bool video_done = false;
    auto end_stream = [&](StreamKind stream) {
        (stream == StreamKind::video ? video_done : audio_done) = true;
        (*source)->deselect(stream);
    };
    // A stream ends either when the source reports its end or when its first sample at or past
    // `range.end` arrives.
    while (!video_done || !audio_done) {
        // While paused, the loop waits in steps, rechecking the flag between them; `pause_gate`
        // bounds each step at 200 ms.
        while (pause.paused()) {
            pause.wait_step();
        }
        Result<SourceRead> read = (*source)->read();
        if (!read) {
            return fail(std::move(read.error()));
        }
        if (const auto* ended = std::get_if<StreamEnded>(&*read)) {
            end_stream(ended->stream);
            continue;
        }
        if (const auto* tick = std::get_if<StreamTick>(&*read)) {
            const bool done = tick->stream == StreamKind::video ? video_done : audio_done;
            // Ticks are forwarded only for a stream still running and only from the range start,
            // rebased so the start is 0.
            if (!done && tick->time >= range.start) {
                if (auto sent = (*sink)->stream_tick(tick->stream, tick->time - range.start);
                    !sent) {
                    return fail(std::move(sent.error()));
                }
            }
            continue;
        }
        const auto* frame = std::get_if<DecodedFrame>(&*read);
        const auto* pcm = std::get_if<DecodedPcm>(&*read);
        const StreamKind stream = frame != nullptr ? StreamKind::video : StreamKind::audio;
        const std::int64_t t = frame != nullptr ? frame->time : pcm->time;
        if ((stream == StreamKind::video ? video_done : audio_done)) {
            continue;
        }
        if (t >= range.end) {
            end_stream(stream);
            continue;
        }
        // Flooring at 1 keeps a zero-length sample that lands exactly on `range.start` (t + 1 >
        // start), where t + 0 <= start would drop it.
        const std::int64_t duration =
            std::max<std::int64_t>(frame != nullptr ? frame->duration : pcm->duration, 1);
        if (t + duration <= range.start) {
            continue;  // before the range
        }
        if (pcm != nullptr) {
            const PcmInRange kept =
                pcm_in_range(pcm->bytes, t, *decoded->audio, range.start, range.end);
            if (kept.bytes.empty()) {
                continue;
            }
            // The first kept sample lies within half a sample of the start, maybe before it.
            const std::int64_t at = std::max<std::int64_t>(kept.time - range.start, 0);
            if (auto written = (*sink)->write_audio(kept.bytes, at, kept.duration); !written) {
                return fail(std::move(written.error()));
            }
            continue;
        }
        // A frame that begins before the start but overlaps it is written at time 0.
        const std::int64_t time = std::max<std::int64_t>(t - range.start, 0);
        if (!slots.take(t)) {
            continue;  // frame-rate reduction
        }
        // Returns a view of a width × height NV12 frame, packing it into `scratch` when needed. An
        // empty result fails the job as invalid data.
        std::optional<std::span<const std::uint8_t>> packed = nv12::packed_view(
            frame->bytes, frame->stride, frame->plane_rows, width, height, scratch);
        if (!packed) {
            return fail("unexpected decoded frame layout", ErrorKind::invalid_data);
        }
        if (auto written = (*sink)->write_video(*packed, time, slots.frame_duration()); !written) {
            return fail(std::move(written.error()));
        }
        // The fraction of the range is clamped to 0–0.99 and mapped into 0.1–0.991, so 1.0 is only
        // reported after `finish`. Halfway through the span gives 0.1 + 0.45 = 0.55.
        const double done = std::min(
            std::max(static_cast<double>(t - range.start) / static_cast<double>(range.span), 0.0),
            0.99);
        progress(static_cast<float>(0.1 + 0.9 * done));
    }
    if (auto finished = (*sink)->finish(); !finished) {
        return fail(std::move(finished.error()));
    }
    progress(1.0F);
    return {};
}

}  // namespace

// Samples are 16-bit, interleaved per channel. With 48 000 Hz stereo (4 bytes a frame), a block at
// time 0 of 480 frames, start 50 000 and end 1 000 000: first = 240, last = min(4800, 480) = 480.
// That keeps bytes 960 onward (960 bytes) at time 50 000 for 50 000 ticks.
PcmInRange pcm_in_range(std::span<const std::uint8_t> bytes, std::int64_t time,
                        const PcmFormat& format, std::int64_t start, std::int64_t end) {
    const std::size_t frame_bytes = std::size_t{format.channels} * 2;
    // No channels or no rate gives an empty result, which the caller skips.
    if (frame_bytes == 0 || format.sample_rate == 0) {
        return {};
    }
    const auto frames = static_cast<std::int64_t>(bytes.size() / frame_bytes);
    const auto rate = static_cast<double>(format.sample_rate);
    // The sample at `at`, rounded to the nearest, within the block.
    auto frame_at = [&](std::int64_t at) {
        const double exact = static_cast<double>(at - time) * rate / 10'000'000.0;
        return std::clamp<std::int64_t>(std::llround(exact), 0, frames);
    };
    const std::int64_t first = frame_at(start);
    // Kept at least `first`, so the count cannot go negative when `end` lies before `start` within
    // the block.
    const std::int64_t last = std::max(frame_at(end), first);
    auto ticks = [&](std::int64_t frame) {
        return static_cast<std::int64_t>(
            std::llround(static_cast<double>(frame) * 10'000'000.0 / rate));
    };
    return PcmInRange{bytes.subspan(static_cast<std::size_t>(first) * frame_bytes,
                                    static_cast<std::size_t>(last - first) * frame_bytes),
                      time + ticks(first), ticks(last - first)};
}

// Both functions capture `state` by reference, so the `PauseState` must outlive the returned gate.
PauseGate pause_gate(const PauseState& state) {
    return PauseGate{[&state] { return state.paused(); },
                     [&state] { state.wait_step(std::chrono::milliseconds(200)); }};
}

// For example, `step_error("open", "denied")` gives `open failed: denied`.
std::string step_error(std::string_view step, std::string_view detail) {
    return fmt::format("{} failed: {}", step, detail);
}

Result<Outcome> transcode(const Job& job, const ProgressCallback& progress, const PauseState& pause,
                          const OutputOpener& open_output) {
    // The same opener is handed to the platform binding and to the copy and emptying steps.
    return transcode_with(job, progress, pause_gate(pause), platform_transcode_binding(open_output),
                          open_output);
}

Result<Outcome> run(const Job& job, const ProgressCallback& progress, const PauseState& pause) {
    return run_with(job, progress, pause, transcode, create_output);
}

Result<Outcome> transcode_with(const Job& job, const ProgressCallback& progress,
                               const PauseGate& pause, const TranscodeBinding& binding,
                               const OutputOpener& open_output) {
    const std::uint64_t limit = job.byte_limit();
    const std::filesystem::path input = ::nurvo::os::path_from_utf8(job.input);
    const std::filesystem::path output = ::nurvo::os::path_from_utf8(job.output);
    // Opened once: the copy, the plan and every encode read this one open file.
    Result<::nurvo::os::ReadableFile> clip = open_input(input);
    if (!clip) {
        return fail(std::move(clip.error()));
    }
    // The copy's own 0–1 progress is scaled into 0–0.1.
    Result<trim::Copied> copied = trim::copy_range(
        *clip, output, job.start_ms, job.end_ms, [&progress](float p) { progress(p * 0.1F); },
        open_output);
    if (!copied) {
        return fail(std::move(copied.error()));
    }
    if (copied->bytes <= limit) {
        progress(1.0F);
        // The copy path returns `false` and no plan detail, where the encode path below returns
        // `true` with `plan_detail`.
        return Outcome{copied->bytes, copied->duration_ms, false, std::nullopt};
    }
    // The oversized copy is emptied before planning, giving its space back.
    if (auto emptied = empty_output(open_output, output); !emptied) {
        return fail(std::move(emptied.error()));
    }
    Result<mp4read::Mp4Info> info = mp4read::read_file(*clip);
    if (!info) {
        return fail(std::move(info.error()));
    }
    const auto video =
        std::find_if(info->tracks.begin(), info->tracks.end(),
                     [](const mp4read::Mp4TrackInfo& t) { return t.handler == "vide"; });
    if (video == info->tracks.end()) {
        return fail("no video track", ErrorKind::invalid_data);
    }
    const std::uint64_t duration_ms = copied->duration_ms;
    // The plan uses the copied duration, so it covers the range actually copied, not the requested
    // end.
    Result<TranscodePlan> plan = plan_transcode(
        limit, duration_ms,
        SourceVideo{
            video->width, video->height,
            source_frame_rate(video->sample_count, video->media_timescale, video->media_duration)});
    if (!plan) {
        return fail(std::move(plan.error()));
    }
    // Milliseconds times 10 000 give 100 ns units. A start of 1500 ms and a duration of 2000 ms
    // give start 15 000 000, end 35 000 000 and span 20 000 000.
    const auto start = static_cast<std::int64_t>(job.start_ms) * 10'000;
    const Range range{start, start + static_cast<std::int64_t>(duration_ms) * 10'000,
                      std::max<std::int64_t>(static_cast<std::int64_t>(duration_ms) * 10'000, 1)};

    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (auto encoded = run_attempt(job, SourceClip{input, *clip}, *plan, range, progress, pause,
                                       binding, open_output);
            !encoded) {
            return fail(std::move(encoded.error()));
        }
        // The size is measured on disk after the sink has finished.
        Result<::nurvo::os::FileInfo> written = ::nurvo::os::metadata(output);
        if (!written) {
            return fail(std::move(written.error()));
        }
        const std::uint64_t size = written->size_bytes;
        if (size <= limit) {
            return Outcome{size, duration_ms, true, plan_detail(*plan)};
        }
        // A second result still over the limit deletes the output and fails as `invalid_input`.
        if (attempt == 2) {
            (void)::nurvo::os::remove_file(output);  // best effort: too large to keep
            return fail(over_limit_text(size, limit), ErrorKind::invalid_input);
        }
        plan->video_bitrate = retry_bitrate(plan->video_bitrate, limit, size);
    }
    return fail("unreachable");
}

}  // namespace nurvo::exporter
