#pragma once
// The H.264 encoder of the Linux stand-in: libx264 through libavcodec. It works synchronously
// on the encode loop's thread (x264's own threads do the encoding): each frame is sent at once
// and every packet then ready is kept until the loop takes it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/gpu/encoder_plan.h"
#include "core/support/result.h"
#include "media/video/async_encoder.h"
#include "media/video/geometry.h"

namespace nurvo::media {

inline constexpr std::string_view no_libx264_message =
    "libx264 is not available in this libavcodec";

// Above this many pixels per second (1080p30) only "ultrafast" keeps real time on two cores.
inline constexpr std::uint64_t veryfast_pixel_rate_limit = 62'208'000;

struct X264Options {
    // Parameter sets go into the codec's extradata instead of the stream (the sequence-header
    // path of the encode loop).
    bool global_header = false;
    // Main profile at this constant bitrate (bits per second, one second of VBV, CBR HRD)
    // instead of the plan's High profile and bitrates.
    std::optional<std::uint32_t> constant_bitrate_bps;
    // Each frame's packet comes out of the feed that gave the frame (B-frames aside), as from the
    // hardware encoders: no rate-control look-ahead or mb-tree, x264's threads split each frame
    // into slices instead of working on several frames at once, and constant frame rate input
    // (x264 holds one frame to time variable rates; the encode loop feeds a fixed grid). A
    // capture needs it (a clip cut at the ring's newest packet must end at the moment of the
    // press); an offline encode turns it off for the quality the look-ahead buys.
    bool low_delay = true;
};

// The x264 options (`x264-params`) of an encoder: no scene cuts, the low-delay ones when asked
// and the CBR HRD for a constant bitrate. The capture benchmarks give ffmpeg the same string.
std::string x264_params(const X264Options& options);

// "ultrafast" for fast plans (quality vs speed at most 16) and above the pixel-rate limit,
// else "veryfast".
std::string_view x264_preset(const gpu::EncoderPlan& plan, video::Size output);

bool libx264_available();

struct X264Encoder {
    std::unique_ptr<video::AsyncH264Encoder> encoder;
    std::string description;  // "libx264 veryfast (x264, H.264 20/30 Mbps, GOP 60, B 2)"
};

Result<X264Encoder> make_x264_encoder(const gpu::EncoderPlan& plan, video::Size output,
                                      const X264Options& options = {});

}  // namespace nurvo::media
