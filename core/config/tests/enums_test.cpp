/*
 * Exercises the enum text tables and the default settings record. to_text must list each
 * enumeration's texts in value order, and three video profiles must share values with the matching
 * resolutions. from_text must accept only exact spellings, and the extra "x264" encoder text must
 * read as automatic without ever being written. Config::defaults and Cleanup equality must match
 * what the rest of the settings code compares against.
 */
#include "core/config/enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config/config.h"

namespace nurvo::config {
namespace {

// Casts every index from 0 to the table size minus one to E and asks to_text for it. The result is
// therefore in enumerator-value order, and the comparisons below fail if an enumeration's values
// stop being consecutive from zero or drift from its table.
template <class E>
std::vector<std::string> all_texts() {
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < enum_texts<E>.texts.size(); ++index) {
        texts.emplace_back(to_text(static_cast<E>(index)));
    }
    return texts;
}

TEST(Enums, TextsInIndexOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(all_texts<BufferLocation>(), (V{"ram", "disk"}));
    EXPECT_EQ(all_texts<CaptureMode>(), (V{"game_window", "monitor"}));
    EXPECT_EQ(all_texts<CaptureBackend>(), (V{"auto", "wgc", "dxgi"}));
    EXPECT_EQ(all_texts<VideoProfile>(), (V{"performance", "balanced", "maximum", "custom"}));
    EXPECT_EQ(all_texts<Resolution>(), (V{"720p", "1080p", "1440p", "2160p", "native"}));
    EXPECT_EQ(all_texts<EncoderChoice>(), (V{"auto", "nvenc", "amf", "qsv", "media_foundation"}));
    EXPECT_EQ(all_texts<GpuPriority>(), (V{"normal", "high"}));
    EXPECT_EQ(all_texts<CaptureRate>(), (V{"target", "double", "system"}));
    EXPECT_EQ(all_texts<Theme>(), (V{"dark", "light", "system"}));
    EXPECT_EQ(all_texts<OverlayCorner>(),
              (V{"top-center", "top-left", "top-right", "bottom-left", "bottom-right"}));
    EXPECT_EQ(all_texts<CleanupMode>(), (V{"never", "older_than_days", "above_gb"}));
}

// Compares underlying values only: performance, balanced and maximum must be 0, 1 and 2, like
// r720p, r1080p and r1440p in the table test above, so reordering either enumeration breaks the
// pairing.
TEST(Enums, PresetsLineUpWithResolutions) {
    EXPECT_EQ(static_cast<int>(VideoProfile::performance), static_cast<int>(Resolution::r720p));
    EXPECT_EQ(static_cast<int>(VideoProfile::balanced), static_cast<int>(Resolution::r1080p));
    EXPECT_EQ(static_cast<int>(VideoProfile::maximum), static_cast<int>(Resolution::r1440p));
}

TEST(Enums, MatchingIsExact) {
    EXPECT_EQ(from_text<BufferLocation>("disk"), BufferLocation::disk);
    // No trimming, case folding or numeric index is tried. Wrong case, padding, digits, the empty
    // text and a prefix of a valid text all yield an empty optional.
    for (const char* text : {"RAM", " ram", "ram ", "Ram", "0", "1", "", "ra"}) {
        EXPECT_FALSE(from_text<BufferLocation>(text).has_value()) << text;
    }
    EXPECT_EQ(from_text<OverlayCorner>("bottom-right"), OverlayCorner::bottom_right);
    EXPECT_FALSE(from_text<OverlayCorner>("bottom_right").has_value());
    EXPECT_FALSE(from_text<CaptureMode>("game-window").has_value());
}

TEST(Enums, X264IsReadAsAutoAndNeverWritten) {
    EXPECT_EQ(from_text<EncoderChoice>("x264"), EncoderChoice::automatic);
    EXPECT_EQ(to_text(EncoderChoice::automatic), "auto");
    EXPECT_FALSE(from_text<CaptureBackend>("x264").has_value());
    // The expected list holds six texts against five enumerators, with "x264" in second place; the
    // reading tests show this list inside the unknown-variant message.
    const auto expected = enum_texts<EncoderChoice>.expected;
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[1], "x264");
}

TEST(ConfigDefaults, DefaultRecord) {
    const Config config = Config::defaults();
    EXPECT_EQ(config.version, 3u);
    EXPECT_EQ(config.storage.cleanup, Cleanup::above_gb(200));
    EXPECT_EQ(config.hotkeys.save_clip, "Alt+F10");
    EXPECT_EQ(config.hotkeys.toggle_recording, "Alt+F9");
    EXPECT_EQ(config.hotkeys.mark_moment, "Alt+M");
    EXPECT_EQ(config.hotkeys, HotkeyConfig::defaults());
    EXPECT_EQ(config.ui.language, "en");
    EXPECT_FALSE(config.video.monitor.has_value());
    EXPECT_FALSE(config.audio.microphone_device.has_value());
    EXPECT_FALSE(config.storage.clips_dir.has_value());
}

// Equality skips the number for the never mode but compares both mode and number otherwise, so
// equal numbers under different modes still differ.
TEST(ConfigDefaults, NeverModeIgnoresItsNumber) {
    EXPECT_EQ((Cleanup{CleanupMode::never, 5}), Cleanup::never());
    EXPECT_NE(Cleanup::above_gb(5), Cleanup::above_gb(6));
    EXPECT_NE(Cleanup::above_gb(5), Cleanup::older_than_days(5));
}

}  // namespace
}  // namespace nurvo::config
