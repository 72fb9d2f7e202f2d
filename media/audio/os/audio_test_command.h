#pragma once

#include <string_view>

namespace nurvo::audio {

// The command that the user is told to run to check the sound, under the program's file name
// on each system.
#if defined(_WIN32)
inline constexpr std::string_view audio_test_command = "Nurvo.exe audio-test";
#else
inline constexpr std::string_view audio_test_command = "nurvo audio-test";
#endif

}  // namespace nurvo::audio
