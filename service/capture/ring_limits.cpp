#include "service/capture/ring_limits.h"

#include <algorithm>

namespace nurvo::service::capture {

namespace {

// a × b, or the largest value when the product does not fit.
std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}

}  // namespace

RingLimits ring_limits(const config::Config& settings) {
    const auto& buffer = settings.buffer;
    const auto& audio = settings.audio;
    RingLimits limits;
    const std::uint64_t seconds =
        std::uint64_t{buffer.seconds} + std::uint64_t{buffer.keep_after_seconds};
    limits.window_us = seconds * 1'000'000;
    if (audio.system_audio && audio.microphone && audio.separate_tracks) {
        limits.audio_tracks = 2;
    } else if (audio.system_audio || audio.microphone) {
        limits.audio_tracks = 1;
    }
    // 125 turns kbit/s into bytes per second. Validated settings stay far inside 64 bits; values
    // that were never validated saturate instead of wrapping to a small budget.
    const std::uint64_t span = seconds + std::uint64_t{settings.video.keyframe_interval_secs};
    const std::uint64_t kbps = std::uint64_t{settings.video.max_bitrate_kbps} +
                               std::uint64_t{limits.audio_tracks} * audio.bitrate_kbps;
    const std::uint64_t by_rate = saturating_product(saturating_product(span, kbps), 125);
    const std::uint64_t by_ram = std::uint64_t{buffer.max_ram_mib} * 1'048'576;
    limits.budget_bytes = std::min(by_rate, by_ram);
    return limits;
}

}  // namespace nurvo::service::capture
