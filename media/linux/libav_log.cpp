#include "media/linux/libav_log.h"

#include <array>
#include <cstdarg>

extern "C" {
#include <libavutil/log.h>
}

#include "core/log/log.h"

namespace nurvo::media {
namespace {

void forward_to_log(void* context, int av_level, const char* format, va_list arguments) {
    if (log::max_level() == log::LevelFilter::off) {
        // Nothing logs yet (or at all): libav prints as it would without us.
        av_log_default_callback(context, av_level, format, arguments);
        return;
    }
    if (av_level > AV_LOG_DEBUG) {
        return;  // per-packet tracing
    }
    const log::Level level = av_level <= AV_LOG_INFO ? log::Level::debug : log::Level::trace;
    if (!log::would_log(level)) {
        return;
    }
    // One call is one record: libav's prefix ("[libx264 @ 0x…] ") names the component.
    std::array<char, 1024> line{};
    int print_prefix = 1;
    if (av_log_format_line2(context, av_level, format, arguments, line.data(),
                            static_cast<int>(line.size()), &print_prefix) < 0) {
        return;
    }
    std::string_view text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    if (!text.empty()) {
        log::write(level, libav_log_target, "{}", text);
    }
}

}  // namespace

void route_libav_log() noexcept {
    av_log_set_callback(forward_to_log);
}

}  // namespace nurvo::media
