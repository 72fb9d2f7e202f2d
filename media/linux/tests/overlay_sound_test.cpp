// The notice sound through a private PulseAudio server, recorded from the output's monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "core/testing/temp_dir.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/child_process.h"
#include "media/linux/testing/test_pulse.h"
#include "media/overlay/notice_sounds.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Heard {
    double peak_dbfs = -200.0;
    double seconds_above_40 = 0.0;  // from the first to the last sample above −40 dBFS
    double seconds_above_60 = 0.0;
};

template <class Sample>
Heard measure(const std::vector<Sample>& samples, double full_scale, double rate) {
    Heard heard;
    double peak = 0.0;
    std::ptrdiff_t first[2] = {-1, -1};
    std::ptrdiff_t last[2] = {-1, -1};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double value = std::fabs(static_cast<double>(samples[i])) / full_scale;
        peak = std::max(peak, value);
        for (int k = 0; k < 2; ++k) {
            if (value > (k == 0 ? 0.01 : 0.001)) {
                if (first[k] < 0) {
                    first[k] = static_cast<std::ptrdiff_t>(i);
                }
                last[k] = static_cast<std::ptrdiff_t>(i);
            }
        }
    }
    heard.peak_dbfs = 20.0 * std::log10(std::max(peak, 1e-10));
    heard.seconds_above_40 = first[0] < 0 ? 0.0 : static_cast<double>(last[0] - first[0]) / rate;
    heard.seconds_above_60 = first[1] < 0 ? 0.0 : static_cast<double>(last[1] - first[1]) / rate;
    return heard;
}

// What the saved sound itself holds, measured the same way.
Heard in_the_file() {
    const auto& wav = overlay::saved_sound();
    std::vector<std::int16_t> samples((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return measure(samples, 32768.0, 44100.0);
}

// Records the default output's monitor (48 kHz mono float) while `action` runs.
template <class Action>
std::vector<float> record(const nurvo::testing::TempDir& dir, Action action) {
    const auto file = dir / "heard.f32";
    auto recorder = nurvo::testing::ChildProcess::spawn(
        {"sh", "-c",
         fmt::format("exec parec -d test_out.monitor --raw --format=float32le --rate=48000 "
                     "--channels=1 --latency-msec=10 > '{}'",
                     file.string())});
    EXPECT_TRUE(recorder) << recorder.error().message;
    // The recording runs once 100 ms of it are in the file (a loaded machine starts it late).
    const auto deadline = Clock::now() + 10s;
    std::error_code error;
    while (std::filesystem::file_size(file, error) < 48000 * 4 / 10 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(400ms);  // the monitor settles: the sink stops rendering ahead
    action();
    std::this_thread::sleep_for(1500ms);
    recorder->stop();
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

overlay::OverlayNotice sound_only(bool sound) {
    overlay::OverlayNotice notice;
    notice.title = "Clip saved";
    notice.visible = false;
    notice.sound = sound;
    return notice;
}

class NoticeSound : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = testing::TestPulse::start();
        ASSERT_TRUE(started) << started.error().message;
        sound_server = started->release();
    }
    static void TearDownTestSuite() { delete sound_server; }
    static inline testing::TestPulse* sound_server = nullptr;
};

bool heard_whole(const Heard& heard, const Heard& file) {
    return std::fabs(heard.peak_dbfs - 20.0 * std::log10(7208.0 / 32768.0)) <= 1.0 &&
           heard.seconds_above_60 >= 0.30 && heard.seconds_above_60 <= 0.40 &&
           std::fabs(heard.seconds_above_40 - file.seconds_above_40) <= 0.01;
}

// A null sink's monitor loses what the sink rewinds when a stream starts, and a loaded machine
// makes the sink render further ahead: a recording may miss the start of the sound. Up to three
// recordings are made; one must hold the whole sound at its level.
TEST_F(NoticeSound, PlaysTheSavedSoundAtItsLevel) {
    const Heard file = in_the_file();
    Heard heard;
    for (int attempt = 0; attempt < 3; ++attempt) {
        nurvo::testing::TempDir dir;
        double call_seconds = 1.0;
        const std::vector<float> samples = record(dir, [&] {
            const auto start = Clock::now();
            LinuxPlatform().show_notice(sound_only(true));
            call_seconds = std::chrono::duration<double>(Clock::now() - start).count();
        });
        EXPECT_LT(call_seconds, 0.2) << "a sound-only notice returns at once";
        heard = measure(samples, 1.0, 48000.0);
        std::printf(
            "heard: peak %.2f dBFS, %.3f s above -40 dBFS (file %.3f s), %.3f s above -60 dBFS\n",
            heard.peak_dbfs, heard.seconds_above_40, file.seconds_above_40, heard.seconds_above_60);
        if (heard_whole(heard, file)) {
            break;
        }
    }
    EXPECT_NEAR(heard.peak_dbfs, 20.0 * std::log10(7208.0 / 32768.0), 1.0);
    // The whole sound (0.32 s, its tail below −40 dBFS after about 0.24 s) came through.
    EXPECT_GE(heard.seconds_above_60, 0.30);
    EXPECT_LE(heard.seconds_above_60, 0.40);  // with the resampler's ringing
    EXPECT_NEAR(heard.seconds_above_40, file.seconds_above_40, 0.01);
}

TEST_F(NoticeSound, NoSoundWhenItIsOff) {
    nurvo::testing::TempDir dir;
    const std::vector<float> samples =
        record(dir, [] { LinuxPlatform().show_notice(sound_only(false)); });
    ASSERT_GT(samples.size(), 48000u / 2);
    EXPECT_LT(measure(samples, 1.0, 48000.0).peak_dbfs, -90.0);
}

TEST(NoticeSoundWithoutServer, ReturnsAtOnce) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
    const auto start = Clock::now();
    LinuxPlatform().show_notice(sound_only(true));
    EXPECT_LT(Clock::now() - start, 200ms);
    std::this_thread::sleep_for(200ms);  // the player thread gives up by itself
}

}  // namespace
}  // namespace nurvo::media
