#pragma once
// Test support: the media fixtures of testdata/media made by scripts/tools/make-fixtures, and
// small byte helpers for tables of cases.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_types/media_packet.h"

namespace nurvo::mux_testing {

std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(std::span<const std::uint8_t> bytes);
std::filesystem::path media_dir();

// One line of sps.table: what ffprobe and ffmpeg's muxer say about one SPS variant.
struct SpsFixture {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t profile = 0;
    std::uint32_t level = 0;
    std::uint32_t chroma_format = 0;
    std::uint32_t luma_bit_depth = 0;
    std::uint32_t chroma_bit_depth = 0;
    std::vector<std::uint8_t> annexb;  // the SPS and the PPS, with start codes
    std::vector<std::uint8_t> avcc;    // the record ffmpeg's MP4 muxer wrote
};

std::vector<SpsFixture> load_sps_table();

struct FixtureTrack {
    std::uint32_t index = 0;
    bool audio = false;
    std::uint32_t timescale = 0;
    std::uint32_t width = 0;           // video
    std::uint32_t height = 0;          // video
    std::uint16_t channels = 0;        // audio
    std::uint32_t bitrate = 0;         // audio
    std::vector<std::uint8_t> config;  // avcC or AudioSpecificConfig
};

// One packet as ffprobe -show_packets reports it; times in its track's timescale.
struct FixturePacket {
    std::uint32_t track = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    std::int64_t duration = 0;
    bool keyframe = false;
    std::uint64_t position = 0;
    std::uint32_t size = 0;

    bool operator==(const FixturePacket&) const = default;
};

struct FixtureClip {
    std::vector<FixtureTrack> tracks;
    std::vector<FixturePacket> packets;  // in file order
    std::string file;                    // the whole MP4

    std::span<const std::uint8_t> payload(const FixturePacket& packet) const;
};

// `name` is the file name without extension, e.g. "bframes".
FixtureClip load_clip(std::string_view name);

// Ticks of `timescale` as microseconds, rounded.
std::int64_t to_us(std::int64_t ticks, std::uint32_t timescale);

// A packet of the clip as capture hands it on: its payload copied, its times in microseconds,
// video as track 0 and audio track n as track n - 1.
MediaPacket media_packet(const FixtureClip& clip, const FixturePacket& packet);

}  // namespace nurvo::mux_testing
