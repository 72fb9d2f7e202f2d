/*
 * Checks the two built-in notice sounds. Each must be a fixed WAV whose size and SHA-256 stay the
 * same on every run, built once and cached, peaking at one level and quiet at both ends. The tests
 * also pin the header that wav_bytes writes and check that concurrent first calls share one build.
 * Both files go to a Python checker when python3 is available.
 */
#include "media/overlay/notice_sounds.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::overlay {
namespace {

// Hashes with libgcrypt and writes the 32-byte digest as 64 lowercase hex digits, high nibble
// first.
std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
    std::string hex;
    for (const unsigned char byte : digest) {
        constexpr char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::int16_t sample(const std::vector<std::uint8_t>& wav, std::size_t index) {
    std::int16_t value = 0;
    // Samples start after the 44-byte header, two bytes each. memcpy reads them without needing an
    // aligned int16 access.
    std::memcpy(&value, wav.data() + 44 + 2 * index, 2);
    return value;
}

struct SoundCase {
    const char* name;
    // Returns a reference to the cached bytes, so comparing addresses shows whether a call rebuilt
    // them.
    const std::vector<std::uint8_t>& (*bytes)();
    std::vector<float> (*waveform)();
    std::size_t samples;
    // The file size is 44 header bytes plus two per sample, e.g. 44 + 2·14112 = 28268 for the
    // saved sound.
    std::size_t file_size;
    const char* sha256;
};

// Names the parameter in gtest output instead of a raw byte dump.
void PrintTo(const SoundCase& c, std::ostream* out) {
    *out << c.name;
}

class NoticeSound : public ::testing::TestWithParam<SoundCase> {};

TEST_P(NoticeSound, IsAFixedWavFile) {
    const SoundCase& c = GetParam();
    const auto& wav = c.bytes();
    ASSERT_EQ(wav.size(), c.file_size);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 12), "WAVE");
    // A second call must return the very same vector.
    EXPECT_EQ(&wav, &c.bytes()) << "built once and kept";
    // The same bytes on every run and every platform (the Windows build checks this too).
    EXPECT_EQ(sha256_hex(wav), c.sha256);
}

TEST_P(NoticeSound, PeaksAtTheNormalisedLevelAndStartsAndEndsQuietly) {
    const SoundCase& c = GetParam();
    const auto& wav = c.bytes();
    int peak = 0;
    for (std::size_t i = 0; i < c.samples; ++i) {
        peak = std::max(peak, std::abs(static_cast<int>(sample(wav, i))));
    }
    // Both sounds share this peak, and both must start with a silent sample.
    EXPECT_EQ(peak, 7208);
    EXPECT_EQ(sample(wav, 0), 0);

    // The last sample keeps at most 1/1323 of what it would be without the fade.
    // (Both peaks lie early, where the fade does not reach, so the gain is the same.)
    const std::vector<float> raw = c.waveform();
    float raw_peak = 0.0F;
    for (const float value : raw) {
        raw_peak = std::max(raw_peak, std::fabs(value));
    }
    // Scales the raw last sample by the gain that maps the raw peak to 0.22 of full scale (32767),
    // giving the value it would have without the fade.
    const double unfaded = std::fabs(raw.back()) * 0.22 / raw_peak * 32767.0;
    // The 1e-9 slack only absorbs floating-point error in the bound.
    EXPECT_LE(std::abs(static_cast<double>(sample(wav, c.samples - 1))), unfaded / 1323.0 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Both, NoticeSound,
    ::testing::Values(SoundCase{"saved", &saved_sound, &saved_waveform, 14112, 28268,
                                "0c6a6bd23908dffb5ffe885091876d60e8afd990213b2ba18179ff0819793d72"},
                      SoundCase{
                          "failure", &failure_sound, &failure_waveform, 13230, 26504,
                          "b6f0a06dddd8120a0636a13f008a43fba79722b89e66eec27bd49aabf325d229"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(NoticeSounds, ThreadsArrivingTogetherShareOneBuild) {
    const std::vector<std::uint8_t>* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        // Four threads call failure_sound at once, and each stores the address it got back.
        threads.emplace_back([&slot] { slot = &failure_sound(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* bytes : seen) {
        // Every thread must have received the same vector that a later call also returns.
        EXPECT_EQ(bytes, &failure_sound());
    }
}

TEST(NoticeSounds, WavHeaderDescribesMono16BitAt44100) {
    const std::int16_t samples[] = {0, -1, 32767};
    const auto wav = wav_bytes(samples);
    // The expected file is the 44-byte header followed by the three samples, two bytes each, 50
    // bytes in all.
    const std::vector<std::uint8_t> expected = {
        'R', 'I', 'F', 'F', 42,  0,   0, 0,    'W',  'A', 'V', 'E',  'f',  'm',  't',  ' ', 16,
        0,   0,   0,   1,   0,   1,   0, 0x44, 0xAC, 0,   0,   0x88, 0x58, 0x01, 0,    2,   0,
        16,  0,   'd', 'a', 't', 'a', 6, 0,    0,    0,   0,   0,    0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(wav, expected);
}

TEST(NoticeSounds, PythonReadsBothAndHearsTheFailureNoteAt392Hz) {
    nurvo::testing::TempDir dir;
    const auto saved = dir / "saved.wav";
    const auto failure = dir / "failure.wav";
    nurvo::testing::write_file(saved, std::string(saved_sound().begin(), saved_sound().end()));
    nurvo::testing::write_file(failure,
                               std::string(failure_sound().begin(), failure_sound().end()));
    const auto result = nurvo::testing::run_python(
        std::filesystem::path(NURVO_SOURCE_DIR) / "media/overlay/tests/check_sounds.py",
        {saved.string(), failure.string()});
    // run_python gives no result when python3 can't be started, and then the test is skipped
    // rather than failed.
    if (!result) {
        GTEST_SKIP() << "python3 cannot run here";
    }
    // A nonzero exit fails the test and prints the script's output.
    EXPECT_EQ(result->exit_code, 0) << result->output;
}

}  // namespace
}  // namespace nurvo::overlay
