#pragma once
// Plays a notice sound through PulseAudio on a short-lived thread of its own and returns at
// once. A new sound stops the one still playing; without a sound server nothing is heard and
// nothing fails.

#include <cstdint>
#include <span>

namespace nurvo::overlay {

// `wav` is one of the notice sounds (PCM, mono, 16-bit, 44,100 Hz, 44-byte header).
void play_notice_sound(std::span<const std::uint8_t> wav);

}  // namespace nurvo::overlay
