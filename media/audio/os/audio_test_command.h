#pragma once

#include <string_view>

namespace nurvo::audio {

// The commands that the user is told to run to check the sound and to list the microphones,
// under the program's file name on each system.
#if defined(_WIN32)
inline constexpr std::string_view audio_test_command = "Nurvo.exe audio-test";
inline constexpr std::string_view audio_devices_command = "Nurvo.exe audio-devices";
#else
inline constexpr std::string_view audio_test_command = "nurvo audio-test";
inline constexpr std::string_view audio_devices_command = "nurvo audio-devices";
#endif

}  // namespace nurvo::audio
