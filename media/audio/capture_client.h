#pragma once
// The seam between the portable source engine and a sound system: a capture client that is
// polled for packets the way a WASAPI capture client is, and an opener that turns one configured
// source into an opened client. Windows binds them to WASAPI, Linux to PulseAudio, tests to a
// synthetic source.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/support/result.h"
#include "media/audio/pcm.h"
#include "media/audio/source_spec.h"

namespace nurvo::audio {

// Packet flags, with the values WASAPI gives them.
inline constexpr std::uint32_t packet_discontinuity = 0x1;
inline constexpr std::uint32_t packet_silent = 0x2;
inline constexpr std::uint32_t packet_timestamp_error = 0x4;

// One packet lent by the client until `release_buffer`.
struct CaptureBuffer {
    const std::uint8_t* data = nullptr;  // frames × block align bytes; null reads as silence
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;  // packet_* bits
    // Capture time of the first frame on the capture clock, in 100-ns units; 0 = unknown.
    std::uint64_t position = 0;
};

// An opened source's capture calls. Every error carries the text to show for it.
class CaptureClient {
  public:
    virtual ~CaptureClient() = default;

    // Frames in the next packet; 0 when none waits.
    virtual Result<std::uint32_t> next_packet_size() = 0;
    virtual Result<CaptureBuffer> get_buffer() = 0;
    virtual Result<void> release_buffer(std::uint32_t frames) = 0;
    // Asked when `next_packet_size` gave 0: whether the source is idle then, so its input takes
    // silence 40 ms behind the present (a WASAPI loopback delivers no packets while nothing
    // plays). A source that delivers every frame while it runs is only late then (a held-up
    // sound server hands its frames over later, stamped with their capture time): its input
    // waits for them up to the lag bound, as silence laid where they belong would cut them.
    virtual bool idle_when_nothing_waits() { return true; }
    // The error of `start` is the whole message that ends the track.
    virtual Result<void> start() = 0;
    virtual Result<void> stop() = 0;

  protected:
    CaptureClient() = default;
    CaptureClient(const CaptureClient&) = default;
    CaptureClient& operator=(const CaptureClient&) = default;
    CaptureClient(CaptureClient&&) noexcept = default;
    CaptureClient& operator=(CaptureClient&&) noexcept = default;
};

// What opening one source gives.
struct OpenedSource {
    std::string device_name;
    std::optional<std::uint32_t> device_volume;  // percent, when the device reports it
    std::optional<bool> muted;                   // none when undetermined
    pcm::SourceFormat format;
    std::unique_ptr<CaptureClient> client;
};

// Opens the sources of one track run, on the track's thread. It may hold the connection to the
// sound system that the clients it opens rely on, so it outlives them.
class SourceOpener {
  public:
    virtual ~SourceOpener() = default;

    // The opened source, or the text of why it could not be opened.
    virtual Result<OpenedSource> open(const SourceSpec& spec) = 0;

  protected:
    SourceOpener() = default;
    SourceOpener(const SourceOpener&) = default;
    SourceOpener& operator=(const SourceOpener&) = default;
    SourceOpener(SourceOpener&&) noexcept = default;
    SourceOpener& operator=(SourceOpener&&) noexcept = default;
};

}  // namespace nurvo::audio
