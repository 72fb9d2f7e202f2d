#pragma once
// libav error codes as text: "{call}: {av_strerror} ({code})".

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

extern "C" {
#include <libavutil/error.h>
}

namespace nurvo::media {

inline std::string av_call_error(std::string_view call, int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return fmt::format("{}: {} ({})", call, text.data(), code);
}

}  // namespace nurvo::media
