/*
 * Drains the capture channel on the pump thread. Each packet goes through a hold and then into the
 * full-session recording and the replay ring, while format and stop messages update the ring's
 * formats and the shared flags. The session slot, the ring, the track names and the flags are
 * shared with the rest of the service through the locks in links_. A requested slot becomes
 * running at a video keyframe once the track names are ready. A running slot goes back to
 * requested with the next part's path at a rollover keyframe or a video format change, and goes to
 * none when a write fails. Writers that leave the slot collect in taken_ and are finished as a
 * batch on another thread once the slot lock is released.
 */
#include "service/capture/pump.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/log/log.h"
#include "core/os/file.h"
#include "mux/record/recording_writer.h"
#include "service/capture/clips.h"
#include "service/capture/pipeline.h"
#include "service/capture/recording.h"
#include "service/threads.h"

namespace nurvo::service::capture::pipeline {

namespace {

std::string path_text(const std::filesystem::path& path) {
    return os::path_to_utf8(path);
}

// Something, even a dangling link, already has this name.
bool name_taken(const std::filesystem::path& path) {
    // symlink_status does not follow links, so a dangling link still counts as taken. Any error
    // other than a missing file also counts as taken, so a name whose state cannot be read is
    // never chosen.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status) ||
           (error && error != std::errc::no_such_file_or_directory);
}

// "123" as an unsigned 32-bit number; none for anything else (signs, blanks, too large).
std::optional<std::uint32_t> read_u32(std::string_view text) {
    std::uint32_t value = 0;
    // from_chars accepts no sign or blanks and reports a value too large as an error; the end
    // check refuses trailing text such as "12a".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool is_keyframe(const MediaPacket& packet) {
    return packet.kind == PacketKind::video && packet.keyframe;
}

// A part that could not be finished, and its part file when that is left on the disk.
void report_unfinished(const std::filesystem::path& final_path, const std::filesystem::path& part,
                       std::string_view reason) {
    std::error_code error;
    if (std::filesystem::exists(part, error)) {
        NURVO_LOG_ERROR(log_target, "full-session recording: part {} not finished: {}; {} is left",
                        path_text(final_path), reason, path_text(part));
    } else {
        NURVO_LOG_ERROR(log_target, "full-session recording: part {} not finished: {}",
                        path_text(final_path), reason);
    }
}

}  // namespace

PacketPump::PacketPump(PumpLinks links) : links_(std::move(links)) {}

PacketPump::~PacketPump() {
    // Hands off the writers still taken and then joins their thread, so no part is left half
    // finished when the pump ends.
    finish_taken();
    wait_for_finishing();
}

void PacketPump::wait_for_finishing() {
    if (finishing_.joinable()) {
        finishing_.join();
    }
}

void PacketPump::finish_taken() {
    if (taken_.empty()) {
        return;
    }
    // The previous batch is joined first, so at most one finishing thread runs; assigning to
    // finishing_ while it is still joinable would end the process through std::terminate.
    wait_for_finishing();
    // The batch is moved out, which leaves taken_ empty, and is shared so it lives as long as
    // whichever caller runs the lambda.
    auto writers = std::make_shared<std::vector<Taken>>(std::exchange(taken_, {}));
    auto finish = [writers] {
        for (const Taken& taken : *writers) {
            const std::filesystem::path part = taken.writer->part_path();
            auto finished = taken.writer->finish();
            // A finish error is reported along with the part file. A result that holds a file logs
            // its move and, after a write failure, logs that it was cut short; an empty result
            // logs nothing.
            if (!finished) {
                report_unfinished(taken.final_path, part, finished.error().message);
            } else if (*finished) {
                if ((*finished)->write_failure) {
                    recording::log_cut_short(**finished);
                }
                recording::log_moved(**finished);
            }
        }
    };
    if (Result<std::thread> started = start_named_thread("davive-part", finish)) {
        finishing_ = std::move(*started);
    } else {
        finish();  // no thread to spare: finished here, late rather than never
    }
}

void PacketPump::handle(media::CaptureMessage message) {
    std::visit(*this, std::move(message));
}

void PacketPump::operator()(MediaPacket&& packet) {
    if (packet.kind == PacketKind::audio) {
        // try_emplace keeps only each track's first audio packet, its time and duration, for use
        // by not_sounding.
        first_audio_.try_emplace(packet.track, packet.pts_us, packet.duration_us);
    }
    // The hold may keep the packet back; whatever it releases lands in ready_, which pass_ready
    // drains in order.
    hold_.take(std::move(packet), ready_);
    pass_ready();
}

void PacketPump::release_held() {
    hold_.release_all(ready_);
    pass_ready();
}

void PacketPump::pass_ready() {
    for (MediaPacket& packet : ready_) {
        pass(std::move(packet));
    }
    ready_.clear();
}

void PacketPump::pass(MediaPacket&& packet) {
    {
        auto slot = links_.session->lock();
        bool opened = false;
        if (std::holds_alternative<session::Requested>(*slot)) {
            // A requested file opens only at a video keyframe after the track names are published;
            // packets before that are not written to it.
            if (is_keyframe(packet) && links_.track_names_ready->load()) {
                start_file(*slot, packet, false);
                opened = std::holds_alternative<session::Running>(*slot);
            }
        } else {
            // Whenever the slot is not requested, the wait count resets, so a later request starts
            // again from zero keyframes.
            keyframes_waited_ = 0;
            // A running file rolls over at the first keyframe that lies at least part_rollover_us
            // after the part's first keyframe.
            if (auto* running = std::get_if<session::Running>(&*slot);
                running != nullptr && is_keyframe(packet) &&
                packet.pts_us - running->first_keyframe_pts_us >= part_rollover_us) {
                // A long file goes on in a new part that this keyframe opens.
                new_part(*slot);
                if (links_.track_names_ready->load()) {
                    // A continuing part opens at once, without waiting for audio. Without track
                    // names the slot stays requested until a later keyframe.
                    start_file(*slot, packet, true);
                }
            }
        }
        if (std::holds_alternative<session::Running>(*slot)) {
            write(*slot, packet);
        }
        // Only a file opened from a request gets the recent audio, written after its first
        // picture; a rollover part does not.
        if (opened && std::holds_alternative<session::Running>(*slot)) {
            write_recent_audio(*slot);
        }
    }
    // Writers taken by a rollover or by a failed write are finished only now, after the slot lock
    // is released.
    finish_taken();
    if (packet.kind == PacketKind::audio) {
        keep_recent(packet);
    }
    links_.ring->with([&](auto& ring) { ring.push(std::move(packet)); });
}

void PacketPump::keep_recent(const MediaPacket& audio) {
    recent_audio_.push_back(audio);  // the payload is shared, not copied
    const std::int64_t oldest_kept_us = audio.pts_us - recent_audio_us;
    // All tracks share one deque, which is pruned from the front against the newest packet's time
    // minus recent_audio_us.
    while (!recent_audio_.empty() && recent_audio_.front().pts_us < oldest_kept_us) {
        recent_audio_.pop_front();
    }
}

void PacketPump::write_recent_audio(SessionRecording& slot) {
    // The writer keeps the packets whose middle lies after its first picture; per track they
    // come in order, before any audio passed on later.
    for (const MediaPacket& audio : recent_audio_) {
        if (!std::holds_alternative<session::Running>(slot)) {
            return;  // a write failed
        }
        write(slot, audio);
    }
}

std::vector<std::uint8_t> PacketPump::not_sounding(const TrackNames& names,
                                                   const MediaPacket& keyframe) const {
    std::vector<std::uint8_t> silent;
    // A track is not sounding when none of its audio has arrived, or when its first packet starts
    // more than half a packet after the keyframe. Example: with the keyframe at 1_000_000 µs and
    // first audio at 1_010_000 µs lasting 21_334 µs, the limit is 1_010_667, so the track sounds;
    // first audio at 1_020_000 µs would not.
    for (const auto& named : names) {
        const auto first = first_audio_.find(named.first);
        if (first == first_audio_.end() ||
            first->second.first > keyframe.pts_us + first->second.second / 2) {
            silent.push_back(named.first);
        }
    }
    return silent;
}

void PacketPump::operator()(VideoFormat&& format) {
    NURVO_LOG_INFO(log_target, "video format: {}\u00D7{} H.264", format.width, format.height);
    {
        auto slot = links_.session->lock();
        // A running file cannot change format: a different format sends it into a new part, whose
        // writer is finished after this lock is released.
        if (const auto* running = std::get_if<session::Running>(&*slot);
            running != nullptr && running->video_format != format) {
            new_part(*slot);
        }
    }
    finish_taken();
    bool reset = false;
    {
        auto ring = links_.ring->lock();
        // The ring is cleared only when it holds segments under another format; the first format,
        // or any format for an empty ring, is simply stored.
        if (ring->video_format && *ring->video_format != format && !ring->segments().empty()) {
            ring->clear();
            reset = true;
        }
        ring->video_format = std::move(format);
    }
    if (reset) {
        announce_reset("video");
    }
}

void PacketPump::operator()(TrackAudioFormat&& format) {
    NURVO_LOG_INFO(log_target, "audio track {}: {} Hz \u00D7 {} ch AAC", format.track,
                   format.format.sample_rate_hz, format.format.channel_count);
    bool reset = false;
    {
        auto ring = links_.ring->lock();
        auto& formats = ring->audio_formats;
        const auto same_track = [&](const TrackAudioFormat& f) { return f.track == format.track; };
        const auto known = std::find_if(formats.begin(), formats.end(), same_track);
        // A new track's format is added and an equal one is replaced; a changed format clears a
        // ring that holds segments.
        if (known != formats.end() && known->format != format.format && !ring->segments().empty()) {
            ring->clear();
            reset = true;
        }
        // Erasing and then pushing keeps one entry per track but moves it to the end, so the list
        // is not in track order.
        std::erase_if(formats, same_track);
        formats.push_back(std::move(format));
    }
    if (reset) {
        announce_reset("audio");
    }
}

void PacketPump::operator()(media::Notice&& notice) {
    NURVO_LOG_WARN(log_target, "{}", notice.text);
}

void PacketPump::operator()(media::Stopped&& stopped) {
    std::string text = fmt::format("{} stopped: {}", stopped.source, stopped.message);
    NURVO_LOG_ERROR(log_target, "{}", text);
    links_.last_error->replace(std::move(text));
    links_.capture_stopped->store(true);
    // The video may be what stopped: its audio waits no longer.
    release_held();
}

void PacketPump::announce_reset(std::string_view stream) {
    NURVO_LOG_WARN(log_target, "{} format changed: the replay buffer started over", stream);
    events::emit(*links_.subscribers, event::Warning{WarningKind::buffer_reset});
}

// At a video keyframe with the slot requested: opens the file, or waits for missing audio
// formats (up to five keyframes; not at all when `at_once`).
void PacketPump::start_file(SessionRecording& slot, const MediaPacket& keyframe, bool at_once) {
    const TrackNames names = links_.track_names->copy();
    std::vector<std::uint8_t> missing;
    {
        auto ring = links_.ring->lock();
        for (const auto& named : names) {
            const std::uint8_t number = named.first;
            if (std::none_of(ring->audio_formats.begin(), ring->audio_formats.end(),
                             [&](const TrackAudioFormat& f) { return f.track == number; })) {
                missing.push_back(number);
            }
        }
    }
    // A track with a format whose sound began after this keyframe would start the file with
    // silence: the file waits for a keyframe it covers, as for a missing format.
    std::vector<std::uint8_t> silent;
    // Tracks that already miss a format are left out here, so each track counts once.
    for (const std::uint8_t number : not_sounding(names, keyframe)) {
        if (std::find(missing.begin(), missing.end(), number) == missing.end()) {
            silent.push_back(number);
        }
    }
    if (!missing.empty() || !silent.empty()) {
        // Returning keeps the slot requested, so the next keyframe tries again. After
        // missing_format_keyframes waits the file opens anyway, and at_once never waits.
        if (!at_once && keyframes_waited_ < missing_format_keyframes) {
            ++keyframes_waited_;
            return;
        }
    }
    if (!missing.empty()) {
        NURVO_LOG_WARN(log_target,
                       "full-session recording: no format from audio track(s) [{}]; "
                       "starting without them",
                       fmt::join(missing, ", "));
    }
    if (!silent.empty() && !at_once) {
        NURVO_LOG_WARN(log_target,
                       "full-session recording: no sound yet from audio track(s) [{}]; "
                       "starting without waiting for it",
                       fmt::join(silent, ", "));
    }
    keyframes_waited_ = 0;
    std::vector<clips::ClipAudioTrack> tracks;
    VideoFormat format;
    {
        auto ring = links_.ring->lock();
        if (!ring->video_format) {
            return;  // the request waits for the encoder's format
        }
        tracks = clips::clip_audio_tracks(ring->audio_formats, names);
        format = *ring->video_format;
    }
    const std::filesystem::path path = std::get<session::Requested>(slot).path;
    Result<record::RecordingWriter> writer = [&]() -> Result<record::RecordingWriter> {
        if (path.has_parent_path()) {
            if (Result<void> made = os::make_directories(path.parent_path()); !made) {
                return fail(std::move(made.error()));
            }
        }
        return record::RecordingWriter::create(path, format, std::move(tracks), links_.create_file);
    }();
    if (!writer) {
        NURVO_LOG_ERROR(log_target, "cannot create {}: {}", path_text(path),
                        writer.error().message);
        // A file that cannot be created drops the request, and nothing tries again.
        slot = session::None{};
        return;
    }
    NURVO_LOG_INFO(log_target, "full-session recording started: {}", path_text(path));
    slot = session::Running{std::make_unique<record::RecordingWriter>(std::move(*writer)), path,
                            std::move(format), keyframe.pts_us, keyframe.pts_us};
}

void PacketPump::write(SessionRecording& slot, const MediaPacket& packet) {
    auto& running = std::get<session::Running>(slot);
    Result<void> written = packet.kind == PacketKind::audio ? running.writer->push_audio(packet)
                                                            : running.writer->push_video(packet);
    if (written) {
        if (packet.kind != PacketKind::audio) {
            // The newest time is kept with max because presentation times can go back in decode
            // order with B-frames.
            running.newest_video_pts_us = std::max(running.newest_video_pts_us, packet.pts_us);
        }
        return;
    }
    NURVO_LOG_ERROR(log_target, "recording write failed (disk full?): {}; stopping it",
                    written.error().message);
    // The failed writer is finished later with the other taken writers; setting the slot to none
    // ends the recording without a new request.
    taken_.push_back({std::move(running.writer), running.path});
    slot = session::None{};
}

// Running → requested with the next part's path. The part is finished once the lock is
// released, and reported only when it could not be completed.
void PacketPump::new_part(SessionRecording& slot) {
    auto& running = std::get<session::Running>(slot);
    taken_.push_back({std::move(running.writer), running.path});
    // The writer joins taken_, and the slot waits for a keyframe to open the next part's path.
    slot = session::Requested{next_part_path(running.path)};
}

void pump(media::ServiceReceiver receiver, PumpLinks links) {
    PacketPump packet_pump(std::move(links));
    // receive() gives none once every sender is gone. The held packets are then released and the
    // finishing thread joined, and the destructor finishes any writers that those packets took.
    while (std::optional<media::CaptureMessage> message = receiver.receive()) {
        packet_pump.handle(std::move(*message));
    }
    packet_pump.release_held();
    packet_pump.wait_for_finishing();
}

std::filesystem::path next_part_path(const std::filesystem::path& final_path) {
    const std::string stem = os::path_to_utf8(final_path.stem());
    std::string base = stem;
    std::uint64_t number = 2;
    // Example: "Game.mp4" gives "Game (part 2).mp4", and "Game (part 2).mp4" gives the base "Game"
    // and part 3. A number that cannot be read leaves the part at 2 after the base.
    if (const std::size_t marker = stem.rfind(" (part "); marker != std::string::npos) {
        base = stem.substr(0, marker);
        // 7 is the length of " (part "; closing parentheses are stripped before the number is
        // read.
        std::string_view rest = std::string_view(stem).substr(marker + 7);
        while (!rest.empty() && rest.back() == ')') {
            rest.remove_suffix(1);
        }
        if (const std::optional<std::uint32_t> n = read_u32(rest)) {
            number = std::uint64_t{*n} + 1;
        }
    }
    const std::filesystem::path folder = final_path.parent_path();
    // Numbers are tried upward until neither the name nor its part file is taken; the extension is
    // always .mp4.
    for (;; ++number) {
        std::filesystem::path candidate =
            folder / os::path_from_utf8(fmt::format("{} (part {}).mp4", base, number));
        if (!name_taken(candidate) && !name_taken(record::part_path_for(candidate))) {
            return candidate;
        }
    }
}

}  // namespace nurvo::service::capture::pipeline
