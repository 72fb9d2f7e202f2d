#pragma once
// The encoded packet and the stream formats that every producer and consumer of media shares.

#include <cstdint>
#include <vector>

#include "core/media_types/shared_bytes.h"

namespace nurvo {

enum class PacketKind : std::uint8_t {
    video = 0,
    audio = 1,
};

// One encoded packet. Copies share the payload; its length is the packet's size everywhere bytes
// are counted.
struct MediaPacket {
    SharedBytes payload;
    std::int64_t pts_us = 0;
    std::int64_t dts_us = 0;
    std::int64_t duration_us = 0;
    PacketKind kind = PacketKind::video;
    std::uint8_t track = 0;  // audio track index; unused for video
    bool keyframe = false;   // video: decoding can start here; ignored for audio

    std::uint64_t size_bytes() const noexcept { return payload.size(); }
};

// The H.264 stream format of the video packets.
struct VideoFormat {
    std::vector<std::uint8_t> avcc;      // payload of an avcC box
    std::int64_t frame_duration_us = 0;  // nominal; for a last frame without a duration
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const VideoFormat&) const = default;
};

// The AAC format of one audio track.
struct AudioFormat {
    std::vector<std::uint8_t> audio_specific_config;
    std::uint32_t sample_rate_hz = 0;
    std::uint32_t bitrate_bps = 0;
    std::uint16_t channel_count = 0;

    bool operator==(const AudioFormat&) const = default;
};

// An audio track's format together with its track index.
struct TrackAudioFormat {
    std::uint8_t track = 0;
    AudioFormat format;

    bool operator==(const TrackAudioFormat&) const = default;
};

}  // namespace nurvo
