#include "mux/record/recording_writer.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/os/buffered_file_writer.h"
#include "core/os/file.h"
#include "core/support/ticks.h"
#include "mux/mp4/ftyp.h"
#include "mux/mp4/moov.h"
#include "mux/mp4/sample_entry.h"
#include "mux/mp4/track.h"

namespace nurvo::record {
namespace {

constexpr const char* already_finished = "recording already finished";
constexpr std::uint64_t mdat_header_bytes = 16;
// Names tried after the final one is taken: "name (2).mp4" up to this number.
constexpr int last_free_name_number = 10'000;

std::int64_t ticks(int128 microseconds, std::uint32_t rate) {
    return saturate_i64(scale_rounded(microseconds, rate, 1'000'000));
}

std::uint32_t sample_duration(std::int64_t ticks_count) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(ticks_count, 1, std::numeric_limits<std::uint32_t>::max()));
}

std::int32_t composition_offset(std::int64_t ticks_count) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(ticks_count, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

std::array<std::uint8_t, 8> big_endian(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 7; i >= 0; --i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

std::filesystem::path numbered(const std::filesystem::path& path, int number) {
    std::filesystem::path name = path.stem();
    name += " (" + std::to_string(number) + ")";
    name += path.extension();
    return path.parent_path() / name;
}

// Renames without ever replacing another file: on a taken name the next "name (n).ext".
Result<std::filesystem::path> put_in_place(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    std::filesystem::path candidate = to;
    for (int number = 2;; ++number) {
        Result<void> renamed = os::rename_no_replace(from, candidate);
        if (renamed) {
            return candidate;
        }
        if (renamed.error().kind != ErrorKind::already_exists || number > last_free_name_number) {
            return fail(std::move(renamed.error()));
        }
        candidate = numbered(to, number);
    }
}

// Puts the finished part file under its final name. When the part is no longer at its path (its
// folder was renamed or moved away while it was written) it is named where it is now, `located`,
// in that folder: the recording stays whole and found, only not where it was planned.
Result<std::filesystem::path> put_finished_in_place(
    const std::filesystem::path& part, const std::filesystem::path& final_path,
    const std::optional<std::filesystem::path>& located) {
    Result<std::filesystem::path> placed = put_in_place(part, final_path);
    if (placed || placed.error().kind != ErrorKind::not_found || !located || *located == part) {
        return placed;
    }
    Result<std::filesystem::path> moved =
        put_in_place(*located, located->parent_path() / final_path.filename());
    if (!moved) {
        return fail(fmt::format("{}; the finished recording is kept at {}", moved.error().message,
                                os::path_to_utf8(*located)),
                    moved.error().kind);
    }
    return moved;
}

struct VideoTrack {
    VideoFormat format;
    std::vector<mp4::Mp4Sample> samples;
    std::vector<std::uint64_t> chunk_offsets;
};

struct AudioTrack {
    RecordingAudioTrack description;
    std::vector<mp4::Mp4Sample> samples;
    std::vector<std::uint64_t> chunk_offsets;
    std::uint32_t start_offset = 0;  // ticks of the track's rate
    std::optional<MediaPacket> pending;
    bool started = false;
};

struct Start {
    std::int64_t dts_us = 0;
    std::int64_t pts_us = 0;
};

}  // namespace

struct RecordingWriter::State {
    std::filesystem::path final_path;
    std::filesystem::path part_path;
    bool exact_path = false;                     // part_path is final_path: no rename at finish
    std::optional<os::BufferedFileWriter> file;  // none once finished
    std::optional<VideoTrack> video;
    std::vector<AudioTrack> audio;
    std::optional<MediaPacket> pending_video;
    std::optional<Start> start;
    std::uint64_t mdat_start = 0;
    std::uint64_t written = 0;
    // The first failed write. The bytes in the file no longer match `written`, so nothing more
    // is written; finishing cuts the file back to its last whole sample.
    std::optional<Error> write_failure;
    // The latest end of a video packet fed (written or not), on the capture clock.
    std::int64_t fed_video_end_us = std::numeric_limits<std::int64_t>::min();

    bool finished() const noexcept { return !file.has_value(); }

    Result<std::uint64_t> write_payload(std::span<const std::uint8_t> payload) {
        if (write_failure) {
            return fail(*write_failure);
        }
        if (Result<void> wrote = file->write(payload); !wrote) {
            write_failure = wrote.error();
            return fail(std::move(wrote.error()));
        }
        const std::uint64_t offset = written;
        written += payload.size();
        return offset;
    }
};

std::filesystem::path part_path_for(const std::filesystem::path& final_path) {
    std::filesystem::path part = final_path;
    part.replace_extension("mp4.part");
    return part;
}

RecordingWriter::RecordingWriter(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}

RecordingWriter::RecordingWriter(RecordingWriter&& other) noexcept = default;

RecordingWriter& RecordingWriter::operator=(RecordingWriter&& other) noexcept {
    if (this != &other) {
        RecordingWriter old(std::move(*this));  // finishes what this held
        state_ = std::move(other.state_);
    }
    return *this;
}

RecordingWriter::~RecordingWriter() {
    if (!state_ || state_->finished()) {
        return;
    }
    try {
        (void)finish();
    } catch (...) {
        // Dropping must never throw; the part file keeps what reached it.
    }
}

const std::filesystem::path& RecordingWriter::part_path() const noexcept {
    static const std::filesystem::path none;
    return state_ ? state_->part_path : none;
}

Result<RecordingWriter> RecordingWriter::create(const std::filesystem::path& final_path,
                                                std::optional<VideoFormat> video,
                                                std::vector<RecordingAudioTrack> audio,
                                                const os::FileCreator& create,
                                                Placement placement) {
    auto state = std::make_unique<State>();
    state->final_path = final_path;
    state->exact_path = placement == Placement::exact_path;
    state->part_path = state->exact_path ? final_path : part_path_for(final_path);
    Result<std::unique_ptr<os::WritableFile>> file = create(state->part_path);
    if (!file) {
        return fail(std::move(file.error()));
    }
    state->file.emplace(std::move(*file), write_buffer_bytes);
    if (video) {
        state->video = VideoTrack{std::move(*video), {}, {}};
    }
    for (RecordingAudioTrack& track : audio) {
        AudioTrack entry;
        entry.description = std::move(track);
        state->audio.push_back(std::move(entry));
    }
    const std::vector<std::uint8_t> ftyp = mp4::write_ftyp();
    const std::array<std::uint8_t, 16> mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't'};  // size 0 for now
    state->mdat_start = ftyp.size();
    state->written = state->mdat_start + mdat_header_bytes;
    if (Result<void> wrote = state->file->write(ftyp); !wrote) {
        return fail(std::move(wrote.error()));
    }
    if (Result<void> wrote = state->file->write(mdat); !wrote) {
        return fail(std::move(wrote.error()));
    }
    return RecordingWriter(std::move(state));
}

Result<void> RecordingWriter::push_video(const MediaPacket& packet) {
    if (!state_ || state_->finished()) {
        return fail(already_finished, ErrorKind::invalid_input);
    }
    State& s = *state_;
    if (!s.start) {
        if (!packet.keyframe) {
            return {};
        }
        s.start = Start{packet.dts_us, packet.pts_us};
    }
    s.fed_video_end_us =
        std::max(s.fed_video_end_us, saturate_i64(int128{packet.pts_us} + packet.duration_us));
    Result<void> written;
    if (s.pending_video) {
        written = add_video(*s.pending_video, packet.dts_us);
    }
    s.pending_video = packet;
    return written;
}

Result<void> RecordingWriter::push_audio(const MediaPacket& packet) {
    if (!state_ || state_->finished()) {
        return fail(already_finished, ErrorKind::invalid_input);
    }
    State& s = *state_;
    if (!s.start) {
        return {};
    }
    // Dropped when its middle lies before the first video frame.
    if (int128{packet.pts_us} + packet.duration_us / 2 < s.start->pts_us) {
        return {};
    }
    const auto track = std::find_if(s.audio.begin(), s.audio.end(), [&](const AudioTrack& t) {
        return t.description.track == packet.track;
    });
    if (track == s.audio.end()) {
        return {};
    }
    Result<void> written;
    if (track->pending) {
        written = add_audio(static_cast<std::size_t>(track - s.audio.begin()), *track->pending,
                            packet.pts_us);
    }
    track->pending = packet;
    return written;
}

Result<void> RecordingWriter::add_video(const MediaPacket& packet,
                                        std::optional<std::int64_t> next_dts_us) {
    if (!state_ || state_->finished()) {
        return fail(already_finished, ErrorKind::invalid_input);
    }
    State& s = *state_;
    if (!s.video) {
        return fail("no video track", ErrorKind::invalid_input);
    }
    const std::int64_t origin = s.start ? s.start->dts_us : 0;
    const std::int64_t decode = ticks(int128{packet.dts_us} - origin, mp4::video_timescale);
    const std::int64_t presentation = ticks(int128{packet.pts_us} - origin, mp4::video_timescale);
    std::int64_t duration = 0;
    if (next_dts_us) {
        duration = ticks(int128{*next_dts_us} - origin, mp4::video_timescale) - decode;
    } else {
        duration = ticks(std::max(s.video->format.frame_duration_us, packet.duration_us),
                         mp4::video_timescale);
    }
    Result<std::uint64_t> offset = s.write_payload(packet.payload.bytes());
    if (!offset) {
        return fail(std::move(offset.error()));
    }
    s.video->samples.push_back({static_cast<std::uint32_t>(packet.payload.size()),
                                sample_duration(duration),
                                composition_offset(presentation - decode), packet.keyframe});
    s.video->chunk_offsets.push_back(*offset);
    return {};
}

Result<void> RecordingWriter::add_audio(std::size_t audio_index, const MediaPacket& packet,
                                        std::optional<std::int64_t> next_pts_us) {
    if (!state_ || state_->finished()) {
        return fail(already_finished, ErrorKind::invalid_input);
    }
    State& s = *state_;
    if (audio_index >= s.audio.size()) {
        return fail("no such audio track", ErrorKind::invalid_input);
    }
    AudioTrack& track = s.audio[audio_index];
    const std::uint32_t rate = track.description.format.sample_rate_hz;
    const std::int64_t origin = s.start ? s.start->pts_us : 0;
    const std::int64_t time = ticks(int128{packet.pts_us} - origin, rate);
    std::int64_t duration = 0;
    if (next_pts_us) {
        duration = ticks(int128{*next_pts_us} - origin, rate) - time;
    } else {
        duration = ticks(packet.duration_us, rate);
    }
    if (!track.started) {
        track.started = true;
        track.start_offset = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(time, 0, std::numeric_limits<std::uint32_t>::max()));
    }
    Result<std::uint64_t> offset = s.write_payload(packet.payload.bytes());
    if (!offset) {
        return fail(std::move(offset.error()));
    }
    track.samples.push_back(
        {static_cast<std::uint32_t>(packet.payload.size()), sample_duration(duration), 0, true});
    track.chunk_offsets.push_back(*offset);
    return {};
}

namespace {

// Drops the samples that end beyond `landed` bytes (their payload is not whole in the file);
// the end of the last sample kept, or of the mdat header.
template <class State>
std::uint64_t keep_whole_samples(State& s, std::uint64_t landed) {
    std::uint64_t end = s.mdat_start + mdat_header_bytes;
    auto keep = [&](std::vector<mp4::Mp4Sample>& samples, std::vector<std::uint64_t>& offsets) {
        while (!samples.empty() && offsets.back() + samples.back().size > landed) {
            samples.pop_back();
            offsets.pop_back();
        }
        if (!samples.empty()) {
            end = std::max(end, offsets.back() + samples.back().size);
        }
    };
    if (s.video) {
        keep(s.video->samples, s.video->chunk_offsets);
    }
    for (auto& track : s.audio) {
        keep(track.samples, track.chunk_offsets);
    }
    return end;
}

// The moov's tracks and chunk offsets; the samples and offsets move out of the writer's state
// (`take_back_samples` returns them).
template <class State>
void build_tracks(State& s, std::vector<mp4::Mp4Track>& tracks,
                  std::vector<std::vector<std::uint64_t>>& chunk_offsets) {
    tracks.clear();
    chunk_offsets.clear();
    tracks.push_back(mp4::video_sample_entry(s.video->format.avcc, s.video->format.width,
                                             s.video->format.height, mp4::video_timescale,
                                             std::move(s.video->samples)));
    chunk_offsets.push_back(std::move(s.video->chunk_offsets));
    for (std::size_t i = 0; i < s.audio.size(); ++i) {
        auto& track = s.audio[i];
        const AudioFormat& format = track.description.format;
        const std::string& name = track.description.name;
        tracks.push_back(mp4::audio_sample_entry(
            static_cast<std::uint32_t>(i + 2), format.audio_specific_config,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()),
                                          name.size()),
            format.sample_rate_hz, format.bitrate_bps, format.channel_count, track.start_offset,
            std::move(track.samples), i == 0 ? mp4::TrackEnabled::yes : mp4::TrackEnabled::no));
        chunk_offsets.push_back(std::move(track.chunk_offsets));
    }
}

template <class State>
void take_back_samples(State& s, std::vector<mp4::Mp4Track>& tracks,
                       std::vector<std::vector<std::uint64_t>>& chunk_offsets) {
    s.video->samples = std::move(tracks[0].samples);
    s.video->chunk_offsets = std::move(chunk_offsets[0]);
    for (std::size_t i = 0; i < s.audio.size(); ++i) {
        s.audio[i].samples = std::move(tracks[i + 1].samples);
        s.audio[i].chunk_offsets = std::move(chunk_offsets[i + 1]);
    }
}

// Appends `moov` where the media end, patches the mdat size (from its header to the end of the
// media) and forces the whole file to disk.
template <class State>
Result<void> write_index(const State& s, os::WritableFile& out,
                         std::span<const std::uint8_t> moov) {
    const std::array<std::uint8_t, 8> mdat_size = big_endian(s.written - s.mdat_start);
    Result<void> step = out.seek(s.written);
    if (step)
        step = out.write_all(moov);
    if (step)
        step = out.seek(s.mdat_start + 8);
    if (step)
        step = out.write_all(mdat_size);
    if (step)
        step = out.seek(s.written + moov.size());
    if (step)
        step = out.sync();
    return step;
}

// On a full disk the index is written by cutting the media back: first by the index's size and
// a little more, then by growing steps (other programs may take the space freed meanwhile). The
// last step cuts about 3 s of a 40 Mbit/s picture.
constexpr std::array<std::uint64_t, 4> cut_back_margins_bytes = {64 * 1024, 1024 * 1024,
                                                                 4 * 1024 * 1024, 16 * 1024 * 1024};

}  // namespace

Result<std::optional<RecordingSummary>> RecordingWriter::finish() {
    if (!state_ || state_->finished()) {
        return fail(already_finished, ErrorKind::invalid_input);
    }
    State& s = *state_;
    // First the packets still held back, each with its own duration. A failure here is one
    // more write failure: the file is completed without them below.
    if (std::optional<MediaPacket> last = std::exchange(s.pending_video, std::nullopt)) {
        (void)add_video(*last, std::nullopt);
    }
    for (std::size_t i = 0; i < s.audio.size(); ++i) {
        if (std::optional<MediaPacket> last = std::exchange(s.audio[i].pending, std::nullopt)) {
            (void)add_audio(i, *last, std::nullopt);
        }
    }

    // From here on the writer is finished, whatever happens; the file closes on every return.
    os::BufferedFileWriter file = std::move(*s.file);
    s.file.reset();
    // The media still in the write buffer go to the file first; failing there is one more
    // write failure.
    if (!s.write_failure) {
        if (Result<void> flushed = file.flush(); !flushed) {
            s.write_failure = flushed.error();
        }
    }
    if (s.write_failure) {
        // The file holds the samples up to where the failed write stopped; those that reached
        // it whole stay, the rest is cut off, and the moov follows them.
        Result<void> cut = [&]() -> Result<void> {
            Result<std::uint64_t> landed = file.file().position();
            if (!landed) {
                return fail(std::move(landed.error()));
            }
            s.written = keep_whole_samples(s, *landed);
            return file.file().truncate(s.written);
        }();
        if (!cut) {
            return fail(*s.write_failure);
        }
    }

    // Nothing recorded: no file.
    if (!s.video || s.video->samples.empty()) {
        (void)file.file().close();
        (void)os::remove_file(s.part_path);
        return std::optional<RecordingSummary>();
    }

    // The index after the media: written where the media end, cut back further when a full
    // disk has no room for it. Only a recording under its part name is cut back: a file at an
    // exact path is someone's whole output or nothing.
    std::vector<mp4::Mp4Track> tracks;
    std::vector<std::vector<std::uint64_t>> chunk_offsets;
    std::uint64_t moov_bytes = 0;
    for (std::size_t cut_backs = 0;; ++cut_backs) {
        build_tracks(s, tracks, chunk_offsets);
        const bool any_sample = std::any_of(tracks.begin(), tracks.end(),
                                            [](const auto& t) { return !t.samples.empty(); });
        if (!any_sample) {
            return fail("no samples to write", ErrorKind::invalid_input);
        }
        const auto offsets_kind =
            s.written >= (1ull << 32) ? mp4::ChunkOffsets::bits64 : mp4::ChunkOffsets::bits32;
        Result<std::vector<std::uint8_t>> moov =
            mp4::write_moov(tracks, chunk_offsets, offsets_kind);
        if (!moov) {
            return fail(std::move(moov.error()));
        }
        Result<void> placed = write_index(s, file.file(), *moov);
        if (placed) {
            moov_bytes = moov->size();
            break;
        }
        if (!s.write_failure) {
            s.write_failure = placed.error();
        }
        if (s.exact_path || cut_backs == cut_back_margins_bytes.size()) {
            return fail(std::move(placed.error()));
        }
        take_back_samples(s, tracks, chunk_offsets);
        const std::uint64_t media_start = s.mdat_start + mdat_header_bytes;
        const std::uint64_t cut_bytes = moov->size() + cut_back_margins_bytes[cut_backs];
        const std::uint64_t keep_to =
            s.written > media_start + cut_bytes ? s.written - cut_bytes : media_start;
        s.written = keep_whole_samples(s, keep_to);
        if (s.video->samples.empty() || !file.file().truncate(s.written)) {
            return fail(std::move(placed.error()));
        }
    }
    // Asked while the file is open: only the open file knows where it went when its folder was
    // renamed meanwhile.
    const std::optional<std::filesystem::path> located =
        s.exact_path ? std::nullopt : file.file().current_path();
    if (Result<void> closed = file.finish(); !closed) {
        return fail(std::move(closed.error()));
    }

    // Move the file into place, never over another file.
    Result<std::filesystem::path> final_path =
        s.exact_path ? Result<std::filesystem::path>(s.final_path)
                     : put_finished_in_place(s.part_path, s.final_path, located);
    if (!final_path) {
        return fail(std::move(final_path.error()));
    }
    // The file is in place; making its new name durable too is best effort.
    (void)os::flush_directory(final_path->has_parent_path() ? final_path->parent_path()
                                                            : std::filesystem::path("."));

    RecordingSummary summary;
    if (*final_path != s.final_path && final_path->parent_path() != s.final_path.parent_path()) {
        summary.planned_path = s.final_path;
    }
    summary.final_path = std::move(*final_path);
    for (const mp4::Mp4Track& track : tracks) {
        summary.duration_ms = std::max(summary.duration_ms, track.duration);
    }
    summary.file_bytes = s.written + moov_bytes;
    summary.video_frames = tracks.front().samples.size();
    summary.first_pts_us = s.start ? s.start->pts_us : 0;
    if (s.write_failure && s.start) {
        summary.write_failure = s.write_failure->message;
        const std::int64_t fed_us = s.fed_video_end_us - s.start->pts_us;
        const std::int64_t kept_us = static_cast<std::int64_t>(tracks.front().duration) * 1000;
        summary.lost_ms =
            static_cast<std::uint64_t>(std::max<std::int64_t>(fed_us - kept_us, 0)) / 1000;
    }
    return std::optional<RecordingSummary>(std::move(summary));
}

}  // namespace nurvo::record
