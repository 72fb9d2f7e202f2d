// Runs the platform's audio tracks for a while and drops their packets: the program whose CPU
// time bench/audio_track_cpu.py compares with ffmpeg doing the same capture and encoding.
// usage: nurvo_audio_track_run SECONDS [system-only]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/linux/linux_platform.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SECONDS [system-only]\n", argv[0]);
        return 2;
    }
    const auto seconds = std::chrono::duration<double>(std::atof(argv[1]));
    nurvo::config::AudioConfig audio;
    audio.system_audio = true;
    audio.microphone = !(argc > 2 && std::string(argv[2]) == "system-only");
    audio.bitrate_kbps = 160;
    nurvo::media::LinuxPlatform platform;
    auto tracks = platform.create_audio_tracks(audio);
    auto [sender, receiver] = nurvo::media::make_service_channel();
    for (auto& track : tracks) {
        if (auto started = track->start(sender); !started) {
            std::fprintf(stderr, "%s\n", started.error().message.c_str());
            return 1;
        }
    }
    sender.reset();
    std::size_t packets = 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
    while (auto message = receiver.receive_until(deadline)) {
        packets += std::holds_alternative<nurvo::MediaPacket>(*message) ? 1 : 0;
    }
    for (auto& track : tracks) {
        track->stop();
    }
    std::printf("%zu packets\n", packets);
    return 0;
}
