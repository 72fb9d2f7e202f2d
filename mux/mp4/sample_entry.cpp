/*
 * Builds the per-track parts of the file. avc1_entry and mp4a_entry (with esds_box nested inside
 * it) produce the sample-entry boxes. The two track builders sum sample durations, turn track
 * ticks into movie ticks with to_movie_ticks, and add edit lists: for video, the span from
 * earliest presentation to latest end; for audio, an empty lead-in for a start offset.
 */
#include "mux/mp4/sample_entry.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "core/support/int128.h"
#include "mux/mp4/box_writer.h"

namespace nurvo::mp4 {
namespace {

// 72 in 16.16 fixed point: 72 << 16 = 0x00480000.
constexpr std::uint32_t resolution_72_dpi = 0x00480000;

std::vector<std::uint8_t> text_bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

std::uint64_t sum_of_durations(const std::vector<Mp4Sample>& samples) noexcept {
    std::uint64_t total = 0;
    for (const Mp4Sample& sample : samples) {
        total += sample.duration;
    }
    return total;
}

}  // namespace

std::uint64_t to_movie_ticks(std::uint64_t ticks, std::uint32_t timescale) noexcept {
    if (timescale == 0) {
        return 0;
    }
    // Adding half the timescale before dividing rounds half up. Example: 45 ticks at 90000 gives
    // (45000 + 45000) / 90000 = 1, while 44 ticks gives 0. 128-bit arithmetic keeps ticks ×
    // movie_timescale from overflowing.
    const int128 scaled = (int128{ticks} * movie_timescale + timescale / 2) / timescale;
    if (scaled > std::numeric_limits<std::uint64_t>::max()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(scaled);
}

std::vector<std::uint8_t> avc1_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                                     std::uint32_t height) {
    BoxWriter w;
    // The avc1 fields take 78 bytes after its 8-byte header (86), plus 8 for the avcC header and
    // the record itself.
    w.reserve(86 + 8 + avcc.size());
    std::size_t entry = w.open("avc1");
    w.zeros(6);
    w.u16(1);     // data reference index
    w.u16(0);     // pre-defined
    w.u16(0);     // reserved
    w.zeros(12);  // pre-defined
    w.u16(static_cast<std::uint16_t>(width));
    w.u16(static_cast<std::uint16_t>(height));
    w.u32(resolution_72_dpi);  // horizontal resolution
    w.u32(resolution_72_dpi);  // vertical resolution
    w.u32(0);                  // reserved
    w.u16(1);                  // frame count
    // Compressor name: a length byte, the text, zero padding to 32 bytes.
    constexpr std::string_view compressor = "Nurvo";
    w.u8(static_cast<std::uint8_t>(compressor.size()));
    w.bytes(text_bytes(compressor));
    // One length byte, five text bytes and 26 zeros make the fixed 32-byte field.
    w.zeros(31 - compressor.size());
    w.u16(0x0018);  // depth
    w.u16(0xFFFF);  // pre-defined -1
    std::size_t config = w.open("avcC");
    w.bytes(avcc);
    w.close(config);
    w.close(entry);
    return w.take();
}

std::vector<std::uint8_t> esds_box(std::span<const std::uint8_t> audio_specific_config,
                                   std::uint32_t bitrate) {
    BoxWriter decoder_config;
    decoder_config.u8(0x40);      // object type: MPEG-4 audio
    decoder_config.u8(0x15);      // audio stream, reserved bit set
    decoder_config.u24(0);        // buffer size
    decoder_config.u32(bitrate);  // maximum
    decoder_config.u32(bitrate);  // average
    // The descriptors nest inside out: decoder-specific info (tag 5) inside the decoder config
    // (tag 4), inside the ES descriptor (tag 3). Each is built from the finished inner bytes, so
    // its length is known when written.
    decoder_config.bytes(descriptor(5, audio_specific_config));

    const std::uint8_t sl_config[] = {0x02};
    BoxWriter es;
    es.u16(0);  // ES id
    es.u8(0);   // flags
    es.bytes(descriptor(4, decoder_config.take()));
    es.bytes(descriptor(6, sl_config));
    return full_box("esds", 0, 0, descriptor(3, es.take()));
}

std::vector<std::uint8_t> mp4a_entry(std::span<const std::uint8_t> audio_specific_config,
                                     std::uint32_t sample_rate, std::uint32_t bitrate,
                                     std::uint16_t channel_count) {
    BoxWriter w;
    std::size_t entry = w.open("mp4a");
    w.zeros(6);
    w.u16(1);  // data reference index
    w.zeros(8);
    w.u16(channel_count);
    w.u16(16);                                                 // sample size
    w.u16(0);                                                  // pre-defined
    w.u16(0);                                                  // reserved
    // Clamping comes before the shift because 65536 << 16 would overflow a 32-bit field to 0. The
    // track's timescale still keeps the real rate.
    w.u32(std::min<std::uint32_t>(sample_rate, 65535) << 16);  // 16.16 fixed point
    w.bytes(esds_box(audio_specific_config, bitrate));
    w.close(entry);
    return w.take();
}

Mp4Track video_sample_entry(std::span<const std::uint8_t> avcc, std::uint32_t width,
                            std::uint32_t height, std::uint32_t timescale,
                            std::vector<Mp4Sample> samples) {
    Mp4Track track;
    // media_duration stays in track ticks; track.duration below is in movie ticks.
    track.media_duration = sum_of_durations(samples);

    // The presentation span: earliest presentation time to latest presentation end.
    int128 first = 0;
    int128 end = 0;
    int128 decode_time = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Presentation time is the decode time plus the composition offset. It can go negative
        // with negative offsets, hence int128. Example with 3000-tick frames and offsets 6000,
        // 15000, 3000, 3000: decode times 0, 3000, 6000, 9000 give presentations 6000, 18000,
        // 9000, 12000. First is 6000, end is 21000, so the span is 15000 ticks, which is 167 ms at
        // 90000.
        const int128 presentation = decode_time + samples[i].composition_offset;
        const int128 presentation_end = presentation + samples[i].duration;
        first = (i == 0) ? presentation : std::min(first, presentation);
        end = (i == 0) ? presentation_end : std::max(end, presentation_end);
        decode_time += samples[i].duration;
    }
    // With no samples, first and end stay 0 and the span is 0.
    const int128 span = std::max<int128>(end - first, 0);
    const std::uint64_t span_ticks = span > std::numeric_limits<std::uint64_t>::max()
                                         ? std::numeric_limits<std::uint64_t>::max()
                                         : static_cast<std::uint64_t>(span);
    track.duration = to_movie_ticks(span_ticks, timescale);
    // The edit starts the media at the earliest presentation time, in track ticks. Its length is
    // the span in movie ticks.
    if (first != 0) {
        track.edits.push_back(Mp4Edit{track.duration, static_cast<std::int64_t>(first)});
    }

    track.name = text_bytes("Nurvo Video");
    track.samples = std::move(samples);
    track.sample_entry = avc1_entry(avcc, width, height);
    track.track_id = 1;
    track.timescale = timescale;
    track.width = width;
    track.height = height;
    track.audio = false;
    // Flag value 1 marks the track enabled; the video track is always enabled.
    track.track_flags = 1;
    return track;
}

Mp4Track audio_sample_entry(std::uint32_t track_id,
                            std::span<const std::uint8_t> audio_specific_config,
                            std::span<const std::uint8_t> name, std::uint32_t sample_rate,
                            std::uint32_t bitrate, std::uint16_t channel_count,
                            std::uint32_t start_offset, std::vector<Mp4Sample> samples,
                            TrackEnabled enabled) {
    Mp4Track track;
    track.media_duration = sum_of_durations(samples);
    // The offset and the media are rounded separately and then added. Example at 48000: 1024 ticks
    // give 21 ms, 47 × 1024 = 48128 ticks give 1003 ms, and the duration is 1024.
    const std::uint64_t offset_ms = to_movie_ticks(start_offset, sample_rate);
    const std::uint64_t media_ms = to_movie_ticks(track.media_duration, sample_rate);
    if (start_offset != 0) {
        // Media time -1 makes the first edit empty; the second plays the media from its start.
        track.edits.push_back(Mp4Edit{offset_ms, -1});
        track.edits.push_back(Mp4Edit{media_ms, 0});
    }
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // The sum saturates at 2^64 - 1 instead of wrapping, so the writer's range checks refuse it.
    track.duration = media_ms > most - offset_ms ? most : offset_ms + media_ms;

    track.name = name.empty() ? text_bytes("Nurvo Audio")
                              : std::vector<std::uint8_t>(name.begin(), name.end());
    track.samples = std::move(samples);
    track.sample_entry = mp4a_entry(audio_specific_config, sample_rate, bitrate, channel_count);
    track.track_id = track_id;
    track.timescale = sample_rate;
    track.audio = true;
    track.track_flags = enabled == TrackEnabled::yes ? 1 : 0;
    return track;
}

}  // namespace nurvo::mp4
