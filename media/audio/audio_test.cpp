/*
 * Runs the audio test. The backend prepares the thread and gives an opener; the configured sources
 * are opened into a mixer and started, then each 10 ms cycle reads every source and lets the mixer
 * append to one float buffer until the time is up or every source is lost. Afterwards each
 * source's meter and the mix meter become dBFS levels, each source's levels and device state
 * become problem texts, and the settings become notes. StopOnExit holds the opened sources so they
 * are stopped once, on the normal path or on any early return.
 */
#include "media/audio/audio_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/os/file.h"
#include "media/audio/level_report.h"
#include "media/audio/log_target.h"
#include "media/audio/mixer.h"
#include "media/audio/os/sound_settings_texts.h"
#include "media/audio/sources.h"
#include "media/audio/wav_file.h"

namespace nurvo::audio {

namespace {

using namespace std::chrono_literals;

constexpr auto cycle_period = 10ms;
constexpr float floor_dbfs = -120.0f;
// Sits 0.05 dB above floor_dbfs, so a peak at the floor is classed as silence.
constexpr float silence_dbfs = -119.95f;  // at or below: nothing at all arrived
constexpr float quiet_dbfs = -50.0f;      // below: very quiet
constexpr float clipping_dbfs = -0.3f;    // above: reaches full scale
constexpr std::uint32_t low_volume_percent = 5;
// Only caps the buffer reserved up front; a longer test still runs and the vector grows past it.
constexpr float longest_reserved_seconds = 60.0f;

// The sources of the test, whether or not the settings put them on separate tracks.
std::vector<SourceSpec> test_specs(const config::AudioConfig& audio) {
    // Both enabled sources are listed whatever separate_tracks says; system comes first, and its
    // spec carries no device.
    std::vector<SourceSpec> specs;
    if (audio.system_audio) {
        specs.push_back(SourceSpec{SourceKind::system, std::nullopt, audio.system_volume});
    }
    if (audio.microphone) {
        specs.push_back(
            SourceSpec{SourceKind::microphone, audio.microphone_device, audio.microphone_volume});
    }
    return specs;
}

float seconds_since(std::int64_t start_us, std::int64_t now_us) {
    // The difference is taken in integers and divided in double, so large clock values lose
    // nothing before the result is narrowed to float.
    return static_cast<float>(static_cast<double>(now_us - start_us) / 1e6);
}

// Stops every opened source when the test leaves, whichever way; failures are of no use then.
class StopOnExit {
  public:
    explicit StopOnExit(std::vector<CaptureSource>& sources) : sources_(sources) {}
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { stop(); }

    // Idempotent: the explicit stop after the loop and the destructor's call stop each client
    // once; stop errors are dropped.
    void stop() noexcept {
        if (stopped_) {
            return;
        }
        stopped_ = true;
        for (CaptureSource& source : sources_) {
            (void)source.client->stop();
        }
    }

  private:
    // Refers to the sources vector of run_audio_test's OpenedSources, which must outlive the
    // guard; the guard is declared after it, so it is destroyed first.
    std::vector<CaptureSource>& sources_;
    bool stopped_ = false;
};

std::vector<std::string> problems_of(const AudioTestSource& entry) {
    std::vector<std::string> problems;
    const std::string_view kind = kind_text(entry.kind);
    // muted is optional; only a definite true is reported, and an unknown state raises nothing.
    if (entry.muted == true) {
        problems.push_back(fmt::format(audio_test_muted_format, kind));
    }
    // A device volume below 5 percent, e.g. 3, is flagged; an unreported volume is skipped.
    if (entry.volume_percent && *entry.volume_percent < low_volume_percent) {
        problems.push_back(fmt::format(audio_test_volume_format, kind, *entry.volume_percent));
    }
    // The level checks exclude each other: silent, else too quiet below -50 dBFS, else clipping
    // above -0.3 dBFS; a peak of -20 dBFS raises none.
    if (entry.peak_dbfs <= silence_dbfs) {
        if (entry.kind == SourceKind::microphone) {
            problems.push_back(fmt::format(audio_test_silence_format, audio_devices_command));
        } else {
            problems.emplace_back(
                "no system audio during the test (play some sound while it runs)");
        }
    } else if (entry.peak_dbfs < quiet_dbfs) {
        problems.push_back(
            fmt::format(audio_test_quiet_format, kind, static_cast<double>(entry.peak_dbfs)));
    } else if (entry.peak_dbfs > clipping_dbfs) {
        problems.push_back(fmt::format("{} reaches full scale (clipping): lower its level", kind));
    }
    return problems;
}

std::uint32_t configured_volume(const config::AudioConfig& audio, SourceKind kind) {
    return kind == SourceKind::system ? audio.system_volume : audio.microphone_volume;
}

std::vector<AudioTestSource> entries_of(const OpenedSources& opened, const mix::Mixer& mixer,
                                        const config::AudioConfig& audio) {
    std::vector<AudioTestSource> entries;
    for (const CaptureSource& source : opened.sources) {
        // Each source's meter lives in the mixer, at the input slot that open_sources recorded for
        // it.
        const mix::LevelMeter& meter = mixer.inputs()[source.input].run_meter;
        AudioTestSource entry{
            .kind = source.kind,
            .device = source.device_name,
            .format = describe_format(source.format),
            .gain_percent = configured_volume(audio, source.kind),
            .peak_dbfs = static_cast<float>(peak_dbfs(meter.peak)),
            .rms_dbfs = static_cast<float>(rms_dbfs(meter)),
            .muted = source.muted,
            .volume_percent = source.device_volume,
            .problems = {},
        };
        entry.problems = problems_of(entry);
        entries.push_back(std::move(entry));
    }
    // Sources that failed to open still get an entry, with floor levels, no device state and the
    // open error as their only problem, so the report names every configured source.
    for (const SourceFailure& failure : opened.failures) {
        entries.push_back(AudioTestSource{
            .kind = failure.spec.kind,
            .device = failure.spec.device.value_or("default device"),
            .format = {},
            .gain_percent = failure.spec.volume_percent,
            .peak_dbfs = floor_dbfs,
            .rms_dbfs = floor_dbfs,
            .muted = std::nullopt,
            .volume_percent = std::nullopt,
            .problems = {fmt::format("could not open the {}: {}", kind_text(failure.spec.kind),
                                     failure.error)},
        });
    }
    // The comparator only ranks system before microphone; stable_sort keeps opened entries before
    // failed ones within each kind.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AudioTestSource& a, const AudioTestSource& b) {
                         return a.kind == SourceKind::system && b.kind != SourceKind::system;
                     });
    return entries;
}

std::vector<std::string> notes_of(const config::AudioConfig& audio,
                                  const std::vector<CaptureSource>& opened,
                                  const std::vector<AudioTestSource>& entries) {
    const auto opened_kind = [&](SourceKind kind) {
        return std::any_of(opened.begin(), opened.end(),
                           [&](const CaptureSource& source) { return source.kind == kind; });
    };
    std::vector<std::string> notes;
    // The separate-tracks note is given whatever opened; the mixed-track note needs both kinds
    // actually opened, so a microphone that failed leaves it out.
    if (audio.separate_tracks) {
        notes.emplace_back(
            "audio.separate_tracks = true: clips get system audio on track 1 and the microphone "
            "on track 2; most players only play track 1");
    } else if (opened_kind(SourceKind::system) && opened_kind(SourceKind::microphone)) {
        notes.emplace_back("clips get system audio + microphone mixed into one track");
    }
    // Checks the entries, not the opened sources: a microphone that failed to open still has an
    // entry, so only a disabled microphone brings this note.
    const bool has_microphone_entry = std::any_of(
        entries.begin(), entries.end(),
        [](const AudioTestSource& entry) { return entry.kind == SourceKind::microphone; });
    if (!has_microphone_entry) {
        notes.emplace_back("the microphone is disabled (audio.microphone = false)");
    }
    return notes;
}

}  // namespace

Result<AudioTestReport> run_audio_test(TrackBackend& backend, const config::AudioConfig& audio,
                                       float seconds,
                                       const std::optional<std::filesystem::path>& wav_path) {
    // Declared first so it is destroyed after the mixer, the opener and the sources.
    const Result<ThreadPreparation> prepared = backend.prepare_thread();  // outlives the rest
    if (!prepared) {
        return fail(prepared.error());
    }
    const std::vector<SourceSpec> specs = test_specs(audio);
    mix::Mixer mixer;
    // Set before opening, so the mixer's timeline start is already known when open_sources adds
    // inputs to it.
    mixer.set_start(backend.now_micros());
    auto opener = backend.make_opener();
    if (!opener) {
        return fail(std::move(opener.error()));
    }
    // Declared after the opener: the clients it opened go first.
    OpenedSources opened = open_sources(**opener, specs, mixer);
    // From here on every return stops the opened clients, including the early return when one
    // client fails to start.
    StopOnExit stop_sources(opened.sources);
    for (CaptureSource& source : opened.sources) {
        if (auto started = source.client->start(); !started) {
            return fail(std::move(started.error()));
        }
    }

    const std::int64_t start_us = backend.now_micros();
    std::vector<float> whole_mix;
    // With no source opened the loop is skipped and the mix stays empty, yet the report still
    // lists the failures.
    if (!opened.sources.empty()) {
        if (seconds > 0.0f) {
            // One extra second of headroom; e.g. 5 s reserves 6 × timeline_rate × 2 floats.
            const float reserved = std::min(seconds, longest_reserved_seconds) + 1.0f;
            whole_mix.reserve(static_cast<std::size_t>(reserved * mix::timeline_rate) * 2);
        }
        // Written as seconds > elapsed, so a NaN or non-positive duration runs no cycle; each
        // cycle sleeps first, then reads what arrived.
        while (seconds > seconds_since(start_us, backend.now_micros())) {
            backend.sleep_for(cycle_period);
            const bool running = read_source(opened.sources, mixer, backend.now_micros());
            mixer.mix(whole_mix);
            if (!running) {
                break;  // every source is lost: nothing more to measure
            }
        }
        // Sources are stopped before the report is built; the guard's later call then does
        // nothing.
        stop_sources.stop();
    }

    AudioTestReport report;
    // No WAV is written when the mix stayed empty, e.g. with no opened source or zero seconds;
    // wav_path then stays unset.
    if (wav_path && !whole_mix.empty()) {
        if (auto written = write_wav(*wav_path, whole_mix); !written) {
            return fail(std::move(written.error()));
        }
        report.wav_path = os::path_to_utf8(*wav_path);
    }
    report.sources = entries_of(opened, mixer, audio);
    report.mix_peak_dbfs = static_cast<float>(peak_dbfs(mixer.run_meter().peak));
    report.mix_rms_dbfs = static_cast<float>(rms_dbfs(mixer.run_meter()));
    report.notes = notes_of(audio, opened.sources, report.sources);
    const float elapsed = seconds_since(start_us, backend.now_micros());
    // The lesser of requested and measured time: a loop ended early by lost sources reports what
    // ran, and the last sleep's overshoot is trimmed. A NaN request reports the elapsed time.
    report.seconds = std::isnan(seconds) ? elapsed : std::min(seconds, elapsed);
    return report;
}

}  // namespace nurvo::audio
