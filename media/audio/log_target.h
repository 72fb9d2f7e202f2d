#pragma once

#include <string_view>

#include "media/audio/os/audio_test_command.h"

namespace nurvo::audio {

// Every audio track, source and encoder message logs under this target, on every platform.
inline constexpr std::string_view log_target = "nurvo_media::win::audio";

}  // namespace nurvo::audio
