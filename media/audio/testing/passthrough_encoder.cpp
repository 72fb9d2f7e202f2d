/*
 * Stands in for an AAC encoder: it counts its calls, fails from a chosen call onward, checks the
 * block size, and returns each 4096-byte piece of PCM as its own frame.
 */
#include "media/audio/testing/passthrough_encoder.h"

#include "media/audio/aac_format.h"

namespace nurvo::audio::testing {

Result<std::vector<SharedBytes>> PassthroughEncoder::encode(std::span<const std::uint8_t> block,
                                                            std::int64_t /*sample_time_us*/,
                                                            std::uint32_t frame_count) {
    ++calls_;
    // calls_ is counted before this check, so fail_at_call 1 fails the first call, and because of
    // >= every later call fails too.
    if (fail_at_call_ && calls_ >= *fail_at_call_) {
        return fail(failure_text_);
    }
    // Each frame takes 4 bytes, e.g. 2048 frames need 8192 bytes and give two output frames.
    if (block.size() % pcm_block_bytes != 0 || block.size() != std::size_t{frame_count} * 4) {
        return fail("a PCM block must be whole 1024-frame pieces");
    }
    std::vector<SharedBytes> frames;
    for (std::size_t offset = 0; offset < block.size(); offset += pcm_block_bytes) {
        frames.push_back(SharedBytes::copy_of(block.subspan(offset, pcm_block_bytes)));
    }
    return frames;
}

}  // namespace nurvo::audio::testing
