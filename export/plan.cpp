#include "export/plan.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace nurvo::exporter {

namespace {

constexpr double u32_max = 4'294'967'295.0;

// Clamped to 0 ... 2^32 - 1, then truncated.
std::uint32_t clamp_u32(double value) noexcept {
    if (!(value > 0.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::min(value, u32_max));
}

// An even count: round(value / 2) x 2 (halves away from zero), at least 2.
std::uint32_t even(double value) noexcept {
    return std::max<std::uint32_t>(clamp_u32(std::round(value / 2.0) * 2.0), 2);
}

}  // namespace

std::uint32_t source_frame_rate(std::uint64_t sample_count, std::uint32_t timescale,
                                std::uint64_t media_duration) noexcept {
    if (media_duration == 0) {
        return 60;
    }
    return clamp_u32(std::round(static_cast<double>(sample_count) * timescale /
                                static_cast<double>(media_duration)));
}

Result<TranscodePlan> plan_transcode(std::uint64_t limit, std::uint64_t duration_ms,
                                     const SourceVideo& source) {
    const double seconds = static_cast<double>(std::max<std::uint64_t>(duration_ms, 1)) / 1000.0;
    const double bits = static_cast<double>(limit) * 8.0 * 0.92;
    const double rate = bits / seconds;
    TranscodePlan plan;
    plan.audio_bitrate = rate >= 1'500'000.0 ? 128'000 : rate >= 700'000.0 ? 96'000 : 64'000;
    const double video = rate - plan.audio_bitrate;
    if (video < 250'000.0) {
        // 314,000 bit/s: the smallest video budget plus the smallest audio bitrate.
        const double fit = std::floor(bits / 314'000.0 * 1000.0);
        const std::uint64_t fit_ms =
            fit >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(fit);
        return fail(fmt::format("This range is too long to fit in {} MB. Trim it to {} s or less.",
                                limit / 1'000'000, fit_ms / 1000),
                    ErrorKind::invalid_input);
    }

    const std::uint32_t audio = plan.audio_bitrate;
    return plan_for_video_budget(video, audio, source);
}

TranscodePlan plan_for_video_budget(double video, std::uint32_t audio_bitrate,
                                    const SourceVideo& source) {
    TranscodePlan plan;
    plan.audio_bitrate = audio_bitrate;
    const double target = video >= 5'000'000.0   ? 1080.0
                          : video >= 2'000'000.0 ? 720.0
                          : video >= 1'100'000.0 ? 540.0
                                                 : 360.0;
    const std::uint32_t w = std::max<std::uint32_t>(source.width, 2);
    const std::uint32_t h = std::max<std::uint32_t>(source.height, 2);
    plan.width = w;
    plan.height = h;
    if (h > target) {
        const std::uint32_t scaled_h = even(target);
        if (scaled_h != h) {
            plan.width = even(static_cast<double>(scaled_h) * w / h);
            plan.height = scaled_h;
        }
    }

    const std::uint32_t f0 =
        source.frame_rate == 0 ? 1 : std::min<std::uint32_t>(source.frame_rate, 240);
    plan.frame_rate = std::min<std::uint32_t>(f0, video < 1'500'000.0 ? 30 : 60);

    std::uint32_t cap = plan.height >= 1080  ? 8'000'000
                        : plan.height >= 720 ? 5'000'000
                        : plan.height >= 540 ? 3'000'000
                                             : 1'800'000;
    if (plan.frame_rate <= 30) {
        cap = static_cast<std::uint32_t>(std::uint64_t{cap} * 2 / 3);
    }
    plan.video_bitrate = std::min(clamp_u32(video), cap);
    return plan;
}

std::uint32_t decoded_extent(std::uint32_t requested, std::uint32_t decoded) noexcept {
    const std::uint32_t used =
        decoded > requested && decoded - requested < 16 ? requested : decoded;
    return used & ~1u;
}

std::uint32_t retry_bitrate(std::uint32_t bitrate, std::uint64_t limit,
                            std::uint64_t size) noexcept {
    return clamp_u32(bitrate * (static_cast<double>(limit) / static_cast<double>(size) * 0.95));
}

std::string over_limit_text(std::uint64_t size, std::uint64_t limit) {
    return fmt::format("The encoder produced {:.1f} MB (limit {} MB). Try a shorter range.",
                       static_cast<double>(size) / 1'000'000.0, limit / 1'000'000);
}

std::string plan_detail(const TranscodePlan& plan) {
    return fmt::format("{}\u00d7{} \u00b7 {} fps", plan.width, plan.height, plan.frame_rate);
}

}  // namespace nurvo::exporter
