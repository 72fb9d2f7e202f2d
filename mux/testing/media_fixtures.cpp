/*
 * Loads the test fixtures under the source tree's testdata/media: a whitespace-separated table of
 * SPS cases and, per clip, a packet table together with the MP4 it describes. Both tables pass
 * through data_lines, which drops blank and '#' lines, and their hex columns pass through
 * from_hex. A FixtureClip keeps the whole MP4 in memory so that payload can slice each packet out
 * of it by position and size. media_packet then copies such a slice into a MediaPacket with times
 * in microseconds.
 */
#include "mux/testing/media_fixtures.h"

#include <sstream>
#include <stdexcept>

#include "core/support/ticks.h"
#include "core/testing/temp_dir.h"

namespace nurvo::mux_testing {
namespace {

std::vector<std::string> data_lines(const std::filesystem::path& path) {
    std::string text = nurvo::testing::read_file(path);
    // An empty read is reported as a missing fixture, so an existing but empty file throws too.
    if (text.empty()) {
        throw std::runtime_error("missing fixture " + path.string());
    }
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

}  // namespace

std::vector<std::uint8_t> from_hex(std::string_view hex) {
    auto digit = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::runtime_error("not a hex digit");
    };
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    // Spaces between byte pairs are skipped, so "0a 1b" and "0a1b" give the same two bytes; a
    // space inside a pair reaches digit and throws.
    while (i < hex.size()) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        // A lone digit at the end throws rather than being dropped.
        if (i + 1 >= hex.size()) {
            throw std::runtime_error("odd number of hex digits");
        }
        // High nibble first: "3F" gives 3 << 4 | 15 = 63.
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
        i += 2;
    }
    return bytes;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    // Lower-case digits with no separators, which from_hex reads back.
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::filesystem::path media_dir() {
    return nurvo::testing::source_dir() / "testdata" / "media";
}

std::vector<SpsFixture> load_sps_table() {
    std::vector<SpsFixture> table;
    for (const std::string& line : data_lines(media_dir() / "sps.table")) {
        std::istringstream in(line);
        SpsFixture f;
        std::string annexb;
        std::string avcc;
        in >> f.name >> f.width >> f.height >> f.profile >> f.level >> f.chroma_format >>
            f.luma_bit_depth >> f.chroma_bit_depth >> annexb >> avcc;
        // The stream fails if any of the ten columns is missing or a number does not parse;
        // anything after the tenth column is ignored.
        if (!in) {
            throw std::runtime_error("bad sps.table line: " + line);
        }
        f.annexb = from_hex(annexb);
        f.avcc = from_hex(avcc);
        table.push_back(std::move(f));
    }
    return table;
}

std::span<const std::uint8_t> FixtureClip::payload(const FixturePacket& packet) const {
    // Example: a packet at position 40 with size 8 needs a file of at least 48 bytes.
    if (packet.position + packet.size > file.size()) {
        throw std::runtime_error("packet outside the fixture file");
    }
    return {reinterpret_cast<const std::uint8_t*>(file.data()) + packet.position, packet.size};
}

FixtureClip load_clip(std::string_view name) {
    FixtureClip clip;
    const std::string base(name);
    // Lines whose first word is neither track nor packet are skipped.
    for (const std::string& line : data_lines(media_dir() / (base + ".packets"))) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "track") {
            FixtureTrack t;
            std::string type;
            std::string config;
            in >> t.index >> type >> t.timescale;
            // Any type word other than audio is taken as video.
            t.audio = type == "audio";
            if (t.audio) {
                in >> t.channels >> t.bitrate >> config;
            } else {
                in >> t.width >> t.height >> config;
            }
            t.config = from_hex(config);
            clip.tracks.push_back(std::move(t));
        } else if (kind == "packet") {
            FixturePacket p;
            std::string key;
            in >> p.track >> p.pts >> p.dts >> p.duration >> key >> p.position >> p.size;
            // Only a flag of exactly K marks a keyframe.
            p.keyframe = key == "K";
            clip.packets.push_back(p);
        }
        // One check covers both kinds: a missing or non-numeric column on either kind of line
        // throws with the whole line.
        if (!in) {
            throw std::runtime_error("bad packet table line: " + line);
        }
    }
    clip.file = nurvo::testing::read_file(media_dir() / (base + ".mp4"));
    return clip;
}

std::int64_t to_us(std::int64_t ticks, std::uint32_t timescale) {
    // Example: 3003 ticks at timescale 90000 are 33366.67 us before rounding; the result is
    // clamped to the int64 range rather than wrapping.
    return saturate_i64(scale_rounded(ticks, 1'000'000, timescale));
}

MediaPacket media_packet(const FixtureClip& clip, const FixturePacket& packet) {
    // packet.track is used as a position in tracks, not matched against FixtureTrack::index, and
    // at throws when it is out of range.
    const FixtureTrack& track = clip.tracks.at(packet.track);
    return MediaPacket{SharedBytes::copy_of(clip.payload(packet)),
                       to_us(packet.pts, track.timescale),
                       to_us(packet.dts, track.timescale),
                       to_us(packet.duration, track.timescale),
                       track.audio ? PacketKind::audio : PacketKind::video,
                       static_cast<std::uint8_t>(track.audio ? track.index - 1 : 0),
                       packet.keyframe};
}

}  // namespace nurvo::mux_testing
