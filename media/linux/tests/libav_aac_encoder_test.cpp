/*
 * Tests the libavcodec AAC encoder on 16-bit stereo PCM at 48 kHz. The first block of 1024 frames
 * yields nothing because of the encoder's priming; every later block of 2048 frames yields two AAC
 * frames; a block that is not whole 1024-frame frames is refused. sine_block builds the input,
 * continuing the sine's phase from first_frame.
 */
#include "media/linux/audio/libav_aac_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "media/audio/aac_format.h"

namespace nurvo::media {
namespace {

// `frames` frames of a 1 kHz sine at half scale, 16-bit stereo.
std::vector<std::uint8_t> sine_block(std::size_t frames, std::size_t first_frame = 0) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first_frame + i) / 48000.0;
        const auto value =
            static_cast<std::int16_t>(16383 * std::sin(2 * std::numbers::pi * 1000 * t));
        // Written low byte first, the same sample on both channels: 4 bytes per frame.
        const auto bits = static_cast<std::uint16_t>(value);
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<std::uint8_t>(bits & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
        }
    }
    return bytes;
}

TEST(LibavAacEncoder, GivesOneFrameFor1024SamplesAfterItsPriming) {
    auto encoder = make_libav_aac_encoder(160);
    ASSERT_TRUE(encoder) << encoder.error().message;
    // The first block is held back: libavcodec puts 1024 priming samples in front.
    auto first = (*encoder)->encode(sine_block(1024), 0, 1024);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 0u);
    std::size_t frames = 0;
    // 19 blocks of 2048 frames (8192 bytes each), two AAC frames each: 38.
    for (std::size_t block = 1; block < 20; ++block) {
        auto out = (*encoder)->encode(sine_block(2048, block * 2048), 0, 2048);
        ASSERT_TRUE(out) << out.error().message;
        EXPECT_EQ(out->size(), 2u) << "an 8192-byte block gives two frames at once";
        for (const auto& frame : *out) {
            EXPECT_GT(frame.size(), 0u);
            EXPECT_LT(frame.size(), 1536u);
        }
        frames += out->size();
    }
    EXPECT_EQ(frames, 38u);
}

TEST(LibavAacEncoder, RefusesBlocksOfPartialFrames) {
    auto encoder = make_libav_aac_encoder(96);
    ASSERT_TRUE(encoder);
    // 1000 frames is not a multiple of 1024.
    const auto block = sine_block(1000);
    auto out = (*encoder)->encode(block, 0, 1000);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "AAC encode: the PCM block is not whole frames");
}

}  // namespace
}  // namespace nurvo::media
