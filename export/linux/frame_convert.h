#pragma once
// The re-encode's conversions of decoded frames: pictures scaled to NV12 of the planned size
// (bicubic, each picture split into bands over libswscale's slice threads, as ffmpeg's scale
// filter splits it), sound to interleaved 16-bit PCM of at most two channels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/support/result.h"
#include "export/linux/libav_handles.h"

namespace nurvo::exporter::libav {

class Nv12Scaler {
  public:
    // `threads`: libswscale's slice threads for each picture; 1 scales on the calling thread.
    Nv12Scaler(std::uint32_t width, std::uint32_t height, int threads) noexcept;

    // Rows of this many bytes (the width rounded up to 64, so that every row starts aligned for
    // the scaler's vector code), the chroma plane right after the `height` luma rows.
    std::size_t stride() const noexcept { return stride_; }

    // `frame` as NV12 in `out`, resized to stride × height × 3 / 2.
    Result<void> scale(const AVFrame& frame, std::vector<std::uint8_t>& out);

  private:
    // A context for the frame's size and format, made again when they change.
    Result<void> prepare(const AVFrame& frame);

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    int threads_ = 1;
    std::size_t stride_ = 0;
    ScalePtr context_;
    int source_width_ = 0;
    int source_height_ = 0;
    int source_format_ = -1;
    FramePtr target_;  // describes `out` to the scaler; reused from picture to picture
};

class PcmConverter {
  public:
    // For the decoder's sample format, rate and channel layout; none when it has no channel
    // or no rate, or the resampler refuses them.
    static Result<PcmConverter> make(const AVCodecContext& decoder);

    int channels() const noexcept { return channels_; }

    // The frame's samples at the same rate as interleaved 16-bit little-endian PCM in `out`.
    Result<void> convert(const AVFrame& frame, std::vector<std::uint8_t>& out);

  private:
    ResamplePtr context_;
    int channels_ = 0;
};

}  // namespace nurvo::exporter::libav
