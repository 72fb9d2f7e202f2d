#pragma once
// The texts that send the user to the system's sound settings, as the tests expect them on each
// system: Windows names its privacy settings, Sound settings and mute; Linux the sound server's
// input, its mute and its volume. Written out here, apart from the program's own constants.

#include <string>

namespace nurvo::audio::testing {

#if defined(_WIN32)
inline const std::string expected_silent_microphone_start =
    "microphone delivered only digital silence: it may be muted, blocked by Windows privacy "
    "settings (Let desktop apps access your microphone), or the wrong device is selected — run `";
inline const std::string expected_muted_mark = ", MUTED in Windows";
inline const std::string expected_place = "in Windows";
inline const std::string expected_test_muted =
    "the microphone device is MUTED in Windows (Sound settings)";
inline const std::string expected_test_volume_3 =
    "the microphone device volume is 3% in Windows (Sound settings → device → Volume)";
inline const std::string expected_test_silence_start =
    "the microphone delivered only digital silence: check Windows Settings → Privacy & security "
    "→ Microphone → \"Let desktop apps access your microphone\" = On, and that the right device "
    "is selected (";
inline const std::string expected_test_quiet_60 =
    "very quiet microphone (peak -60.0 dBFS): raise the device level in Windows or the volume "
    "in Nurvo";
inline const std::string expected_device_state_label = "Windows";
#else
inline const std::string expected_silent_microphone_start =
    "microphone delivered only digital silence: check the sound server's input and its mute "
    "(PulseAudio), or the wrong device is selected — run `";
inline const std::string expected_muted_mark = ", MUTED in the sound server";
inline const std::string expected_place = "in the sound server";
inline const std::string expected_test_muted =
    "the microphone device is MUTED in the sound server (PulseAudio)";
inline const std::string expected_test_volume_3 =
    "the microphone device volume is 3% in the sound server (PulseAudio)";
inline const std::string expected_test_silence_start =
    "the microphone delivered only digital silence: check the sound server's input and its "
    "mute (PulseAudio), and that the right device is selected (";
inline const std::string expected_test_quiet_60 =
    "very quiet microphone (peak -60.0 dBFS): raise the device level in the sound server or "
    "the volume in Nurvo";
inline const std::string expected_device_state_label = "sound server";
#endif

}  // namespace nurvo::audio::testing
