#pragma once
// What the capture room keeps about a capture run and a session recording: the buffer mode, the
// running pipeline, its audio tracks' names and the full-session recording slot.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/media_types/media_packet.h"
#include "media/audio/audio_track.h"
#include "media/capture/capture_message.h"
#include "media/video/capture_target.h"
#include "media/video/video_source.h"
#include "mux/record/recording_writer.h"

namespace nurvo::service::capture {

// How the replay buffer follows detection.
enum class BufferMode : std::uint8_t {
    automatic = 0,  // capture follows game detection and the settings
    on = 1,         // started by hand
    paused = 2,     // paused by hand
};

// The running capture's audio tracks as (number, display name), by number then name.
using TrackNames = std::vector<std::pair<std::uint8_t, std::string>>;

// The running capture.
struct Pipeline {
    media::ServiceSender sender;  // the service's end of the sources' channel
    std::vector<std::unique_ptr<audio::AudioTrack>> audio_tracks;
    TrackNames track_list;
    video::CaptureTarget target;
    std::unique_ptr<video::VideoSource> video;
    std::thread pump;
};

// The full-session recording slot.
namespace session {
struct None {};
struct Requested {
    std::filesystem::path path;  // the final file path
};
struct Running {
    std::unique_ptr<record::RecordingWriter> writer;
    std::filesystem::path path;              // the final path the writer was opened with
    VideoFormat video_format;                // the format the file was opened with
    std::int64_t first_keyframe_pts_us = 0;  // of the file's first video sample
    std::int64_t newest_video_pts_us = 0;    // of the newest video packet written
};
}  // namespace session
using SessionRecording = std::variant<session::None, session::Requested, session::Running>;

}  // namespace nurvo::service::capture
