#pragma once
// Which audio tracks the settings ask for, and their shared live volumes.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "media/audio/source_spec.h"

namespace nurvo::audio {

struct TrackLayout {
    std::string name;  // "System audio", "Microphone" or "System audio + microphone"
    std::vector<SourceSpec> sources;

    bool operator==(const TrackLayout&) const = default;
};

// Zero, one or two tracks, numbered by their place in the list.
std::vector<TrackLayout> track_layout(const config::AudioConfig& audio);

// The volumes a running track applies every cycle. Each value is read and written whole; a
// reader may see a new system value with the old microphone value for one cycle.
struct TrackVolumes {
    std::atomic<std::uint32_t> system_percent{100};
    std::atomic<std::uint32_t> microphone_percent{100};

    std::uint32_t system() const noexcept { return system_percent.load(std::memory_order_relaxed); }
    std::uint32_t microphone() const noexcept {
        return microphone_percent.load(std::memory_order_relaxed);
    }
    void set(std::uint32_t system_value, std::uint32_t microphone_value) noexcept {
        system_percent.store(system_value, std::memory_order_relaxed);
        microphone_percent.store(microphone_value, std::memory_order_relaxed);
    }
};

// The initial volumes of a track: its first source of each kind, 100 when it has none.
void set_initial_volumes(TrackVolumes& volumes, const std::vector<SourceSpec>& sources);

}  // namespace nurvo::audio
