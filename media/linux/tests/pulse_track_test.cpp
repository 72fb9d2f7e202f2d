// Audio tracks of the Linux platform against a private PulseAudio server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/testing/captured_log.h"
#include "media/audio/log_target.h"
#include "media/linux/clock.h"
#include "media/linux/linux_platform.h"
#include "media/linux/testing/test_pulse.h"
#include "media/linux/tests/track_clip.h"

namespace nurvo::media {
namespace {

using namespace std::chrono_literals;
using nurvo::testing::CapturedLog;
using ::testing::HasSubstr;

config::AudioConfig both_sources() {
    config::AudioConfig audio;
    audio.system_audio = true;
    audio.microphone = true;
    audio.separate_tracks = false;
    return audio;
}

struct Received {
    testing::TrackPackets track;
    std::vector<std::int64_t> arrivals_us;  // on the capture clock
    std::vector<Stopped> stops;
};

// Receives for `duration`.
void receive_for(ServiceReceiver& receiver, Received& into, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        auto message = receiver.receive_until(deadline);
        if (!message) {
            return;
        }
        if (auto* packet = std::get_if<MediaPacket>(&*message)) {
            into.track.packets.push_back(*packet);
            into.arrivals_us.push_back(static_cast<std::int64_t>(monotonic_micros()));
        } else if (auto* format = std::get_if<TrackAudioFormat>(&*message)) {
            into.track.format = format->format;
        } else if (auto* stopped = std::get_if<Stopped>(&*message)) {
            into.stops.push_back(*stopped);
        }
    }
}

std::vector<std::string> messages(const CapturedLog& log, log::Level level) {
    std::vector<std::string> texts;
    for (const auto& record : log.records()) {
        if (record.level == level && record.target == audio::log_target) {
            texts.push_back(record.message);
        }
    }
    return texts;
}

// The pulseaudio processes running now.
// The sound servers started from this process's environment with `server` as their address:
// what a start would spawn. Others on the machine (other tests' private servers) do not count.
std::size_t pulseaudio_processes_for(const std::string& server) {
    const std::string wanted = "PULSE_SERVER=" + server;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "pulseaudio") {
            continue;
        }
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');) {
            if (variable == wanted) {
                ++count;
            }
        }
    }
    return count;
}

class PulseTrack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto started = testing::TestPulse::start();
        ASSERT_TRUE(started) << started.error().message;  // fails, never skips
        suite_pulse = started->release();
    }
    static void TearDownTestSuite() {
        delete suite_pulse;
        suite_pulse = nullptr;
    }
    void SetUp() override { ASSERT_NE(suite_pulse, nullptr); }

    static testing::TestPulse* suite_pulse;
    LinuxPlatform platform_;
    nurvo::testing::TempDir dir_;
};

testing::TestPulse* PulseTrack::suite_pulse = nullptr;

TEST_F(PulseTrack, NoServerFailsTheStartWithoutSpawningOne) {
    const std::string address = std::getenv("PULSE_SERVER");
    const std::string no_server = "unix:" + (dir_ / "no-server").string();
    ::setenv("PULSE_SERVER", no_server.c_str(), 1);
    auto tracks = platform_.create_audio_tracks(both_sources());
    ASSERT_EQ(tracks.size(), 1u);
    auto channel = make_service_channel();
    const auto before = std::chrono::steady_clock::now();
    const auto started = tracks[0]->start(std::move(channel.sender));
    const auto took = std::chrono::steady_clock::now() - before;
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "PulseAudio: Connection refused");
    EXPECT_LT(took, 2s);
    EXPECT_EQ(pulseaudio_processes_for(no_server), 0u);
}

TEST_F(PulseTrack, MixesTheOutputAndTheMicrophone) {
    const CapturedLog& log = CapturedLog::fresh();
    const auto output_tone = suite_pulse->make_tone(440, -12.0, 10.0, 2);
    const auto microphone_tone = suite_pulse->make_tone(1000, -12.0, 10.0, 1);
    auto tracks = platform_.create_audio_tracks(both_sources());
    ASSERT_EQ(tracks.size(), 1u);
    auto channel = make_service_channel();
    const auto clock_at_start = static_cast<std::int64_t>(monotonic_micros());
    ASSERT_TRUE(tracks[0]->start(std::move(channel.sender)));
    const auto clock_after_start = static_cast<std::int64_t>(monotonic_micros());
    EXPECT_EQ(tracks[0]->describe(),
              "track 0 \"System audio + microphone\": system (PulseAudio monitor) 100% + "
              "microphone (PulseAudio, default device) 100% → mix + limiter → AAC-LC 160 kbps");
    // The tones begin half a second in.
    Received received;
    receive_for(channel.receiver, received, 500ms);
    // What the server delivers of each tone, recorded beside the track: the reference its
    // levels are judged against.
    const auto output_delivered = dir_ / "output.f32";
    const auto microphone_delivered = dir_ / "microphone.f32";
    auto output_recording = suite_pulse->record("test_out.monitor", 2, output_delivered);
    ASSERT_TRUE(output_recording) << output_recording.error().message;
    auto microphone_recording = suite_pulse->record("test_mic", 1, microphone_delivered);
    ASSERT_TRUE(microphone_recording) << microphone_recording.error().message;
    receive_for(channel.receiver, received, 200ms);  // both recorders connected
    const auto tones_at = static_cast<std::int64_t>(monotonic_micros());
    auto output_player = suite_pulse->play("test_out", output_tone, 1000);
    ASSERT_TRUE(output_player) << output_player.error().message;
    auto microphone_player = suite_pulse->play("test_mic_feed", microphone_tone, 1000);
    ASSERT_TRUE(microphone_player) << microphone_player.error().message;
    // Both players connected (besides the two keepers), then two seconds of both tones.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::stoi("0" + suite_pulse->run("pactl list short sink-inputs | wc -l").output) < 4 &&
           std::chrono::steady_clock::now() < deadline) {
        receive_for(channel.receiver, received, 20ms);
    }
    receive_for(channel.receiver, received, 2000ms);
    tracks[0]->stop();
    output_recording->stop(SIGINT);
    microphone_recording->stop(SIGINT);

    const auto& packets = received.track.packets;
    ASSERT_GT(packets.size(), 100u);
    EXPECT_TRUE(received.stops.empty());
    // The first packet is stamped at the track's time zero, set during the start, on the
    // capture clock, less the encoder's priming (libavcodec's AAC encoder primes with 1024
    // samples), so that its first decoded sample plays at time zero. A start faster than the
    // priming puts that stamp before the start.
    constexpr std::int64_t priming_us = std::int64_t{1024} * 1'000'000 / 48'000;
    EXPECT_GE(packets.front().pts_us + priming_us, clock_at_start);
    EXPECT_LE(packets.front().pts_us + priming_us, clock_after_start);
    const auto infos = messages(log, log::Level::info);
    EXPECT_THAT(infos, ::testing::Contains(HasSubstr("48000 Hz × 2 ch (32 bit float)")));
    EXPECT_THAT(infos, ::testing::Contains(
                           HasSubstr("44100 Hz × 1 ch (16 bit) → resampled to 48 kHz stereo")));

    const auto clip = testing::write_track_clip(received.track, dir_ / "pulse.mp4");
    // Each tone's level in the track is the level the server delivered of it in the same
    // time (-12 dBFS on a quiet machine; a starved player makes it lower in both), within half
    // a decibel: a wrong gain, a lost or doubled block of samples still shows.
    const auto report = testing::check_track_clip(
        clip, {"against", "0.3", "1.5", "440:-12:" + output_delivered.string() + ":2",
               "1000:-12:" + microphone_delivered.string() + ":1"});
    // How late the tones begin in the track against when they were played (uncompensated
    // encoder priming included).
    const auto onset = report.find("first sound at decoded sample ");
    if (onset != std::string::npos) {
        const double sample = std::stod(report.substr(onset + 30));
        const double played_s = static_cast<double>(tones_at - packets.front().pts_us) / 1e6;
        std::cout << "tone onset: " << (sample / 48000.0 - played_s) * 1000.0
                  << " ms after paplay started\n";
    }
}

// A busy machine may hold the sound server up for a while; it then hands over what it captured
// meanwhile all at once, stamped with its capture time. The track keeps every frame of it, as
// the server's own recording of the same sink does.
TEST_F(PulseTrack, AHeldUpServerLosesNothingOfTheTrack) {
    config::AudioConfig audio;
    audio.microphone = false;
    auto tracks = platform_.create_audio_tracks(audio);
    ASSERT_EQ(tracks.size(), 1u);
    auto channel = make_service_channel();
    ASSERT_TRUE(tracks[0]->start(std::move(channel.sender)));
    const auto delivered = dir_ / "output.f32";
    auto recording = suite_pulse->record("test_out.monitor", 2, delivered);
    ASSERT_TRUE(recording) << recording.error().message;
    Received received;
    receive_for(channel.receiver, received, 200ms);
    // A tone with enough of it kept in the server that the player rides out the hold too.
    const auto tone = suite_pulse->make_tone(550, -12.0, 6.0, 2);
    auto player = suite_pulse->play("test_out", tone, 1000);
    ASSERT_TRUE(player) << player.error().message;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!suite_pulse->playing(tone) && std::chrono::steady_clock::now() < deadline) {
        receive_for(channel.receiver, received, 20ms);
    }
    receive_for(channel.receiver, received, 400ms);
    suite_pulse->hold(300ms);
    receive_for(channel.receiver, received, 1500ms);
    tracks[0]->stop();
    recording->stop(SIGINT);

    // The hold lies in the 1.2 s of the tone judged: silence laid where its 300 ms belong would
    // take about 0.8 dB.
    EXPECT_TRUE(received.stops.empty());
    const auto clip = testing::write_track_clip(received.track, dir_ / "held-up.mp4");
    testing::check_track_clip(clip,
                              {"against", "0.3", "1.5", "550:-12:" + delivered.string() + ":2"});
}

TEST_F(PulseTrack, OutputSuspendedStillGivesPacketsOnTime) {
    ASSERT_EQ(suite_pulse->run("pactl suspend-sink test_out 1").exit_code, 0);
    config::AudioConfig audio;
    audio.microphone = false;
    auto tracks = platform_.create_audio_tracks(audio);
    ASSERT_EQ(tracks.size(), 1u);
    auto channel = make_service_channel();
    ASSERT_TRUE(tracks[0]->start(std::move(channel.sender)));
    Received warm_up;
    receive_for(channel.receiver, warm_up, 500ms);
    Received counted;
    receive_for(channel.receiver, counted, 3000ms);
    tracks[0]->stop();
    suite_pulse->run("pactl suspend-sink test_out 0");
    EXPECT_NEAR(static_cast<double>(counted.track.packets.size()), 3000.0 / 21.333, 3.0);
    // A suspended device is idle, not late: its silence is laid 40 ms behind the present and the
    // packets come about 0.1 s after their time. Waiting for it as for a held-up server would
    // hold the whole track back by the 500 ms lag bound.
    std::vector<std::int64_t> lateness_us;
    for (std::size_t i = 0; i < counted.track.packets.size(); ++i) {
        lateness_us.push_back(counted.arrivals_us[i] - counted.track.packets[i].pts_us);
    }
    ASSERT_FALSE(lateness_us.empty());
    std::sort(lateness_us.begin(), lateness_us.end());
    EXPECT_LT(lateness_us[lateness_us.size() / 2], 300'000);
}

// Last: it ends the server.
TEST_F(PulseTrack, ZLostMicrophoneGoesOnAsSilenceAndALostServerStopsTheTrack) {
    const CapturedLog& log = CapturedLog::fresh();
    auto tracks = platform_.create_audio_tracks(both_sources());
    auto channel = make_service_channel();
    ASSERT_TRUE(tracks[0]->start(std::move(channel.sender)));
    // A tone of its own; what the server delivers of it is recorded beside the track, as the
    // reference.
    const auto output_delivered = dir_ / "output.f32";
    auto output_recording = suite_pulse->record("test_out.monitor", 2, output_delivered);
    ASSERT_TRUE(output_recording) << output_recording.error().message;
    auto player = suite_pulse->play("test_out", suite_pulse->make_tone(660, -12.0, 6.0, 2), 1000);
    ASSERT_TRUE(player) << player.error().message;
    Received received;
    receive_for(channel.receiver, received, 500ms);
    ASSERT_EQ(suite_pulse->run("pactl unload-module module-remap-source").exit_code, 0);
    receive_for(channel.receiver, received, 1000ms);
    const auto warnings = messages(log, log::Level::warn);
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_THAT(warnings[0], HasSubstr("microphone capture stopped ("));
    EXPECT_THAT(warnings[0], ::testing::EndsWith("; continuing with silence for it"));
    EXPECT_TRUE(received.stops.empty());
    const auto before = received.track.packets.size();
    receive_for(channel.receiver, received, 500ms);
    EXPECT_GT(received.track.packets.size(), before + 15) << "the system audio goes on";
    output_recording->stop(SIGINT);
    // And it still carries its tone at the level the server delivered (from 0.5 s after the
    // tone began, past the loss, on).
    const auto clip = testing::write_track_clip(received.track, dir_ / "lost-microphone.mp4");
    testing::check_track_clip(
        clip, {"against", "0.5", "1.5", "660:-12:" + output_delivered.string() + ":2"});

    ASSERT_EQ(::kill(suite_pulse->server_pid(), SIGKILL), 0);
    receive_for(channel.receiver, received, 2000ms);
    EXPECT_THAT(received.stops, ::testing::ElementsAre(Stopped{
                                    "audio track 0", "all audio devices of this track stopped"}));
    tracks[0]->stop();
}

}  // namespace
}  // namespace nurvo::media
