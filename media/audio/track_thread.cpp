/*
 * Runs one audio track on its own thread, from opening its sources to sending AAC packets.
 * TrackRunner prepares the thread, opens the sources into a mixer, creates the encoder, announces
 * the format, starts the clients and hands the start report to the waiting start. After that, each
 * cycle sets the mixer gains from the shared volumes, reads the sources, mixes, converts to 16-bit
 * PCM, encodes whole blocks and sends the packets through the TrackRun. track_thread turns the
 * outcome into a start report, a stop message or a log line, and empties the sender slot on every
 * path.
 */
#include "media/audio/track_thread.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/thread_name.h"
#include "media/audio/aac_format.h"
#include "media/audio/level_report.h"
#include "media/audio/log_target.h"
#include "media/audio/mixer.h"
#include "media/audio/os/sound_settings_texts.h"
#include "media/audio/sources.h"

namespace nurvo::audio {

namespace {

using namespace std::chrono_literals;

// Each cycle sleeps this long before reading the sources.
constexpr auto cycle_period = 10ms;
// Levels are reported once at least 10 s of the capture clock have passed since the last report.
constexpr std::int64_t level_period_us = 10'000'000;
// Room for half a second of mix; a longer stall grows the buffers once.
constexpr std::size_t initial_mix_floats = 48000;
// At 4 bytes per 16-bit stereo frame, this holds 48000 frames.
constexpr std::size_t initial_pcm_bytes = 192000;
constexpr std::string_view all_stopped_text = "all audio devices of this track stopped";

// How a track ends when nothing failed.
enum class End {
    stopped,        // the stop flag was seen
    receiver_gone,  // the service dropped its receiver, or the run was given up
};

class TrackRunner {
  public:
    explicit TrackRunner(const TrackThreadContext& context) : context_(context) {}

    Result<End> run();

  private:
    Result<End> open_and_start();
    Result<std::optional<End>> cycle();
    Result<std::optional<End>> encode_whole_blocks();
    void report_levels();
    void log_opened_sources() const;
    void stop_sources() noexcept;
    bool send(media::CaptureMessage&& message) { return context_.run->send(std::move(message)); }

    const TrackThreadContext& context_;
    // Initialized from context_, which is declared above it and so set first; reordering these
    // members would read an unset reference.
    TrackBackend& backend_ = *context_.backend;
    ThreadPreparation prepared_;  // outlives every object of the run
    mix::Mixer mixer_;
    std::unique_ptr<SourceOpener> opener_;  // outlives the sources it opened
    std::vector<CaptureSource> sources_;
    std::unique_ptr<AacEncoder> encoder_;
    std::vector<float> mixed_;
    std::vector<std::uint8_t> pcm_;
    // AAC frames sent so far; this count places the next frame's timestamp.
    std::int64_t frames_sent_ = 0;
    // Capture-clock time of the last level report, or of the start of the loop.
    std::int64_t level_timer_us_ = 0;
};

Result<End> TrackRunner::run() {
    auto started = open_and_start();
    // open_and_start returns End::stopped to mean the track started; an error or receiver_gone
    // ends the thread here.
    if (!started || *started != End::stopped) {
        return started;
    }
    log_opened_sources();
    mixed_.reserve(initial_mix_floats);
    pcm_.reserve(initial_pcm_bytes);
    level_timer_us_ = backend_.now_micros();
    // Every way out of this loop stops the sources before returning.
    while (!context_.run->stop_requested()) {
        auto outcome = cycle();
        if (!outcome) {
            stop_sources();
            return fail(std::move(outcome.error()));
        }
        if (*outcome) {
            stop_sources();
            return **outcome;
        }
    }
    stop_sources();
    return End::stopped;
}

Result<End> TrackRunner::open_and_start() {
    const auto index = context_.index;
    // The preparation comes first and is kept in prepared_, which outlives every later object of
    // the run.
    Result<ThreadPreparation> prepared = backend_.prepare_thread();
    if (!prepared) {
        return fail(std::move(prepared.error()));
    }
    prepared_ = std::move(*prepared);
    auto opener = backend_.make_opener();
    if (!opener) {
        return fail(std::move(opener.error()));
    }
    opener_ = std::move(*opener);
    auto opened = open_sources(*opener_, context_.sources, mixer_);
    sources_ = std::move(opened.sources);
    // A source that fails to open only produces a warning and a notice while another source opens;
    // the send result is ignored.
    for (const SourceFailure& failure : opened.failures) {
        auto text = fmt::format("audio track {}: {} unavailable: {}", index,
                                kind_text(failure.spec.kind), failure.error);
        NURVO_LOG_WARN(log_target, "{}", text);
        send(media::Notice{std::move(text)});
    }
    if (sources_.empty()) {
        // With no source at all, the track fails with the first open error, or with a fixed text
        // when no spec was given.
        return fail(opened.failures.empty() ? std::string("no audio source configured")
                                            : opened.failures.front().error);
    }
    auto encoder = backend_.make_encoder(context_.bitrate_kbps);
    if (!encoder) {
        return fail(std::move(encoder.error()));
    }
    encoder_ = std::move(*encoder);
    // The format goes out before any packet of the track; its send result is ignored.
    send(TrackAudioFormat{index, aac_audio_format(context_.bitrate_kbps)});
    // Timeline zero is taken just before the clients start, so every packet timestamp counts from
    // here.
    mixer_.set_start(backend_.now_micros());
    for (CaptureSource& source : sources_) {
        // A start failure stops every source, including those started already.
        if (auto client_started = source.client->start(); !client_started) {
            stop_sources();
            return fail(std::move(client_started.error()));
        }
    }
    // Success is reported only after every client runs; false means the start already timed out.
    if (!context_.run->report({})) {
        // The start gave up waiting: nobody wants this track any more.
        stop_sources();
        return End::receiver_gone;
    }
    return End::stopped;
}

void TrackRunner::log_opened_sources() const {
    const auto index = context_.index;
    for (const CaptureSource& source : sources_) {
        // A muted state that is not known counts as not muted.
        const bool muted = source.muted.value_or(false);
        NURVO_LOG_INFO(log_target, "audio track {}: {} '{}' {}{}{}", index, kind_text(source.kind),
                       source.device_name, describe_format(source.format), muted ? muted_mark : "",
                       source.device_volume
                           ? fmt::format(", device volume {}%", *source.device_volume)
                           : std::string());
        // Warns when the device is muted or its volume is below 5%.
        if (muted || (source.device_volume && *source.device_volume < 5)) {
            NURVO_LOG_WARN(log_target, muted_or_silent_format, index, kind_text(source.kind),
                           source.device_name);
        }
    }
}

Result<std::optional<End>> TrackRunner::cycle() {
    backend_.sleep_for(cycle_period);
    // Both volumes are read once per cycle, so every source of a kind gets the same gain; for
    // example, 80% gives 0.8.
    const std::uint32_t system = context_.volumes->system();
    const std::uint32_t microphone = context_.volumes->microphone();
    for (const CaptureSource& source : sources_) {
        const auto percent = source.kind == SourceKind::system ? system : microphone;
        mixer_.inputs()[source.input].gain = static_cast<float>(percent) / 100.0f;
    }
    // False once no source is left running, which ends the track with an error.
    if (!read_source(sources_, mixer_, backend_.now_micros())) {
        return fail(std::string(all_stopped_text));
    }
    mixed_.clear();
    mixer_.mix(mixed_);
    // Bytes left over from earlier cycles, short of a whole block, stay at the front, and the new
    // samples are appended at 2 bytes each.
    const std::size_t old_size = pcm_.size();
    pcm_.resize(old_size + mixed_.size() * 2);
    std::uint8_t* out = pcm_.data() + old_size;
    for (const float sample : mixed_) {
        // Written little-endian: 0.5 becomes 16383, bytes 0xff then 0x3f; a negative value wraps
        // through uint16, so −1 becomes 0xff 0xff.
        const auto value = static_cast<std::uint16_t>(pcm::to_s16(sample));
        *out++ = static_cast<std::uint8_t>(value & 0xff);
        *out++ = static_cast<std::uint8_t>(value >> 8);
    }
    auto encoded = encode_whole_blocks();
    if (!encoded || *encoded) {
        return encoded;
    }
    // Checked only after encoding, so a cycle that ended the track reports no levels.
    if (backend_.now_micros() - level_timer_us_ >= level_period_us) {
        level_timer_us_ = backend_.now_micros();
        report_levels();
    }
    return std::optional<End>();
}

Result<std::optional<End>> TrackRunner::encode_whole_blocks() {
    if (pcm_.size() < pcm_block_bytes) {
        return std::optional<End>();
    }
    // Only whole blocks are encoded: with 2.5 blocks waiting, 2 are taken and half a block stays
    // for the next cycle.
    const std::size_t take = pcm_.size() / pcm_block_bytes * pcm_block_bytes;
    // Counts every waiting frame, taken or not, at 4 bytes per 16-bit stereo frame.
    const auto frames_waiting = static_cast<std::int64_t>(pcm_.size() / 4);
    // Time of the first waiting frame, found from the frames mixed before it. For example, 48000
    // frames mixed with 480 waiting gives 47520 frames, which at 48000 Hz is 990000 µs after the
    // mixer start.
    const std::int64_t sample_time =
        mixer_.start() + (static_cast<std::int64_t>(mixer_.frames_mixed()) - frames_waiting) *
                             1'000'000 / aac_sample_rate;
    auto frames =
        encoder_->encode({pcm_.data(), take}, sample_time, static_cast<std::uint32_t>(take / 4));
    if (!frames) {
        return fail(std::move(frames.error()));
    }
    // Bytes are removed only after a successful encode.
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(take));
    for (SharedBytes& frame : *frames) {
        // Packet timestamps follow the count of frames sent and the encoder's priming, not
        // sample_time: frame n sits n × 1024 samples after the mixer start, less the priming.
        const std::int64_t pts =
            aac_frame_pts(mixer_.start(), frames_sent_, encoder_->priming_samples());
        MediaPacket packet{
            .payload = std::move(frame),
            .pts_us = pts,
            .dts_us = pts,
            .duration_us = aac_packet_duration_us,
            .kind = PacketKind::audio,
            .track = context_.index,
            .keyframe = true,
        };
        // When the receiver is gone, the remaining frames are dropped and the unsent frame is not
        // counted.
        if (!send(std::move(packet))) {
            return std::optional<End>(End::receiver_gone);
        }
        ++frames_sent_;
    }
    return std::optional<End>();
}

void TrackRunner::report_levels() {
    const auto report = log_levels(mixer_);
    const auto index = context_.index;
    NURVO_LOG_DEBUG(log_target, "audio track {} levels (10 s): {}", index, report.summary);
    for (const std::string& line : report.warnings) {
        NURVO_LOG_WARN(log_target, "audio track {}: {}", index, line);
    }
    for (const std::string& line : report.information) {
        NURVO_LOG_INFO(log_target, "audio track {}: {}", index, line);
    }
}

void TrackRunner::stop_sources() noexcept {
    for (CaptureSource& source : sources_) {
        (void)source.client->stop();  // failures change nothing now
    }
}

}  // namespace

void track_thread(TrackThreadContext context) {
    os::set_current_thread_name(fmt::format("nurvo-audio-{}", context.index));
    TrackRun& run = *context.run;
    // The runner lives only inside this lambda, so its sources, encoder and thread preparation are
    // released before the outcome is handled.
    Result<End> ended = [&] {
        TrackRunner runner(context);
        return runner.run();
    }();
    // A clean end, stopped or receiver gone, only empties the slot.
    if (ended) {
        run.take_sender();
        return;
    }
    // While the start still waits, the failure becomes its result; report also drops the sender in
    // that case.
    if (run.report(fail(ended.error()))) {
        return;  // the waiting start returns the error
    }
    // The start has already given up, so the failure only reaches the log.
    if (run.abandoned()) {
        NURVO_LOG_WARN(log_target, "audio track {} failed after its start timed out: {}",
                       context.index, ended.error().message);
    } else if (!run.stop_requested()) {
        run.send(
            media::Stopped{fmt::format("audio track {}", context.index), ended.error().message});
    }
    run.take_sender();
}

}  // namespace nurvo::audio
