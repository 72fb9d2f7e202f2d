#pragma once
// The ten-second level report of a track: one line of levels per input and for the mix, plus
// the warnings about a silent microphone and broken timestamps.

#include <cstdint>
#include <string>
#include <vector>

#include "media/audio/mixer.h"

namespace nurvo::audio {

struct LevelReport {
    std::string summary;
    std::vector<std::string> warnings;
    std::vector<std::string> information;
};

// Peak level in dBFS, -120 for 1e-6 or less.
double peak_dbfs(float peak) noexcept;
// RMS level in dBFS, -120 for an empty meter or 1e-6 or less.
double rms_dbfs(const mix::LevelMeter& meter) noexcept;
// "-12.0 dBFS", or "-inf dBFS (silence)" at the floor.
std::string level_text(double dbfs);

// Builds the report from the window meters and resets them and the bad-timestamp counts.
LevelReport log_levels(mix::Mixer& mixer);

}  // namespace nurvo::audio
