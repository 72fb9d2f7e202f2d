/*
 * Turns a millisecond range into the part of each video and audio track to copy, then into the mp4
 * writer's tracks. cut_range checks the range against the movie's duration and calls cut_track for
 * each track. cut_track maps the range through the track's edit list to media time and picks the
 * keyframe and last sample. It then builds a new edit list in milliseconds that hides what lies
 * before the start. writer_tracks fills in durations and track ids, and chunk_offsets_for picks
 * the width of the chunk offsets from the payload size.
 */
#include "export/trim/cut.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace nurvo::exporter::trim {

namespace {

// Rounded half away from zero into signed 64 bits, saturating; NaN is 0.
std::int64_t to_i64(double value) noexcept {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    // As a double this literal rounds to 2^63, so >= also catches the one value a cast would
    // overflow on.
    if (rounded >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (rounded <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(rounded);
}

// Rounded half away from zero into unsigned 64 bits, saturating; NaN and negatives are 0.
std::uint64_t to_u64(double value) noexcept {
    // Written as !(value > 0.0) so that NaN, which fails every comparison, also gives 0.
    if (!(value > 0.0)) {
        return 0;
    }
    const double rounded = std::round(value);
    if (rounded >= 18446744073709551615.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(rounded);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // Overflow needs both operands of the same sign, so b's sign tells which bound was
        // crossed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// "12.345 s".
std::string seconds_text(std::uint64_t ms) {
    // 5 ms gives "0.005 s": the remainder is zero-padded to three digits.
    return fmt::format("{}.{:03} s", ms / 1000, ms % 1000);
}

struct Times {
    std::vector<std::int64_t> dts;
    std::vector<std::int64_t> pts;
};

// Decode times start at 0 and advance by each duration, and presentation times add the composition
// offset. Durations 1000, 1000 with offsets 2000, 0 give dts 0, 1000 and pts 2000, 1000.
Times times_of(const std::vector<mp4read::Mp4SourceSample>& samples) {
    Times times;
    times.dts.reserve(samples.size());
    times.pts.reserve(samples.size());
    std::int64_t dts = 0;
    for (const mp4read::Mp4SourceSample& sample : samples) {
        times.dts.push_back(dts);
        times.pts.push_back(dts + sample.composition_offset);
        dts += sample.duration;
    }
    return times;
}

// The kept part of one track, or none when the track is left out.
std::optional<TrimTrack> cut_track(const SourceMovie& movie, std::size_t index, double s,
                                   double e) {
    const mp4read::Mp4SourceTrack& source = movie.tracks[index];
    // The lead: leading empty edits, in seconds; the media start: the first real edit's time.
    double lead = 0.0;
    std::int64_t media_start = 0;
    // A movie timescale of 0 is treated as 1, so the lead never divides by zero.
    const double movie_scale = std::max<double>(movie.timescale, 1.0);
    std::size_t edit = 0;
    for (; edit < source.edits.size() && source.edits[edit].media_time < 0; ++edit) {
        lead += static_cast<double>(source.edits[edit].segment_duration) / movie_scale;
    }
    if (edit < source.edits.size()) {
        media_start = source.edits[edit].media_time;
    }

    // The track shows nothing before its lead, so its part starts no earlier than the lead; a
    // track whose lead reaches the range's end is dropped.
    const double s_track = std::max(s, lead);
    if (s_track >= e) {
        return std::nullopt;
    }
    const double scale = source.timescale;
    // Example: lead 0.5 s, s 2 s, e 5 s, track timescale 90000 and media_start 0 give t0 = 135000
    // and t1 = 405000 in the track's media time.
    const std::int64_t t0 = add_saturating(to_i64((s_track - lead) * scale), media_start);
    const std::int64_t t1 = add_saturating(to_i64((e - lead) * scale), media_start);

    const Times times = times_of(source.samples);
    const std::size_t n = source.samples.size();
    // The cut keyframe: the last sync sample presented at or before t0, else the first one.
    std::optional<std::size_t> keyframe;
    for (std::size_t i = n; i-- > 0;) {
        if (source.samples[i].sync && times.pts[i] <= t0) {
            keyframe = i;
            break;
        }
    }
    // When no sync sample is presented by t0, the first sync sample is used, so the kept part
    // starts after t0 rather than on a non-sync sample.
    if (!keyframe) {
        for (std::size_t i = 0; i < n; ++i) {
            if (source.samples[i].sync) {
                keyframe = i;
                break;
            }
        }
    }
    if (!keyframe) {
        return std::nullopt;
    }
    const std::size_t k = *keyframe;
    // A keyframe presented at or after the end would show nothing of the range.
    if (times.pts[k] >= t1) {
        return std::nullopt;
    }
    std::size_t j = k;
    // The scan runs down from the last sample, so under reordered presentation the highest index
    // presented before t1 is chosen. Every sample from k to it is kept, including any presented
    // later.
    for (std::size_t i = n; i-- > k;) {
        if (times.pts[i] < t1) {
            j = i;
            break;
        }
    }

    TrimTrack track;
    track.sample_entry = source.sample_entry;
    track.name.assign(source.name.begin(), source.name.end());
    track.timescale = source.timescale;
    track.width = source.width;
    track.height = source.height;
    track.audio = source.handler == "soun";
    track.track_flags = source.enabled ? 1 : 0;
    track.source_track = index;
    track.first_sample = k;

    // Decode times of the kept samples restart at 0 at sample k, so t0 - dts[k] is where the range
    // begins. With dts[k] 120000 and t0 135000, the edit skips 15000 ticks. The value is 0 when
    // the fallback keyframe lies after t0.
    const std::int64_t media_time = std::max<std::int64_t>(t0 - times.dts[k], 0);
    // When the range starts inside the lead, the rest of the lead becomes an empty edit (media
    // time -1), in milliseconds.
    const std::uint64_t lead_out = to_u64(std::max(lead - s, 0.0) * 1000.0);
    if (lead_out != 0) {
        track.edits.push_back(mp4::Mp4Edit{lead_out, -1});
    }
    // The main edit runs from s_track to e in milliseconds and is never 0.
    track.edits.push_back(
        mp4::Mp4Edit{std::max<std::uint64_t>(to_u64((e - s_track) * 1000.0), 1), media_time});

    track.samples.reserve(j - k + 1);
    for (std::size_t i = k; i <= j; ++i) {
        const mp4read::Mp4SourceSample& row = source.samples[i];
        track.samples.push_back(
            mp4::Mp4Sample{row.size, row.duration, row.composition_offset, row.sync});
    }
    return track;
}

}  // namespace

std::string past_the_end_text(std::uint64_t start_ms, std::optional<std::uint64_t> end_ms,
                              std::uint64_t clip_ms) {
    const std::string range =
        end_ms ? fmt::format("{} to {}", seconds_text(start_ms), seconds_text(*end_ms))
               : fmt::format("{} to the end", seconds_text(start_ms));
    return fmt::format("the selected range ({}) lies past the end of the clip, which is {} long",
                       range, seconds_text(clip_ms));
}

// Example: duration 6006 at timescale 600 gives 10010 ms.
std::uint64_t movie_duration_ms(std::uint32_t timescale, std::uint64_t duration) noexcept {
    if (timescale == 0) {
        return 0;
    }
    return to_u64(static_cast<double>(duration) / timescale * 1000.0);
}

Result<Cut> cut_range(const SourceMovie& movie, std::uint64_t start_ms,
                      std::optional<std::uint64_t> end_ms) {
    const std::uint64_t d = movie_duration_ms(movie.timescale, movie.duration);
    // A duration of 0 skips this check, but end then becomes 0 and the range fails below as too
    // short.
    if (d > 0 && start_ms >= d) {
        return fail(past_the_end_text(start_ms, end_ms, d), ErrorKind::invalid_input);
    }
    const std::uint64_t end = end_ms && *end_ms < d ? *end_ms : d;
    // Clamping start to end keeps the subtraction from wrapping when end_ms lies before start_ms.
    // Such a range then fails as shorter than 100 ms.
    const std::uint64_t start = std::min(start_ms, end);
    if (end - start < 100) {
        return fail("the selected range is too short", ErrorKind::invalid_input);
    }
    const double s = static_cast<double>(start) / 1000.0;
    const double e = static_cast<double>(end) / 1000.0;

    Cut cut;
    bool video = false;
    for (std::size_t index = 0; index < movie.tracks.size(); ++index) {
        const mp4read::Mp4SourceTrack& source = movie.tracks[index];
        if ((source.handler != "vide" && source.handler != "soun") || source.samples.empty()) {
            continue;
        }
        // Tracks that cut_track drops are left out, and at least one kept non-audio track is
        // required.
        if (std::optional<TrimTrack> track = cut_track(movie, index, s, e)) {
            video = video || !track->audio;
            cut.tracks.push_back(std::move(*track));
        }
    }
    if (!video) {
        return fail("no video in the selected range", ErrorKind::invalid_input);
    }
    return cut;
}

// media_duration sums the sample durations in the track's timescale, while duration sums the edits
// in milliseconds. Track ids are 1-based in cut order.
Result<std::vector<mp4::Mp4Track>> writer_tracks(const Cut& cut) {
    std::vector<mp4::Mp4Track> tracks;
    tracks.reserve(cut.tracks.size());
    bool any_samples = false;
    for (const TrimTrack& kept : cut.tracks) {
        if (kept.timescale == 0) {
            return fail("track timescale is 0", ErrorKind::invalid_input);
        }
        mp4::Mp4Track track;
        track.name = kept.name;
        track.samples = kept.samples;
        track.sample_entry = kept.sample_entry;
        track.edits = kept.edits;
        for (const mp4::Mp4Sample& sample : kept.samples) {
            track.media_duration += sample.duration;
        }
        for (const mp4::Mp4Edit& edit : kept.edits) {
            track.duration += edit.segment_duration;
        }
        track.track_id = static_cast<std::uint32_t>(tracks.size() + 1);
        track.timescale = kept.timescale;
        track.width = kept.width;
        track.height = kept.height;
        track.audio = kept.audio;
        track.track_flags = kept.track_flags;
        any_samples = any_samples || !track.samples.empty();
        tracks.push_back(std::move(track));
    }
    if (!any_samples) {
        return fail("no samples to write", ErrorKind::invalid_input);
    }
    return tracks;
}

mp4::ChunkOffsets chunk_offsets_for(std::uint64_t payload_bytes,
                                    std::uint64_t sample_count) noexcept {
    // The threshold lies below 2^32, and 40 bytes are allowed per sample besides the payload.
    // Checking the payload and the sample count first keeps both terms under the threshold, so 40
    // * sample_count and the sum cannot overflow.
    constexpr std::uint64_t threshold = 0xFFF0'0000ull - 32;
    if (payload_bytes >= threshold || sample_count >= threshold / 40 ||
        payload_bytes + 40 * sample_count >= threshold) {
        return mp4::ChunkOffsets::bits64;
    }
    return mp4::ChunkOffsets::bits32;
}

}  // namespace nurvo::exporter::trim
