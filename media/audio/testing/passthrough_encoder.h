#pragma once
// Test support: an "AAC encoder" that hands back each 4096-byte piece of PCM as one frame, so
// that engine tests can read the mixed timeline back out of the packets. It may fail a chosen
// call.

#include <optional>
#include <string>

#include "media/audio/aac_encoder.h"

namespace nurvo::audio::testing {

class PassthroughEncoder final : public AacEncoder {
  public:
    explicit PassthroughEncoder(std::optional<int> fail_at_call = std::nullopt,
                                std::string failure_text = "AAC ProcessInput: encoder failure")
        : fail_at_call_(fail_at_call), failure_text_(std::move(failure_text)) {}

    Result<std::vector<SharedBytes>> encode(std::span<const std::uint8_t> block,
                                            std::int64_t sample_time_us,
                                            std::uint32_t frame_count) override;

  private:
    std::optional<int> fail_at_call_;
    std::string failure_text_;
    int calls_ = 0;
};

}  // namespace nurvo::audio::testing
