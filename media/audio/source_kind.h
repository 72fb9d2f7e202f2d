#pragma once

namespace nurvo::audio {

// The kind of an audio capture source.
enum class SourceKind : unsigned char {
    system,  // the default output device, captured in loopback
    microphone,
};

}  // namespace nurvo::audio
