#pragma once

#include <string_view>

namespace nurvo::audio {

// Every audio track, source and encoder message logs under this target, on every platform.
inline constexpr std::string_view log_target = "nurvo_media::win::audio";

// The command that the user is told to run to check the sound.
#if defined(_WIN32)
inline constexpr std::string_view audio_test_command = "Nurvo.exe audio-test";
#else
inline constexpr std::string_view audio_test_command = "nurvo audio-test";
#endif

}  // namespace nurvo::audio
