#pragma once
// The packet pump: the one consumer of a capture's channel, on the thread "davive-pump". It keeps
// the replay ring's formats, pushes every packet into the ring (audio once the video of its
// moment has come, see audio_hold.h) and, while a full-session
// recording is requested or running, opens the session file at a video keyframe, writes into it
// and splits it into parts.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/os/writable_file.h"
#include "core/ring/replay_ring.h"
#include "media/capture/capture_message.h"
#include "mux/record/recording_writer.h"
#include "service/capture/audio_hold.h"
#include "service/capture/state.h"
#include "service/events.h"
#include "service/guarded.h"

namespace nurvo::service::capture::pipeline {

// A running file rolls over into its next part at the first video keyframe this long after its
// own first keyframe, so no part comes near 12 hours, the limit of 32-bit MP4 durations.
inline constexpr std::int64_t part_rollover_us = (11LL * 3600 + 55 * 60) * 1'000'000;

// How many qualifying keyframes a requested file waits for missing audio formats, or for audio
// tracks whose sound began after the keyframe (a capture that has just started: its video
// starts first, the sound server takes a while to deliver).
inline constexpr unsigned missing_format_keyframes = 5;

// How much audio the pump keeps after passing it on, so that a file opening at a keyframe that
// came late (an encoder running behind the sound by more than the audio hold) still begins its
// sound with its picture.
inline constexpr std::int64_t recent_audio_us = 5'000'000;

// The parts of the service the pump works on, shared so that the pump never holds the Recorder
// or the Daemon (RecorderState::pump_links).
struct PumpLinks {
    std::shared_ptr<Guarded<ring::ReplayRing>> ring;
    std::shared_ptr<Guarded<std::optional<std::string>>> last_error;
    std::shared_ptr<std::atomic<bool>> capture_stopped;
    std::shared_ptr<Guarded<SessionRecording>> session;
    std::shared_ptr<Guarded<TrackNames>> track_names;
    std::shared_ptr<std::atomic<bool>> track_names_ready;
    std::shared_ptr<Subscribers> subscribers;
    os::FileCreator create_file;  // the session files'
};

// The pump's work on one message at a time, in arrival order.
class PacketPump {
  public:
    explicit PacketPump(PumpLinks links);
    // Waits for the last part being finished.
    ~PacketPump();
    PacketPump(const PacketPump&) = delete;
    PacketPump& operator=(const PacketPump&) = delete;

    void handle(media::CaptureMessage message);

    void operator()(MediaPacket&& packet);
    void operator()(VideoFormat&& format);
    void operator()(TrackAudioFormat&& format);
    void operator()(media::Notice&& notice);
    void operator()(media::Stopped&& stopped);

    // Passes on the audio still held back for its video (the channel has closed).
    void release_held();
    // Waits until the part taken out last is finished.
    void wait_for_finishing();

  private:
    // One packet into the session file and the ring, in the order the hold lets them go.
    void pass(MediaPacket&& packet);
    void pass_ready();
    void announce_reset(std::string_view stream);
    void start_file(SessionRecording& slot, const MediaPacket& keyframe, bool at_once);
    // The named tracks whose sound had not begun by the keyframe (their first packet starts
    // more than half a frame after it, or none has come yet).
    std::vector<std::uint8_t> not_sounding(const TrackNames& names,
                                           const MediaPacket& keyframe) const;
    void write(SessionRecording& slot, const MediaPacket& packet);
    // Writes the audio passed on before the file's first keyframe that plays from it on.
    void write_recent_audio(SessionRecording& slot);
    void keep_recent(const MediaPacket& audio);
    void new_part(SessionRecording& slot);
    // Finishes the writer taken out of the slot (a part that rolled over, a file that failed a
    // write), called once the session lock is released: writing the index and forcing the file
    // to disk take as long as the disk does, and the pump must not stall ring pushes and
    // capture meanwhile. Runs on a thread of its own, joined before the next finish starts and
    // when the pump ends.
    void finish_taken();

    PumpLinks links_;
    struct Taken {
        std::unique_ptr<record::RecordingWriter> writer;
        std::filesystem::path final_path;
    };
    // Out of the slot, not yet finished, in the order they were taken.
    std::vector<Taken> taken_;
    std::thread finishing_;
    // Keyframes at which a requested file was held back for missing audio formats.
    unsigned keyframes_waited_ = 0;
    AudioHold hold_;
    std::vector<MediaPacket> ready_;  // what the hold lets go, reused
    // Per audio track, the first packet that came (its start and duration).
    std::map<std::uint8_t, std::pair<std::int64_t, std::int64_t>> first_audio_;
    // The audio passed on during the last `recent_audio_us`, in the order it went.
    std::deque<MediaPacket> recent_audio_;
};

// Receives until every sender is gone. A running recording is left in its slot.
void pump(media::ServiceReceiver receiver, PumpLinks links);

// The final path of the part after the one at `final_path`: "{base} (part {N + 1}).mp4" in the
// same folder, where a stem "{base} (part N)" gives base and N, and any other stem is the base
// with N + 1 = 2. A number whose file or ".mp4.part" file already exists is passed over, so a new
// part never truncates or replaces a file.
std::filesystem::path next_part_path(const std::filesystem::path& final_path);

}  // namespace nurvo::service::capture::pipeline
