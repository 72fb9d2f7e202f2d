#pragma once
// The seam to the system's AAC-LC encoder (48 kHz stereo, raw frames without ADTS headers).

#include <cstdint>
#include <span>
#include <vector>

#include "core/media_types/shared_bytes.h"
#include "core/support/result.h"

namespace nurvo::audio {

class AacEncoder {
  public:
    virtual ~AacEncoder() = default;

    // Encodes one block of interleaved 16-bit little-endian PCM of the encoder's channels (stereo
    // unless it was made otherwise), a whole multiple of 1024 frames, starting at
    // `sample_time_us`. Returns the AAC frames the encoder gave back
    // for it, in order, each copied once into its own buffer (possibly none: the encoder holds
    // some input back).
    virtual Result<std::vector<SharedBytes>> encode(std::span<const std::uint8_t> block,
                                                    std::int64_t sample_time_us,
                                                    std::uint32_t frame_count) = 0;
    // No more input: the frames the encoder still holds, in order.
    virtual Result<std::vector<SharedBytes>> drain() { return std::vector<SharedBytes>{}; }
    // The samples the encoder puts before the first input sample (its priming): its first frame
    // decodes to these, and input sample s decodes at s + priming. 0 when it is not known.
    virtual std::uint32_t priming_samples() const noexcept { return 0; }

  protected:
    AacEncoder() = default;
    AacEncoder(const AacEncoder&) = default;
    AacEncoder& operator=(const AacEncoder&) = default;
    AacEncoder(AacEncoder&&) noexcept = default;
    AacEncoder& operator=(AacEncoder&&) noexcept = default;
};

}  // namespace nurvo::audio
