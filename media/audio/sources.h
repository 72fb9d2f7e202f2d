#pragma once
// The sources of one track: opening them into the mixer, reading every waiting packet once per
// cycle, keeping silent and lost sources flowing as silence, and their format texts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audio/capture_client.h"
#include "media/audio/mixer.h"

namespace nurvo::audio {

// One opened source of a running track.
struct CaptureSource {
    std::string device_name;
    std::optional<std::uint32_t> device_volume;
    pcm::SourceFormat format;
    std::unique_ptr<CaptureClient> client;
    std::size_t input = 0;  // its input in the mixer
    SourceKind kind = SourceKind::system;
    bool stopped = false;  // set for good when a capture call fails
    std::optional<bool> muted;
};

// A source that could not be opened.
struct SourceFailure {
    SourceSpec spec;
    std::string error;
};

struct OpenedSources {
    std::vector<CaptureSource> sources;   // in the order of the requests
    std::vector<SourceFailure> failures;  // in the order of the requests
};

// Opens the source each request names; each opened source gets a mixer input with the
// requested volume as its gain.
// The clients are not started.
OpenedSources open_sources(SourceOpener& opener, const std::vector<SourceSpec>& specs,
                           mix::Mixer& mixer);

// One pass over the sources at `now_us` on the capture clock: every waiting packet goes into
// the mixer, idle and stopped sources are padded 40 ms behind the present, and every input is
// padded 500 ms behind it. True while at least one source has not stopped.
bool read_source(std::vector<CaptureSource>& sources, mix::Mixer& mixer, std::int64_t now_us);

// Appends silence so that `input` reaches `milliseconds` before `now_us`.
void pad_with_silence(mix::MixInput& input, std::int64_t start_us, std::int64_t now_us,
                      std::int64_t milliseconds);

// "48000 Hz × 2 ch (32 bit float)", "44100 Hz × 1 ch (16 bit) → resampled to 48 kHz stereo".
std::string describe_format(const pcm::SourceFormat& format);

}  // namespace nurvo::audio
