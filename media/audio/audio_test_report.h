#pragma once
// The result of the audio test: what each configured source delivered and how the mix sounded.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/source_kind.h"

namespace nurvo::audio {

struct AudioTestSource {
    SourceKind kind = SourceKind::system;
    std::string device;
    std::string format;              // may be empty
    std::uint32_t gain_percent = 0;  // the configured volume of the source
    float peak_dbfs = 0;
    float rms_dbfs = 0;
    std::optional<bool> muted;                    // absent when Windows did not say
    std::optional<std::uint32_t> volume_percent;  // the device volume
    std::vector<std::string> problems;

    bool operator==(const AudioTestSource&) const = default;
};

struct AudioTestReport {
    float seconds = 0;                     // the time actually measured
    std::vector<AudioTestSource> sources;  // system entries before microphone entries
    float mix_peak_dbfs = 0;
    float mix_rms_dbfs = 0;
    std::optional<std::string> wav_path;  // display form of the WAV file written
    std::vector<std::string> notes;

    bool operator==(const AudioTestReport&) const = default;
};

}  // namespace nurvo::audio
