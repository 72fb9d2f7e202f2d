/*
 * Generates Config records for property tests from a seeded std::mt19937, so one seed replays the
 * same records under the same standard library. next fills every field in a fixed order, drawing
 * booleans from flag, integers from number, enum values from pick and strings from text or
 * maybe_text. All of these consume the one engine_, so adding or reordering a draw changes every
 * later value. Braced initializers evaluate their elements left to right, which keeps the draws
 * inside BufferConfig, AudioConfig and the others in a defined order.
 */
#pragma once
// Random settings records for property tests: every key takes values across its whole type,
// texts mix the characters that need escapes with non-ASCII ones.

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "core/config/config.h"

namespace nurvo::config::testing {

class RandomConfig {
  public:
    explicit RandomConfig(std::uint32_t seed) : engine_(seed) {}

    Config next() {
        Config c;
        c.version = number();
        c.general.autostart = flag();
        // The values are positional: each lands in the BufferConfig member at the same position,
        // so this list must follow that declaration order.
        c.buffer =
            BufferConfig{flag(), flag(), number(), number(), pick<BufferLocation>(), number()};
        c.video.capture = pick<CaptureMode>();
        c.video.capture_backend = pick<CaptureBackend>();
        c.video.monitor = maybe_text();
        c.video.profile = pick<VideoProfile>();
        c.video.resolution = pick<Resolution>();
        c.video.fps = number();
        c.video.bitrate_kbps = number();
        c.video.max_bitrate_kbps = number();
        c.video.encoder = pick<EncoderChoice>();
        c.video.keyframe_interval_secs = number();
        c.video.gpu_priority = pick<GpuPriority>();
        c.video.capture_rate = pick<CaptureRate>();
        c.audio =
            AudioConfig{flag(), flag(), flag(), maybe_text(), flag(), number(), number(), number()};
        c.hotkeys = HotkeyConfig{text(), text(), text()};
        c.games.auto_buffer_on_game = flag();
        c.games.detect_fullscreen = flag();
        // Each list gets zero to three entries. The count is drawn once, then two texts are drawn
        // per game.
        for (std::uint32_t count = below(4); count > 0; --count) {
            c.games.custom.push_back(CustomGame{text(), text()});
        }
        for (std::uint32_t count = below(4); count > 0; --count) {
            c.games.disabled.push_back(text());
        }
        c.games.stop_after_seconds = number();
        // The cleanup mode is drawn before the other storage values. Only modes other than never
        // take a number, and never is built with Cleanup::never.
        const auto mode = pick<CleanupMode>();
        c.storage = StorageConfig{
            maybe_text(), mode == CleanupMode::never ? Cleanup::never() : Cleanup{mode, number()},
            flag()};
        c.updates.automatic = flag();
        c.discord.presence = flag();
        c.ui = UiConfig{pick<Theme>(), text(), flag(), flag()};
        c.overlay = OverlayConfig{flag(), flag(), pick<OverlayCorner>()};
        return c;
    }

  private:
    // Returns a value in [0, bound), so bound must be at least 1. For example, below(4) gives 0 to
    // 3.
    std::uint32_t below(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
    }

    bool flag() { return below(2) == 1; }

    // Small numbers, the edges of the type, and anything in between.
    std::uint32_t number() {
        // Cases 0 and 1 each have chance 1/4, and the default takes the other half. In case 1,
        // below(3) = 2 gives 4294967293. The default returns the engine's raw 32-bit output, which
        // spans the whole type.
        switch (below(4)) {
            case 0:
                return below(1000);
            case 1:
                return 4294967295u - below(3);
            default:
                return static_cast<std::uint32_t>(engine_());
        }
    }

    template <class E>
    E pick() {
        // Treats the enum's values as 0 up to one less than the count of its texts in enum_texts,
        // so an enum with three texts gives 0, 1 or 2.
        return static_cast<E>(below(static_cast<std::uint32_t>(enum_texts<E>.texts.size())));
    }

    std::string text() {
        // The NUL piece is built with an explicit length because a string_view made from a plain
        // literal stops at the first NUL and would be empty.
        static constexpr std::array<std::string_view, 20> pieces{"a",
                                                                 "Z",
                                                                 " ",
                                                                 "\"",
                                                                 "\\",
                                                                 "/",
                                                                 "\x7f",
                                                                 "\n",
                                                                 "\t",
                                                                 "\x01",
                                                                 "\x1f",
                                                                 std::string_view("\0", 1),
                                                                 "é",
                                                                 "€",
                                                                 "😀",
                                                                 "\xe2\x80\xa8",
                                                                 "\xef\xbf\xbf",
                                                                 "\xf4\x8f\xbf\xbf",
                                                                 "C:\\Games\\",
                                                                 "Alt+F10"};
        std::string result;
        // Zero to seven pieces, so one text in eight is empty and longer ones mix several escapes.
        for (std::uint32_t count = below(8); count > 0; --count) {
            result.append(pieces[below(pieces.size())]);
        }
        return result;
    }

    std::optional<std::string> maybe_text() {
        // Each optional field is left unset half the time.
        if (flag()) {
            return std::nullopt;
        }
        return text();
    }

    // The single engine behind every draw; its sequence is fixed by the constructor's seed.
    std::mt19937 engine_;
};

}  // namespace nurvo::config::testing
