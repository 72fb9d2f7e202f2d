/*
 * Builds the clip benchmarks' shared source once per process. source() makes the MP4 with ffmpeg
 * through run() if it is not already there, reads the whole file, and asks ffprobe for each
 * stream's codec setup through extradata() and for every packet through a CSV listing. It then
 * pushes the packets into the Source's ring in listing order. run() throws on any failed command,
 * so a missing tool stops set-up instead of leaving an empty ring.
 */
#pragma once
// The clip benchmarks' source: 60 s at 40 Mbit/s (1280x720 at 60 fps and one 48 kHz AAC track),
// made once with ffmpeg (testsrc2 with noise, libx264, native AAC), kept in
// /dev/shm/nurvo-bench-clip, and held as packets in a replay ring.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/media_types/media_packet.h"
#include "core/ring/replay_ring.h"
#include "core/support/ticks.h"

namespace nurvo::bench {

namespace fs = std::filesystem;

inline const fs::path tmpfs_dir = "/dev/shm/nurvo-bench-clip";

inline fs::path disk_dir() {
    const char* configured = std::getenv("NURVO_BENCH_DISK");
    return configured != nullptr ? fs::path(configured) : fs::path("/var/tmp/nurvo-bench");
}

// Returns the command's whole standard output, read in 64 KiB chunks; standard error is not
// captured. It throws when the shell cannot start or pclose reports a nonzero status, so callers
// never get output from a failed command.
inline std::string run(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[65536];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return output;
}

inline std::vector<std::uint8_t> extradata(const std::string& path, const char* stream) {
    // ffprobe prints it as a hex dump: "00000000: 0164 001f ...  ascii".
    std::istringstream lines(run(std::string("ffprobe -v error -select_streams ") + stream +
                                 " -show_entries stream=extradata -show_data -of default=nw=1 '" +
                                 path + "'"));
    std::vector<std::uint8_t> bytes;
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos || colon != 8) {
            continue;
        }
        // Only lines with ': ' at column 8, right after the offset, get here. The 39 characters
        // after it span eight four-digit groups and their seven spaces, so a full line gives 32
        // hex digits, or 16 bytes. The pair loop drops an odd trailing digit.
        std::string hex = line.substr(colon + 2, 39);
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    return bytes;
}

// file_bytes is also the byte count the ffmpeg and raw-write benchmarks report for each iteration.
struct Source {
    fs::path path;
    std::uint64_t file_bytes = 0;
    ring::ReplayRing ring{3'600'000'000, 1ull << 40};
    VideoFormat format;
    AudioFormat audio;
};

inline const Source& source() {
    // Static initialisation of this local is thread-safe. If run() throws, the variable stays
    // unbuilt and the next call tries again.
    static const Source* made = [] {
        auto* s = new Source;
        fs::create_directories(tmpfs_dir);
        s->path = tmpfs_dir / "source.mp4";
        if (!fs::exists(s->path)) {
            // ffmpeg writes making.mp4, and the rename happens only if run() returned, so
            // source.mp4 never names a half-written file that the exists check would reuse.
            run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=60 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000 -t 60 -map 0:v -map 1:a "
                "-vf noise=alls=12:allf=t -c:v libx264 -preset ultrafast -b:v 40M -maxrate 40M "
                "-bufsize 40M -g 60 -bf 0 -c:a aac -b:a 160k -video_track_timescale 90000 '" +
                (tmpfs_dir / "making.mp4").string() + "'");
            fs::rename(tmpfs_dir / "making.mp4", s->path);
        }
        s->file_bytes = fs::file_size(s->path);
        std::string file(s->file_bytes, '\0');
        std::ifstream(s->path, std::ios::binary).read(file.data(), file.size());

        s->format = {extradata(s->path, "v:0"), 16667, 1280, 720};
        s->audio = {extradata(s->path, "a:0"), 48000, 160000, 2};
        std::istringstream lines(
            run("ffprobe -v error -show_entries "
                "packet=stream_index,pts,dts,duration,size,pos,flags -of csv=p=0 '" +
                s->path.string() + "'"));
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty()) {
                continue;  // side data (the AAC priming frame's) leaves an empty line
            }
            std::istringstream fields(line);
            std::string f[7];
            for (std::string& field : f)
                std::getline(fields, field, ',');
            // Stream index 1 is the audio because the making command maps video first and audio
            // second.
            const bool audio = f[0] == "1";
            const std::uint32_t rate = audio ? 48000 : 90000;
            // Converts ticks at the stream's rate to microseconds by scaling by 1'000'000 / rate:
            // a video pts of 1500 at 90000 gives 16667, and an audio duration of 1024 at 48000
            // gives 21333.
            auto us = [&](const std::string& ticks) {
                return saturate_i64(scale_rounded(std::stoll(ticks), 1'000'000, rate));
            };
            const std::uint64_t size = std::stoull(f[4]);
            const std::uint64_t position = std::stoull(f[5]);
            const std::span<const std::uint8_t> payload(
                reinterpret_cast<const std::uint8_t*>(file.data()) + position, size);
            // Fields arrive in the requested order: stream_index, pts, dts, duration, size, pos,
            // flags. A flags field starting with K marks a keyframe, and payload points into
            // `file`, a local of this lambda.
            s->ring.push(MediaPacket{SharedBytes::copy_of(payload), us(f[1]), us(f[2]), us(f[3]),
                                     audio ? PacketKind::audio : PacketKind::video, 0,
                                     f[6].starts_with("K")});
        }
        return s;
    }();
    return *made;
}

}  // namespace nurvo::bench
