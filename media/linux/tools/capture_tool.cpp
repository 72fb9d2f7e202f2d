/*
 * Turns the capture tool's command line into options and records one capture into an MP4 file.
 * parse_capture_arguments walks the arguments once: a flag, an option that takes the next argument
 * as its value, or a single bare argument that becomes the output path. capture_to_mp4 chooses an
 * encoder plan from the options and starts the Linux video source on a service channel. It drains
 * the channel into a replay ring until it has enough video packets, a stop report arrives or a
 * deadline passes, then stops the source and hands the ring's segments to the clip writer.
 * Everything it prints is also kept in the returned outcome, which decides the exit code.
 */
#include "media/linux/tools/capture_tool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "core/config/config.h"
#include "core/gpu/plan.h"
#include "core/os/file.h"
#include "core/ring/replay_ring.h"
#include "media/capture/capture_message.h"
#include "media/linux/video/linux_video_source.h"
#include "media/linux/video/x264_encoder.h"
#include "mux/clip/clip_video.h"
#include "mux/clip/clip_writer.h"

namespace nurvo::media {
namespace {

// Reads the whole text as a T: hexadecimal after a "0x" or "0X" prefix, else decimal, so "0x1A"
// and "26" both give 26. Trailing characters, no digits at all, or a value too large for T give
// nullopt, since from_chars then reports an error or stops early. For the unsigned types used
// here, a sign is refused too.
template <class T>
std::optional<T> number(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    const int base = text.starts_with("0x") || text.starts_with("0X") ? 16 : 10;
    const char* begin = base == 16 ? text.data() + 2 : text.data();
    const auto [at, error] = std::from_chars(begin, end, value, base);
    // An empty text or a bare "0x" prefix has no digits, so it is refused here as well.
    if (error != std::errc() || at != end || begin == end) {
        return std::nullopt;
    }
    return value;
}

// Only these exact spellings map to a resolution; any other text, including "1080P", gives
// nullopt, which the parser reports as a bad value.
std::optional<config::Resolution> resolution_named(std::string_view name) {
    if (name == "720p")
        return config::Resolution::r720p;
    if (name == "1080p")
        return config::Resolution::r1080p;
    if (name == "1440p")
        return config::Resolution::r1440p;
    if (name == "2160p")
        return config::Resolution::r2160p;
    if (name == "native")
        return config::Resolution::native;
    return std::nullopt;
}

// The names are kept as the options spell them; in the Linux capture "dxgi" forces screen capture
// and "wgc" demands Composite window capture.
std::optional<config::CaptureBackend> backend_named(std::string_view name) {
    if (name == "auto")
        return config::CaptureBackend::automatic;
    if (name == "wgc")
        return config::CaptureBackend::wgc;
    if (name == "dxgi")
        return config::CaptureBackend::dxgi;
    return std::nullopt;
}

}  // namespace

// Every argument starting with "--" except "--global-header" takes the next argument as its value,
// even when that one also starts with "--": "--fps --seconds" fails as "bad value for --fps:
// --seconds". A repeated option overwrites the earlier value. An unknown option also takes a value
// first, so "--foo x" is reported as a bad value and "--foo 3" as an unknown option.
Result<CaptureToolOptions> parse_capture_arguments(const std::vector<std::string>& arguments) {
    CaptureToolOptions options;
    std::optional<std::filesystem::path> output;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--global-header") {
            options.global_header = true;
            continue;
        }
        if (!a.starts_with("--")) {
            if (output) {
                return fail(fmt::format("more than one output file: {}", a));
            }
            output = a;
            continue;
        }
        // An option that is the last argument has no value to take.
        if (i + 1 >= arguments.size()) {
            return fail(fmt::format("{} needs a value", a));
        }
        const std::string& value = arguments[++i];
        // Builds the error for the current option and its value; used after each value check
        // fails.
        const auto bad = [&] { return fail(fmt::format("bad value for {}: {}", a, value)); };
        if (a == "--window") {
            const auto id = number<std::uint64_t>(value);
            if (!id)
                return bad();
            // The window id may be decimal or hex, as number() accepts.
            options.target.value = video::CaptureTarget::Window{static_cast<WindowHandle>(*id)};
        } else if (a == "--monitor") {
            // The monitor name is not checked here; the capture decides what it matches.
            options.target.value = video::CaptureTarget::Monitor{value};
        } else if (a == "--backend") {
            const auto backend = backend_named(value);
            if (!backend)
                return bad();
            options.backend = *backend;
        } else if (a == "--seconds") {
            // strtod must consume the whole value, and the result must be above zero: "2.5" is
            // taken, while "2s", "0", "-1" and "nan" are refused (NaN fails the > 0 test).
            char* end = nullptr;
            options.seconds = std::strtod(value.c_str(), &end);
            if (end == value.c_str() || *end != '\0' || !(options.seconds > 0))
                return bad();
        } else if (a == "--resolution") {
            const auto resolution = resolution_named(value);
            if (!resolution)
                return bad();
            options.resolution = *resolution;
        } else {
            // Every remaining option needs an unsigned 32-bit value, checked before the option
            // name is matched.
            const auto n = number<std::uint32_t>(value);
            if (!n)
                return bad();
            // A --b-frames value above 16 falls through to the last branch and is reported as an
            // unknown option rather than a bad value.
            if (a == "--fps")
                options.fps = *n;
            else if (a == "--bitrate-kbps")
                options.bitrate_kbps = *n;
            else if (a == "--max-bitrate-kbps")
                options.max_bitrate_kbps = *n;
            else if (a == "--keyframe-secs")
                options.keyframe_secs = *n;
            else if (a == "--stats-seconds")
                options.stats_seconds = *n;
            else if (a == "--b-frames" && *n <= 16)
                options.b_frames = static_cast<std::uint8_t>(*n);
            else
                return fail(fmt::format("unknown option {}", a));
        }
    }
    // Options alone are not enough; exactly one output path is required.
    if (!output) {
        return fail("no output file");
    }
    options.output = *output;
    return options;
}

// Each early failure sets outcome.error, prints it and returns with exit code 1. After a
// successful start, the source is always stopped before any file is written.
CaptureToolOutcome capture_to_mp4(const CaptureToolOptions& options, std::ostream& out) {
    CaptureToolOutcome outcome;
    config::VideoConfig video;
    video.resolution = options.resolution;
    video.fps = options.fps;
    video.bitrate_kbps = options.bitrate_kbps;
    video.max_bitrate_kbps = options.max_bitrate_kbps;
    video.keyframe_interval_secs = options.keyframe_secs;
    const bool x264 = libx264_available();
    // libx264 is the only encoder offered: the vendor probe says present only when the library
    // loads. No plan means no usable encoder and no capture.
    std::optional<gpu::EncoderPlan> plan = gpu::choose_plan(
        {},
        gpu::VendorProbe{
            x264 ? gpu::VendorProbe::Status::present : gpu::VendorProbe::Status::absent, true},
        x264, video, gpu::libx264_labels);
    if (!plan) {
        outcome.error = std::string(no_libx264_message);
        out << "error: " << *outcome.error << "\n";
        return outcome;
    }
    // The B-frame count overrides the plan's only after the plan is chosen, so the printed summary
    // shows the value actually used.
    if (options.b_frames) {
        plan->b_frames = *options.b_frames;
    }
    out << "plan: " << gpu::plan_summary(*plan, gpu::libx264_labels) << "\n";

    LinuxVideoSourceOptions source_options;
    source_options.start_wait = options.start_wait;
    // Widened to 64 bits before multiplying, so a large --stats-seconds cannot overflow the 32-bit
    // option: 60 gives 60,000,000 µs.
    source_options.report_period_us = std::int64_t{options.stats_seconds} * 1'000'000;
    source_options.encoder.global_header = options.global_header;
    // N seconds of video are N × fps frames: the run captures that many, then the encoder hands
    // back the ones it still holds, so no frame is captured or encoded for nothing.
    const auto frames =
        static_cast<std::uint64_t>(std::max(std::llround(options.seconds * plan->fps), 1LL));
    // The count uses the plan's frame rate: 2.5 s at 30 fps gives llround(75.0) = 75 frames, and
    // 0.01 s at 30 fps rounds to 0 and is raised to 1.
    source_options.frame_limit = frames;
    LinuxVideoSource source(*plan, options.target, options.backend, source_options);

    channel::Channel<CaptureMessage> service = make_service_channel();
    // On a failed start nothing was captured, so the function returns without touching the ring or
    // the output file.
    if (Result<void> started = source.start(std::move(service.sender)); !started) {
        outcome.error = started.error().message;
        out << "error: " << *outcome.error << "\n";
        return outcome;
    }
    outcome.description = source.describe();
    out << outcome.description << "\n";

    // A capture that cannot deliver ends a few seconds after N s all the same.
    const auto wanted_us = static_cast<std::int64_t>(options.seconds * 1'000'000);
    ring::ReplayRing ring(wanted_us + 60'000'000, std::uint64_t{1} << 34);
    // For a 5 s run, the deadline is 10 s after this point.
    const auto deadline =
        channel::Clock::now() + std::chrono::microseconds(wanted_us) + std::chrono::seconds(5);
    std::uint64_t video_packets = 0;
    for (;;) {
        // An empty result ends the loop; every other message is one of the variant types handled
        // below.
        auto message = service.receiver.receive_until(deadline);
        if (!message) {
            break;  // past the deadline (or the source has gone)
        }
        if (auto* packet = std::get_if<MediaPacket>(&*message)) {
            ++outcome.packets;
            // Only video packets count toward the frame limit. The packet that reaches it is still
            // pushed before the loop ends, so all `frames` packets reach the ring.
            const bool enough = packet->kind == PacketKind::video && ++video_packets == frames;
            ring.push(std::move(*packet));
            // Called after the push, with the count of all packets so far, video or not.
            if (options.on_packet) {
                options.on_packet(outcome.packets);
            }
            if (enough) {
                break;
            }
        } else if (auto* format = std::get_if<VideoFormat>(&*message)) {
            // The latest format wins; without one, no file can be written below.
            ring.video_format = std::move(*format);
        } else if (auto* notice = std::get_if<Notice>(&*message)) {
            out << "notice: " << notice->text << "\n";
            outcome.notices.push_back(std::move(notice->text));
        } else if (auto* stopped = std::get_if<Stopped>(&*message)) {
            out << "stopped: " << stopped->source << ": " << stopped->message << "\n";
            outcome.stopped = stopped->message;
            outcome.stopped_at = std::chrono::steady_clock::now();
            break;
        }
    }
    // Reached on every path after a successful start, before the ring is read.
    source.stop();

    // When the source stopped without any video, no error is added, because the stop report
    // already explains the failure.
    if (ring.video_format && !ring.segments().empty()) {
        std::vector<ring::RingSegment> segments;
        // Copies every segment the ring holds, from the first onward.
        ring.clone_segments(0, ring.segments().size(), segments);
        const clip::ClipVideo clip_video =
            clip::clip_video_samples(segments, ring.video_format->frame_duration_us);
        // The member left as {} stays empty; only the video samples are written.
        const clip::ClipContent content{*ring.video_format, clip_video.samples, {}};
        Result<clip::ClipFileStats> written = clip::write_clip_file(options.output, content);
        if (!written) {
            outcome.error = written.error().message;
            out << "error: " << *outcome.error << "\n";
            return outcome;
        }
        (void)os::flush_directory(options.output.has_parent_path() ? options.output.parent_path()
                                                                   : std::filesystem::path("."));
        // The directory flush result is ignored; only a failed clip write counts as an error.
        outcome.file_written = true;
        out << fmt::format("wrote {} ({} frames, {} ms)\n", options.output.string(),
                           written->video_frames, written->duration_ms);
    } else if (!outcome.stopped) {
        outcome.error = "no video packet came";
        out << "error: " << *outcome.error << "\n";
    }
    // Exit code 0 needs a written file, no stop report and no error: a capture stopped halfway
    // leaves a file but exits with 1.
    outcome.exit_code = outcome.file_written && !outcome.stopped && !outcome.error ? 0 : 1;
    return outcome;
}

}  // namespace nurvo::media
