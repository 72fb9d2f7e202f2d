#pragma once
// Clip saving's shared pieces: the audio tracks of a clip or session file, the range a clip takes
// from the ring, its moment markers, the saved-file notice and the entry of a written file.
// Recorder::save_clip (save_clip.cpp) puts them together; the markers are stored and the notice
// shown by Recorder::save_markers and Recorder::show_saved_notice (clips.cpp).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/media_types/media_packet.h"
#include "core/ring/replay_ring.h"
#include "ipc/wire/clip_entry.h"
#include "media/overlay/overlay_notice.h"
#include "mux/record/recording_writer.h"

namespace nurvo::service::capture::clips {

inline constexpr std::string_view log_target = "davive::clips";

// The refusal when nothing runs and nothing is buffered, without a game.
inline constexpr std::string_view idle_text =
    "no game is running, so the replay buffer is idle (Settings \u2192 Buffer \u2192 \"Always "
    "record the screen\" records without a game)";
inline constexpr std::string_view buffer_off_text = "the replay buffer is off";
// The refusal while the user has paused the replay buffer, with the ways to resume it.
std::string paused_text();
inline constexpr std::string_view still_filling_text =
    "nothing to save yet: the buffer is still filling";
inline constexpr std::string_view no_video_format_text =
    "no video format received from the encoder yet";

inline constexpr std::uint32_t max_clip_seconds = 600;
// A keyframe this far before the cut still opens the clip.
inline constexpr std::int64_t keyframe_slack_us = 100'000;
inline constexpr std::size_t max_clip_markers = 500;

// One audio track of a clip or session file: its number, display name and format.
using ClipAudioTrack = record::RecordingAudioTrack;

// The tracks of `formats` (the ring's list), ascending by track number, each named by
// `names` (the running capture's (number, name) list), else "Audio {number + 1}".
std::vector<ClipAudioTrack> clip_audio_tracks(
    std::span<const TrackAudioFormat> formats,
    std::span<const std::pair<std::uint8_t, std::string>> names);

// The clip's length in seconds: `requested`, else `configured`; 0 counts as 1; at most 600.
std::uint32_t clip_seconds(std::optional<std::uint32_t> requested, std::uint32_t configured);

// The position of the segment that opens a clip of `span_us` ending at `clip_end_us` (the end of
// the picture the clip ends with): the oldest whose start + 100 ms reaches the cut, else the
// newest. None for an empty ring. The cut counts from the clip's own end, not from the ring's
// newest packet: the sound may run ahead of a picture that the encoder still works on.
std::optional<std::size_t> first_clip_segment(const ring::ReplayRing& ring,
                                              std::int64_t clip_end_us, std::int64_t span_us);

// How far back a clip looks for its audio: sound that came ahead of a lagging picture joined
// the segment that was newest then, up to this much before the one it plays in.
inline constexpr std::int64_t audio_lead_us = 5'000'000;

// The position of the oldest segment that may hold audio of the segment at `opening`: the
// oldest that starts at most `audio_lead_us` before it.
std::size_t audio_lender(const ring::ReplayRing& ring, std::size_t opening);

// Moves into segments[`lenders`] the audio of the segments before it that plays from its
// keyframe on, and drops those segments. A clip opening at that keyframe still wants that
// audio.
void take_leading_audio(std::vector<ring::RingSegment>& segments, std::size_t lenders);

// The markers to store: ascending, each value once, the first 500.
std::vector<std::uint64_t> markers_to_store(std::vector<std::int64_t> markers_ms);

// "{game or Desktop} · m:ss" of the duration rounded to the nearest second.
std::string notice_detail(const std::optional<std::string>& game, std::uint64_t duration_ms);

// The notice as the overlay settings make it; none when they want neither card nor sound.
std::optional<overlay::OverlayNotice> saved_notice(const config::OverlayConfig& overlay,
                                                   std::string title,
                                                   const std::optional<std::string>& game,
                                                   std::uint64_t duration_ms, bool forced);

// The entry of a written file; `modified` from its last-write time (0 when unreadable).
ipc::ClipEntry clip_entry(const std::filesystem::path& path, std::uint64_t duration_ms,
                          std::uint64_t bytes, std::uint32_t width, std::uint32_t height);

}  // namespace nurvo::service::capture::clips
