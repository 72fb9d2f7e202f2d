#pragma once
// A pull-style capture of a whole monitor (desktop duplication): a thread asks for the next
// desktop picture, paces it to the target rate, converts it and hands it to the encode loop. It
// survives a lost duplication of the same size and ends on a resolution change or any other
// failure, reporting that once as a stop.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "core/support/result.h"
#include "media/capture/captured_frame.h"
#include "media/video/capture_counters.h"
#include "media/video/engine_clock.h"
#include "media/video/geometry.h"
#include "media/video/nv12_conversion.h"
#include "media/video/run_signals.h"

namespace nurvo::video {

struct AcquireTimedOut {};
struct AccessLost {};
struct AcquireFailed {
    std::string message;
};
struct DuplicatedFrame {
    std::int64_t present_time_100ns = 0;  // 0: no new desktop picture
    const SourceImage* image = nullptr;   // none: the frame carries no picture to convert
};
using AcquireOutcome = std::variant<AcquireTimedOut, AccessLost, AcquireFailed, DuplicatedFrame>;

// The platform's duplication of one monitor.
class Duplicator {
  public:
    virtual ~Duplicator() = default;
    // Waits up to `timeout_ms` for the next desktop picture. A frame must be released before
    // the next acquire.
    virtual AcquireOutcome acquire(std::uint32_t timeout_ms) = 0;
    virtual void release_frame() = 0;
    // Opens the duplication again after a loss; its mode size. On failure the old one stays.
    virtual Result<Size> reopen() = 0;

  protected:
    Duplicator() = default;
    Duplicator(const Duplicator&) = default;
    Duplicator& operator=(const Duplicator&) = default;
    Duplicator(Duplicator&&) noexcept = default;
    Duplicator& operator=(Duplicator&&) noexcept = default;
};

inline constexpr std::uint32_t acquire_timeout_ms = 100;
inline constexpr std::int64_t reopen_delay_us = 250'000;
inline constexpr std::string_view resolution_changed_message = "display resolution changed";

struct DuplicationSetup {
    media::FrameSender frames;
    std::shared_ptr<CaptureCounters> counters;
    std::shared_ptr<Nv12Conversion> conversion;
    std::shared_ptr<EngineClock> clock;  // sleeps before reopening
    std::shared_ptr<SenderSlot> service;
    StopFlag stop;
    Size source;  // the mode size when the capture started
    std::uint32_t fps = 0;
    std::string source_text;  // names the capture in its stop report
    // Whether the loop keeps the gap statistics (longest gap, gaps over 50 ms, last capture
    // time) from the frames it takes: for a duplication that yields a picture at every tick, so
    // that a gap is a hole in the capture. One that yields a frame only when the desktop changes
    // would count a still screen as holes: it keeps none.
    bool keeps_gap_statistics = false;
};

// Runs until the stop flag is seen after a pass, the frame channel closes or a failure. A
// failure met before the stop flag is sent as one `Stopped` with `source_text`.
void duplication_loop(Duplicator& duplicator, DuplicationSetup setup);

}  // namespace nurvo::video
