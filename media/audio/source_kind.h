#pragma once

#include <string_view>

namespace nurvo::audio {

// The kind of an audio capture source.
enum class SourceKind : unsigned char {
    system,  // the default output device, captured in loopback
    microphone,
};

// "system audio" or "microphone": how messages name the kind.
constexpr std::string_view kind_text(SourceKind kind) noexcept {
    return kind == SourceKind::system ? "system audio" : "microphone";
}

}  // namespace nurvo::audio
