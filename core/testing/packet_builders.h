/*
 * Builds MediaPackets for tests from payloads filled with one marker byte, so that only size,
 * timing, kind, the value after the kind and the boolean flag vary. keyframe, video and audio each
 * pass pts_us into both of the two fields that follow the bytes.
 */
#pragma once
// Short ways to write test packets: payloads of a given size filled with a marker byte.

#include <cstdint>

#include "core/media_types/media_packet.h"

namespace nurvo::testing {

inline SharedBytes bytes_of_size(std::uint64_t size_bytes, std::uint8_t fill = 0xAB) {
    // Sets each byte of the span given to the writer to fill.
    return SharedBytes::make(size_bytes, [&](std::span<std::uint8_t> out) {
        for (std::uint8_t& byte : out) {
            byte = fill;
        }
    });
}

inline MediaPacket keyframe(std::int64_t pts_us, std::int64_t duration_us, std::uint64_t size) {
    // Differs from video only in the last field, true here.
    return MediaPacket{bytes_of_size(size), pts_us, pts_us, duration_us,
                       PacketKind::video,   0,      true};
}

inline MediaPacket video(std::int64_t pts_us, std::int64_t duration_us, std::uint64_t size) {
    return MediaPacket{bytes_of_size(size), pts_us, pts_us, duration_us,
                       PacketKind::video,   0,      false};
}

inline MediaPacket audio(std::int64_t pts_us, std::int64_t duration_us, std::uint64_t size,
                         std::uint8_t track = 0) {
    // Only audio lets the caller set the field after the kind, which keyframe and video fix at 0;
    // the last field is false.
    return MediaPacket{bytes_of_size(size), pts_us, pts_us, duration_us,
                       PacketKind::audio,   track,  false};
}

}  // namespace nurvo::testing
