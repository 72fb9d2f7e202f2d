/*
 * Implements RandomSettings: number, text and hotkey each turn draws from random_ into one value,
 * and any calls them field by field to fill a whole Config. Numbers mix the full u32 range with
 * small values and a fixed list of edges. Texts are zero to four pieces from text_pieces, and hot
 * keys come whole from hotkey_texts, both valid and invalid ones. Every draw advances the one
 * shared engine, so the field order in any decides which record a seed produces.
 */
#include "core/config/tests/random_settings.h"

#include <array>
#include <string_view>

namespace nurvo::config::testing {
namespace {

// The empty piece lets a draw add nothing, so texts come out empty more often than the 1-in-5
// chance of drawing zero pieces.
constexpr std::array<std::string_view, 22> text_pieces = {
    "",
    "a",
    "Game",
    " ",
    "\t",
    "\"",
    "\\",
    "'",
    "'''",
    "\"\"\"",
    "\x01",
    "\x1F",
    "\x7F",
    "\n",
    "\r\n",
    "\xC3\xA9",
    "\xE2\x86\x92",
    "\xF0\x9F\x8E\xAE",
    "C:\\Games\\Foo-Win64-Shipping.exe",
    "\xE3\x80\x80",
    "default",
    "auto",
};

constexpr std::array<std::string_view, 16> hotkey_texts = {
    "Alt+F10",  "Alt+F9",         "Alt+M", "alt + f10", "",    "  ",         "F5",    "Shift+A",
    "Ctrl+Foo", "Ctrl+Shift+Esc", "F13",   "Ctrl+\\",   "A+B", "Win+ctrl+x", "Pause", "Ctrl++A",
};

}  // namespace

std::uint32_t RandomSettings::number() {
    // Four cases at 1/4 each: the full range, 0 to 399, one of the ten edges, or 0 to 199999.
    switch (below(4)) {
        case 0:
            // A default-constructed uniform_int_distribution covers 0 up to the type's maximum,
            // 4294967295.
            return std::uniform_int_distribution<std::uint32_t>()(random_);
        case 1:
            return below(400);
        case 2: {
            constexpr std::array<std::uint32_t, 10> edges = {0,  1,    4,     5,      45,
                                                             90, 2000, 20000, 150000, 4294967295u};
            return edges[below(edges.size())];
        }
        default:
            return below(200000);
    }
}

std::string RandomSettings::text() {
    std::string out;
    const unsigned pieces = below(5);
    for (unsigned i = 0; i < pieces; ++i) {
        out += text_pieces[below(text_pieces.size())];
    }
    return out;
}

std::string RandomSettings::hotkey() {
    return std::string(hotkey_texts[below(hotkey_texts.size())]);
}

Config RandomSettings::any() {
    Config c;
    // Half the time the version is exactly 3, the revision the load tests expect after migration,
    // so records at that revision come up often.
    c.version = coin() ? 3 : number();
    c.general.autostart = coin();

    c.buffer.enabled = coin();
    c.buffer.always = coin();
    c.buffer.seconds = number();
    c.buffer.keep_after_seconds = coin() ? below(11) : number();
    // Each count given to pick must equal the number of values in its enum, because pick casts any
    // value from 0 to count - 1.
    c.buffer.location = pick<BufferLocation>(2);
    c.buffer.max_ram_mib = number();

    c.video.capture = pick<CaptureMode>(2);
    c.video.capture_backend = pick<CaptureBackend>(3);
    // When the coin comes up false, the optional keeps the value that default construction of c
    // gave it.
    if (coin()) {
        c.video.monitor = text();
    }
    c.video.profile = pick<VideoProfile>(4);
    c.video.resolution = pick<Resolution>(5);
    c.video.fps = coin() ? 60 : number();
    c.video.bitrate_kbps = coin() ? 20000 : number();
    c.video.max_bitrate_kbps = number();
    c.video.encoder = pick<EncoderChoice>(5);
    c.video.keyframe_interval_secs = coin() ? below(6) : number();
    c.video.gpu_priority = pick<GpuPriority>(2);
    c.video.capture_rate = pick<CaptureRate>(3);

    c.audio.system_audio = coin();
    c.audio.game_audio_only = coin();
    c.audio.microphone = coin();
    if (coin()) {
        c.audio.microphone_device = text();
    }
    c.audio.separate_tracks = coin();
    c.audio.bitrate_kbps = number();
    c.audio.system_volume = number();
    c.audio.microphone_volume = number();

    c.hotkeys.save_clip = hotkey();
    c.hotkeys.toggle_recording = hotkey();
    c.hotkeys.mark_moment = hotkey();

    c.games.auto_buffer_on_game = coin();
    c.games.detect_fullscreen = coin();
    for (unsigned i = below(4); i > 0; --i) {
        c.games.custom.push_back(CustomGame{text(), text()});
    }
    for (unsigned i = below(4); i > 0; --i) {
        c.games.disabled.push_back(text());
    }
    c.games.stop_after_seconds = number();

    if (coin()) {
        c.storage.clips_dir = text();
    }
    // Three cleanup shapes at 1/3 each; the two with a limit take any number().
    switch (below(3)) {
        case 0:
            c.storage.cleanup = Cleanup::never();
            break;
        case 1:
            c.storage.cleanup = Cleanup::older_than_days(number());
            break;
        default:
            c.storage.cleanup = Cleanup::above_gb(number());
            break;
    }
    c.storage.export_while_gaming = coin();
    c.updates.automatic = coin();
    c.discord.presence = coin();
    c.ui.theme = pick<Theme>(3);
    c.ui.language = coin() ? "en" : text();
    c.ui.reduce_effects = coin();
    c.ui.welcome_done = coin();
    c.overlay.enabled = coin();
    c.overlay.sound = coin();
    c.overlay.corner = pick<OverlayCorner>(5);
    return c;
}

}  // namespace nurvo::config::testing
