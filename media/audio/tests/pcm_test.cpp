/*
 * Checks pcm::sample_at, which reads one channel of the frame at a byte offset as a float, given
 * the source format. The cases cover float and 16-, 24- and 32-bit integers, mono feeding both
 * sides, channel picking from four channels, unsupported formats reading as 0, and reads past the
 * data returning 0 instead of failing.
 */
#include "media/audio/pcm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/audio/tests/pcm_bytes.h"

namespace nurvo::pcm {
namespace {

using audio::testing::float_bytes;
using audio::testing::s16_bytes;

struct SampleCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    SourceFormat format;
    std::size_t offset;
    std::uint32_t channel;
    float expected;
};

TEST(SampleAt, ReadsEveryKnownFormatAndSilencesTheRest) {
    const SourceFormat f32_stereo{2, 8, 48000, 32, true};
    const SourceFormat s16_mono{1, 2, 44100, 16, false};
    const SourceFormat s24_stereo{2, 6, 48000, 24, false};
    const SourceFormat s32_stereo{2, 8, 48000, 32, false};
    const SourceFormat f32_quad{4, 16, 48000, 32, true};
    // Integers scale by 2^(bits-1), low byte first. 0xC00000 as signed 24-bit is -4194304 /
    // 8388608 = -0.5, 0x200000 gives 0.25, and 0x40000000 / 2^31 gives 0.5. An offset of 8 bytes
    // selects the second stereo float frame.
    const std::vector<SampleCase> cases = {
        {"float left", float_bytes({0.25f, -0.75f}), f32_stereo, 0, 0, 0.25f},
        {"float right", float_bytes({0.25f, -0.75f}), f32_stereo, 0, 1, -0.75f},
        {"mono s16 on the right side", s16_bytes({16384}), s16_mono, 0, 1, 0.5f},
        {"s16 most negative", s16_bytes({-32768}), s16_mono, 0, 0, -1.0f},
        {"s24 negative is sign-extended", {0x00, 0x00, 0xC0, 0, 0, 0}, s24_stereo, 0, 0, -0.5f},
        {"s24 positive", {0, 0, 0, 0x00, 0x00, 0x20}, s24_stereo, 0, 1, 0.25f},
        {"s32", {0, 0, 0, 0x40, 0, 0, 0, 0}, s32_stereo, 0, 0, 0.5f},
        {"right of four channels is the second", float_bytes({0.1f, 0.2f, 0.3f, 0.4f}), f32_quad, 0,
         1, 0.2f},
        {"second frame", float_bytes({0.1f, 0.2f, 0.3f, 0.4f}), f32_stereo, 8, 0, 0.3f},
        {"8-bit integers read as silence", {0x7f, 0x7f}, {2, 2, 48000, 8, false}, 0, 0, 0.0f},
        {"64-bit floats read as silence",
         std::vector<std::uint8_t>(16, 0x3f),
         {2, 16, 48000, 64, true},
         0,
         0,
         0.0f},
        {"a sample past the end reads 0", float_bytes({0.5f}), f32_stereo, 0, 1, 0.0f},
        {"a frame past the end reads 0", float_bytes({0.5f, 0.5f}), f32_stereo, 8, 0, 0.0f},
        {"a cut sample reads 0", {0x00, 0x40, 0x00}, s32_stereo, 0, 0, 0.0f},
        {"an offset beyond the data reads 0", s16_bytes({100}), s16_mono, 1000, 0, 0.0f},
    };
    for (const SampleCase& c : cases) {
        EXPECT_FLOAT_EQ(sample_at(c.bytes, c.offset, c.channel, c.format), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace nurvo::pcm
