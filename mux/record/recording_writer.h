#pragma once
// Writes a session recording of any length straight to disk while it is captured. The file
// grows as "<name>.mp4.part": ftyp, one mdat with a 64-bit size, the payloads as they arrive;
// finishing appends the moov, patches the mdat size, forces the file to disk and renames it to
// its final name. Memory stays at about 24 bytes per sample.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/media_types/media_packet.h"
#include "core/os/writable_file.h"
#include "core/support/result.h"

namespace nurvo::record {

inline constexpr std::size_t write_buffer_bytes = 4 * 1024 * 1024;

struct RecordingAudioTrack {
    AudioFormat format;
    std::string name;
    std::uint8_t track = 0;  // the packets' track number
};

struct RecordingSummary {
    std::filesystem::path final_path;  // where the file was put
    // Set when that is not in the planned folder: the folder was renamed or moved away while
    // the file was written, and the file was finished where it went.
    std::optional<std::filesystem::path> planned_path;
    std::uint64_t duration_ms = 0;  // the longest track
    std::uint64_t file_bytes = 0;
    std::uint64_t video_frames = 0;
    std::int64_t first_pts_us = 0;  // of the first video frame
    // Set when a write failed (a full disk): its text, and how much of the video fed is not in
    // the file (what never reached it and what was cut off to make room for the index).
    std::optional<std::string> write_failure;
    std::uint64_t lost_ms = 0;
};

// Where the writer puts the file: growing as "<name>.mp4.part" and renamed at finish, or at
// exactly the given path (a private temporary path of the caller's), never renamed.
enum class Placement : std::uint8_t { part_then_rename, exact_path };

class RecordingWriter {
  public:
    // Creates "<final path with extension mp4.part>" through `create`, emptying a file of that
    // name, and buffers the ftyp and mdat headers. Without a video format every video sample
    // fails.
    static Result<RecordingWriter> create(const std::filesystem::path& final_path,
                                          std::optional<VideoFormat> video,
                                          std::vector<RecordingAudioTrack> audio,
                                          const os::FileCreator& create = os::create_disk_file,
                                          Placement placement = Placement::part_then_rename);

    // An unfinished writer is finished; the outcome is dropped.
    ~RecordingWriter();
    RecordingWriter(RecordingWriter&& other) noexcept;
    RecordingWriter& operator=(RecordingWriter&& other) noexcept;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;

    // Feeding. Nothing is recorded before the first video keyframe; one packet per stream is
    // held back until the next one gives its exact duration.
    Result<void> push_video(const MediaPacket& packet);
    Result<void> push_audio(const MediaPacket& packet);

    // Writes one sample. Video times count from the first keyframe's decode time in 90 kHz
    // ticks, audio times from its presentation time in ticks of the track's rate.
    Result<void> add_video(const MediaPacket& packet, std::optional<std::int64_t> next_dts_us);
    Result<void> add_audio(std::size_t audio_index, const MediaPacket& packet,
                           std::optional<std::int64_t> next_pts_us);

    // Writes what is held back, appends the moov and puts the file in place under the final
    // name, or the next free "name (n).mp4" when something else already has it; in the folder
    // the part file is in by then, when that folder was renamed or moved while it was written
    // (where the system can tell; the summary says so). None when no
    // video sample was recorded: the part file is deleted. After a write failed (a full disk),
    // the file is completed with the samples that reached it whole: the rest is cut off before
    // the moov is appended, and when the disk has no room for the moov either, a recording
    // under its part name is cut back further (a few steps, at most a few seconds) until it
    // fits; the summary then says so. Runs once; afterwards every call fails with "recording
    // already finished". When the moov cannot be written at all, the part file stays on disk.
    Result<std::optional<RecordingSummary>> finish();

    // Empty for a writer that was moved from.
    const std::filesystem::path& part_path() const noexcept;

  private:
    struct State;
    explicit RecordingWriter(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

// "<final path>" with its extension replaced by "mp4.part".
std::filesystem::path part_path_for(const std::filesystem::path& final_path);

}  // namespace nurvo::record
