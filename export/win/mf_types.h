#pragma once
// The attribute stores and media types of the re-encode: what the source reader is asked to
// decode to, what is read back from it, and what the sink writer is asked to encode.

#include <windows.h>

#include <mfidl.h>
#include <mfobjects.h>
#include <wrl/client.h>

#include <cstdint>

#include "core/support/result.h"
#include "export/transcode_seam.h"

namespace nurvo::exporter {

using Microsoft::WRL::ComPtr;

// Hardware transforms allowed, and the reader's advanced video processing (scaling and colour
// conversion to the requested type).
Result<ComPtr<IMFAttributes>> reader_attributes();
// Hardware transforms allowed, the MPEG-4 container.
Result<ComPtr<IMFAttributes>> writer_attributes();

// What the reader decodes video to: NV12, at the given size unless it is 0 x 0.
Result<ComPtr<IMFMediaType>> nv12_request(std::uint32_t width, std::uint32_t height);
// What the reader decodes audio to: 16-bit PCM. Given the stream's native type, also what the
// AAC encoder takes of it: at most two channels (mixed down by the reader) and 44.1 or 48 kHz
// (others resampled to 48 kHz); without it, the source's rate and channels.
Result<ComPtr<IMFMediaType>> pcm_request(IMFMediaType* native = nullptr);

// The decoded video as the reader reports it: its frame size (the requested size when it has
// none), the magnitude of its default stride (the even width when it has none) and its frame
// rate (60 when it has none or a zero denominator).
struct DecodedVideo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    double frame_rate = 60.0;
};
DecodedVideo decoded_video(IMFMediaType& type, std::uint32_t requested_width,
                           std::uint32_t requested_height);
// The decoded audio: its rate (48,000 when absent) and channels (2 when absent).
PcmFormat decoded_pcm(IMFMediaType& type);

// The encoder's output: H.264 Main, progressive, square pixels, the format's size and rate at
// its video bitrate.
Result<ComPtr<IMFMediaType>> h264_output_type(const SinkFormat& format);
// The encoder's input: tightly packed NV12 of the format's size and rate.
Result<ComPtr<IMFMediaType>> nv12_input_type(const SinkFormat& format);
// Constant bitrate at `bitrate`, handed with the input type; empty when it cannot be built.
ComPtr<IMFAttributes> cbr_encoding_parameters(std::uint32_t bitrate);
// AAC at the PCM's rate with one or two channels: 12,000 bytes/s below 128 kbit/s, else 16,000.
Result<ComPtr<IMFMediaType>> aac_output_type(const PcmFormat& pcm, std::uint32_t audio_bitrate);
// 16-bit interleaved PCM of `pcm`'s rate and channels.
Result<ComPtr<IMFMediaType>> pcm_input_type(const PcmFormat& pcm);

}  // namespace nurvo::exporter
