#pragma once
// The audio test: runs the configured sources for a few seconds exactly as a track would
// (same opening, reading, timeline and mixer) but without encoding, measures their levels,
// looks for common problems and may keep the mix as a WAV file.

#include <filesystem>
#include <optional>

#include "core/config/config.h"
#include "core/support/result.h"
#include "media/audio/audio_test_report.h"
#include "media/audio/track_backend.h"

namespace nurvo::audio {

// Runs on the caller's thread and blocks for about `seconds`; the backend gives the thread's
// set-up, the source opener, the capture clock and the sleeper. Both sources are tested when
// configured, whether or not they would share a track. Errors: the thread's set-up, the
// opener (no source can be opened at all), a source that does not start, and the WAV file.
Result<AudioTestReport> run_audio_test(TrackBackend& backend, const config::AudioConfig& audio,
                                       float seconds,
                                       const std::optional<std::filesystem::path>& wav_path);

}  // namespace nurvo::audio
