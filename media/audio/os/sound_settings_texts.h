#pragma once
// Texts that send the user to the system's own sound settings: Windows names its privacy
// settings, Sound settings and device mute; the Linux build names the sound server's input, its
// mute and its volume, which is where the same faults are mended there.

#include <string_view>

namespace nurvo::audio {

#if defined(_WIN32)
inline constexpr std::string_view silent_microphone_format =
    "microphone delivered only digital silence: it may be muted, blocked by Windows privacy "
    "settings (Let desktop apps access your microphone), or the wrong device is selected — run "
    "`{}`";
inline constexpr std::string_view muted_mark = ", MUTED in Windows";
inline constexpr std::string_view muted_or_silent_format =
    "audio track {}: the {} device '{}' is muted or at ~0% volume in Windows";
inline constexpr std::string_view audio_test_muted_format =
    "the {} device is MUTED in Windows (Sound settings)";
inline constexpr std::string_view audio_test_volume_format =
    "the {} device volume is {}% in Windows (Sound settings → device → Volume)";
inline constexpr std::string_view audio_test_silence_format =
    "the microphone delivered only digital silence: check Windows Settings → Privacy & "
    "security → Microphone → \"Let desktop apps access your microphone\" = On, and that the "
    "right device is selected ({})";
inline constexpr std::string_view audio_test_quiet_format =
    "very quiet {} (peak {:.1f} dBFS): raise the device level in Windows or the volume in Nurvo";
// The label of a device's mute and volume in the audio test's text.
inline constexpr std::string_view device_state_label = "Windows";
#else
inline constexpr std::string_view silent_microphone_format =
    "microphone delivered only digital silence: check the sound server's input and its mute "
    "(PulseAudio), or the wrong device is selected — run `{}`";
inline constexpr std::string_view muted_mark = ", MUTED in the sound server";
inline constexpr std::string_view muted_or_silent_format =
    "audio track {}: the {} device '{}' is muted or at ~0% volume in the sound server";
inline constexpr std::string_view audio_test_muted_format =
    "the {} device is MUTED in the sound server (PulseAudio)";
inline constexpr std::string_view audio_test_volume_format =
    "the {} device volume is {}% in the sound server (PulseAudio)";
inline constexpr std::string_view audio_test_silence_format =
    "the microphone delivered only digital silence: check the sound server's input and its "
    "mute (PulseAudio), and that the right device is selected ({})";
inline constexpr std::string_view audio_test_quiet_format =
    "very quiet {} (peak {:.1f} dBFS): raise the device level in the sound server or the "
    "volume in Nurvo";
inline constexpr std::string_view device_state_label = "sound server";
#endif

}  // namespace nurvo::audio
