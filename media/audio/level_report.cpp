/*
 * Turns the mixer's window meters into dBFS texts and the warnings of one level report. log_levels
 * reads each input's window meter and flags, then resets the meters and bad-timestamp counts, so
 * each call covers only what arrived since the previous call. The silence and timestamp flags
 * persist across calls, so a warning appears once and is not repeated in every report.
 */
#include "media/audio/level_report.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "media/audio/log_target.h"
#include "media/audio/os/sound_settings_texts.h"

namespace nurvo::audio {

namespace {

constexpr double floor_dbfs = -120.0;

double to_dbfs(double linear) noexcept {
    // Anything at or under 1e-6 maps to the floor, which also keeps log10 away from zero. For
    // example, 0.5 gives 20·log10(0.5) ≈ -6.0 dBFS.
    return linear <= 1e-6 ? floor_dbfs : std::max(20.0 * std::log10(linear), floor_dbfs);
}

}  // namespace

double peak_dbfs(float peak) noexcept {
    return to_dbfs(peak);
}

double rms_dbfs(const mix::LevelMeter& meter) noexcept {
    if (meter.sample_count == 0) {
        return floor_dbfs;
    }
    // sample_count counts left and right samples separately, so this is the mean power over both
    // channels.
    return to_dbfs(std::sqrt(meter.sum_of_squares / static_cast<double>(meter.sample_count)));
}

std::string level_text(double dbfs) {
    // The threshold sits half a tenth above the floor, so no value that would print as -120.0
    // appears as a number.
    return dbfs > -119.95 ? fmt::format("{:.1f} dBFS", dbfs) : std::string("-inf dBFS (silence)");
}

LevelReport log_levels(mix::Mixer& mixer) {
    LevelReport report;
    std::vector<std::string> parts;
    for (mix::MixInput& input : mixer.inputs()) {
        const double peak = peak_dbfs(input.window_meter.peak);
        parts.push_back(fmt::format("{} peak {} rms {} (gain {:.0f}%)", kind_text(input.kind),
                                    level_text(peak), level_text(rms_dbfs(input.window_meter)),
                                    static_cast<double>(input.gain) * 100.0));
        // Only microphones that delivered samples in this window are judged; an empty window
        // leaves the silence flag as it was.
        if (input.kind == SourceKind::microphone && input.window_meter.sample_count != 0) {
            // Silence means a peak at the -120 floor. The flag makes the warning appear once per
            // silent stretch and the information line appear once when signal returns.
            if (peak <= floor_dbfs && !input.silence_flag) {
                report.warnings.push_back(
                    fmt::format(silent_microphone_format, audio_test_command));
                input.silence_flag = true;
            } else if (peak > floor_dbfs && input.silence_flag) {
                report.information.emplace_back("microphone signal detected again");
                input.silence_flag = false;
            }
        }
        // The flag is only ever set here, so the timestamp warning appears at most once per input,
        // while the count still restarts every report.
        if (input.bad_timestamp_count != 0 && !input.timestamp_warning_flag) {
            report.warnings.push_back(fmt::format(
                "{}: {} packet(s) with unusable timestamps, placed by arrival time instead",
                kind_text(input.kind), input.bad_timestamp_count));
            input.timestamp_warning_flag = true;
        }
        input.bad_timestamp_count = 0;
        input.window_meter.reset();
    }
    mix::LevelMeter& mix_meter = mixer.window_meter();
    parts.push_back(fmt::format("mix peak {} rms {}", level_text(peak_dbfs(mix_meter.peak)),
                                level_text(rms_dbfs(mix_meter))));
    mix_meter.reset();
    // Input parts come first in input order, followed by the mix, joined with " · ".
    report.summary = fmt::format("{}", fmt::join(parts, " · "));
    return report;
}

}  // namespace nurvo::audio
