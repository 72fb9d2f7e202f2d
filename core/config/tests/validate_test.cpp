/*
 * Tests validate_settings, which repairs a Config in place and returns one warning per repaired
 * key, in step order: buffer, video, audio, hotkeys, games. Numbers are snapped or clamped into
 * range, and hotkeys are normalised, replaced by a fallback or unbound on conflict. A video preset
 * that no longer holds becomes custom. Optional texts, language and game lists are tidied
 * silently. check_numbers drives single-field cases, and seeded random records check
 * postconditions and a near-idempotent second run.
 */
#include "core/config/validate.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/shortcut.h"
#include "core/config/tests/random_settings.h"

namespace nurvo::config {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Takes the record by non-const reference because validation rewrites it; silent changes such as
// version, profile and game lists leave no trace in the returned warnings.
std::vector<std::string> validate(Config& config) {
    return validate_settings(config);
}

// Version 1 is raised to the defaults' version without a warning, and nothing else changes.
TEST(ValidateSettings, DefaultRecordIsValidAsItStands) {
    Config config;
    config.version = 1;
    EXPECT_THAT(validate(config), IsEmpty());
    EXPECT_EQ(config, Config::defaults());
}

// One key at a time: the value set, the value expected after validation and the warning.
struct NumberCase {
    std::uint32_t given;
    std::uint32_t expected;
    const char* warning;  // nullptr: no warning
};

// Each case starts from a default Config, so only one field differs. field is called once to set
// the value and once to read it back, so it must return a reference into the record it is given. A
// case with a warning requires exactly that one, which also shows that the defaults raise none.
void check_numbers(std::function<std::uint32_t&(Config&)> field,
                   std::initializer_list<NumberCase> cases) {
    for (const NumberCase& c : cases) {
        Config config;
        field(config) = c.given;
        const std::vector<std::string> warnings = validate(config);
        EXPECT_EQ(field(config), c.expected) << "given " << c.given;
        if (c.warning != nullptr) {
            EXPECT_THAT(warnings, ElementsAre(c.warning)) << "given " << c.given;
        } else {
            EXPECT_THAT(warnings, IsEmpty()) << "given " << c.given;
        }
    }
}

// Values snap to the nearest multiple of 5 within 15 to 120. For example, 17 is 2 from 15 and 3
// from 20, so it becomes 15, while 63 becomes 65. The largest uint32 clamps to 120 without
// wrapping.
TEST(ValidateSettings, BufferSeconds) {
    check_numbers([](Config& c) -> std::uint32_t& { return c.buffer.seconds; },
                  {
                      {0, 15, "buffer.seconds 0 \u2192 15"},
                      {17, 15, "buffer.seconds 17 \u2192 15"},
                      {18, 20, "buffer.seconds 18 \u2192 20"},
                      {22, 20, "buffer.seconds 22 \u2192 20"},
                      {62, 60, "buffer.seconds 62 \u2192 60"},
                      {63, 65, "buffer.seconds 63 \u2192 65"},
                      {118, 120, "buffer.seconds 118 \u2192 120"},
                      {500, 120, "buffer.seconds 500 \u2192 120"},
                      {4294967295u, 120, "buffer.seconds 4294967295 \u2192 120"},
                      {15, 15, nullptr},
                      {60, 60, nullptr},
                      {120, 120, nullptr},
                  });
}

// keep_after_seconds accepts only 0, 5 and 10 and resets any other value to 0, not to the nearest
// one: 7 becomes 0. max_ram_mib has only a lower bound of 64.
TEST(ValidateSettings, BufferKeepAfterAndRam) {
    check_numbers([](Config& c) -> std::uint32_t& { return c.buffer.keep_after_seconds; },
                  {
                      {7, 0, "buffer.keep_after_seconds 7 \u2192 0"},
                      {4294967295u, 0, "buffer.keep_after_seconds 4294967295 \u2192 0"},
                      {0, 0, nullptr},
                      {5, 5, nullptr},
                      {10, 10, nullptr},
                  });
    check_numbers([](Config& c) -> std::uint32_t& { return c.buffer.max_ram_mib; },
                  {
                      {0, 64, "buffer.max_ram_mib 0 \u2192 64"},
                      {63, 64, "buffer.max_ram_mib 63 \u2192 64"},
                      {64, 64, nullptr},
                      {4294967295u, 4294967295u, nullptr},
                  });
}

// The cut points are 45 and 90, the midpoints between neighbours, and each cut point rounds up: 44
// gives 30, 45 gives 60 and 90 gives 120.
TEST(ValidateSettings, VideoFrameRateSnapsAndKeepsThePresetWhenItHolds) {
    check_numbers([](Config& c) -> std::uint32_t& { return c.video.fps; },
                  {
                      {0, 30, "video.fps 0 \u2192 30"},
                      {44, 30, "video.fps 44 \u2192 30"},
                      {45, 60, "video.fps 45 \u2192 60"},
                      {59, 60, "video.fps 59 \u2192 60"},
                      {89, 60, "video.fps 89 \u2192 60"},
                      {90, 120, "video.fps 90 \u2192 120"},
                      {4294967295u, 120, "video.fps 4294967295 \u2192 120"},
                      {60, 60, nullptr},
                  });
    // Snapping runs before the preset check, so 59 becomes 60 and the balanced profile of the
    // default record still holds.
    Config config;
    config.video.fps = 59;
    validate(config);
    EXPECT_EQ(config.video.profile, VideoProfile::balanced);
}

TEST(ValidateSettings, VideoBitrates) {
    // The maximum is compared with the bit rate as clamped before it.
    struct Case {
        std::uint32_t bitrate;
        std::uint32_t max;
        std::uint32_t expected_max;
        std::vector<std::string> warnings;
    };
    // The bitrate clamps to 2000 through 150000. A maximum below the clamped bitrate becomes
    // bitrate × 3 / 2, rounded down: 20001 gives 30001 and 150000 gives 225000. A maximum equal to
    // the bitrate stays, and its warning follows the bitrate's.
    const Case cases[] = {
        {100, 30000, 30000, {"video.bitrate_kbps 100 \u2192 2000"}},
        {150001, 200000, 200000, {"video.bitrate_kbps 150001 \u2192 150000"}},
        {150001,
         30000,
         225000,
         {"video.bitrate_kbps 150001 \u2192 150000", "video.max_bitrate_kbps 30000 \u2192 225000"}},
        {20001, 1, 30001, {"video.max_bitrate_kbps 1 \u2192 30001"}},
        {20000, 20000, 20000, {}},
        {20000, 19999, 30000, {"video.max_bitrate_kbps 19999 \u2192 30000"}},
        {1,
         1999,
         3000,
         {"video.bitrate_kbps 1 \u2192 2000", "video.max_bitrate_kbps 1999 \u2192 3000"}},
        {4294967295u, 150000, 150000, {"video.bitrate_kbps 4294967295 \u2192 150000"}},
        {4294967295u,
         149999,
         225000,
         {"video.bitrate_kbps 4294967295 \u2192 150000",
          "video.max_bitrate_kbps 149999 \u2192 225000"}},
    };
    for (const Case& c : cases) {
        Config config;
        config.video.profile = VideoProfile::custom;
        config.video.bitrate_kbps = c.bitrate;
        config.video.max_bitrate_kbps = c.max;
        EXPECT_EQ(validate(config), c.warnings);
        EXPECT_EQ(config.video.max_bitrate_kbps, c.expected_max);
    }
}

TEST(ValidateSettings, PresetBecomesCustomSilentlyWhenItsValuesDoNotHold) {
    struct Case {
        std::function<void(VideoConfig&)> change;
        VideoProfile expected;
    };
    // A preset holds only while resolution, encoder, bitrate and fps equal its values. The check
    // sees values after snapping and clamping, so fps 31 fits performance through 30, while
    // bitrate 200000 clamps to 150000 and leaves maximum.
    const Case cases[] = {
        {[](VideoConfig&) {}, VideoProfile::balanced},
        {[](VideoConfig& v) { v.resolution = Resolution::r1440p; }, VideoProfile::custom},
        {[](VideoConfig& v) { v.encoder = EncoderChoice::nvenc; }, VideoProfile::custom},
        {[](VideoConfig& v) { v.bitrate_kbps = 20001; }, VideoProfile::custom},
        {[](VideoConfig& v) { v.fps = 30; }, VideoProfile::custom},
        // Keys outside the preset do not count.
        {[](VideoConfig& v) { v.max_bitrate_kbps = 90000; }, VideoProfile::balanced},
        {[](VideoConfig& v) { v.keyframe_interval_secs = 3; }, VideoProfile::balanced},
        {[](VideoConfig& v) { v.capture_backend = CaptureBackend::dxgi; }, VideoProfile::balanced},
        {[](VideoConfig& v) {
             v.profile = VideoProfile::performance;
             v.resolution = Resolution::r720p;
             v.fps = 31;  // snaps to 30 first
             v.bitrate_kbps = 8000;
         },
         VideoProfile::performance},
        {[](VideoConfig& v) {
             v.profile = VideoProfile::maximum;
             v.resolution = Resolution::r1440p;
             v.bitrate_kbps = 50000;
         },
         VideoProfile::maximum},
        {[](VideoConfig& v) {
             v.profile = VideoProfile::maximum;
             v.resolution = Resolution::r1440p;
             v.bitrate_kbps = 200000;  // clamps to 150000: no longer the preset
         },
         VideoProfile::custom},
        {[](VideoConfig& v) {
             v.profile = VideoProfile::custom;
             v.resolution = Resolution::native;
         },
         VideoProfile::custom},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Config config;
        cases[i].change(config.video);
        const std::vector<std::string> warnings = validate(config);
        EXPECT_EQ(config.video.profile, cases[i].expected) << "case " << i;
        // The switch to custom is silent, although the clamps that caused it still warn.
        for (const std::string& warning : warnings) {
            EXPECT_EQ(warning.find("profile"), std::string::npos) << warning;
        }
    }
}

TEST(ValidateSettings, KeyframeAudioAndGameNumbers) {
    // Ranges are 1 to 4 for the keyframe interval and 64 to 320 for audio bitrate, with upper
    // bounds of 200, 400 and 300 for the volumes and the stop delay, where 0 stays.
    check_numbers([](Config& c) -> std::uint32_t& { return c.video.keyframe_interval_secs; },
                  {
                      {0, 1, "video.keyframe_interval_secs 0 \u2192 1"},
                      {9, 4, "video.keyframe_interval_secs 9 \u2192 4"},
                      {4, 4, nullptr},
                  });
    check_numbers([](Config& c) -> std::uint32_t& { return c.audio.bitrate_kbps; },
                  {
                      {63, 64, "audio.bitrate_kbps 63 \u2192 64"},
                      {321, 320, "audio.bitrate_kbps 321 \u2192 320"},
                      {64, 64, nullptr},
                  });
    check_numbers([](Config& c) -> std::uint32_t& { return c.audio.system_volume; },
                  {
                      {250, 200, "audio.system_volume 250 \u2192 200"},
                      {200, 200, nullptr},
                      {0, 0, nullptr},
                  });
    check_numbers([](Config& c) -> std::uint32_t& { return c.audio.microphone_volume; },
                  {
                      {401, 400, "audio.microphone_volume 401 \u2192 400"},
                      {400, 400, nullptr},
                  });
    check_numbers([](Config& c) -> std::uint32_t& { return c.games.stop_after_seconds; },
                  {
                      {301, 300, "games.stop_after_seconds 301 \u2192 300"},
                      {300, 300, nullptr},
                      {0, 0, nullptr},
                  });
}

TEST(ValidateSettings, WarningsComeInStepOrder) {
    // Fields are set in the reverse of the expected order, so the order can only come from
    // validate's steps.
    Config config;
    config.games.stop_after_seconds = 999;
    config.hotkeys.save_clip = "F5";
    config.audio.system_volume = 999;
    config.video.keyframe_interval_secs = 0;
    config.video.fps = 1;
    config.buffer.max_ram_mib = 1;
    config.buffer.seconds = 1;
    EXPECT_THAT(validate(config),
                ElementsAre("buffer.seconds 1 \u2192 15", "buffer.max_ram_mib 1 \u2192 64",
                            "video.fps 1 \u2192 30", "video.keyframe_interval_secs 0 \u2192 1",
                            "audio.system_volume 999 \u2192 200",
                            "hotkeys.save_clip 'F5' (add Ctrl, Alt, Shift or Win to this key) "
                            "\u2192 Alt+F10",
                            "games.stop_after_seconds 999 \u2192 300"));
}

TEST(ValidateSettings, ArrowIsU2192BetweenSingleSpaces) {
    Config config;
    config.buffer.seconds = 0;
    EXPECT_THAT(validate(config), ElementsAre("buffer.seconds 0 \xE2\x86\x92 15"));
}

TEST(ValidateSettings, OptionalTextsAndLanguage) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> expected_device;
        std::optional<std::string> expected_monitor;
    };
    // Empty and blank texts become nullopt in both fields. The text default clears only the
    // device, and auto clears only the monitor. Matching is exact, so a different case or a
    // surrounding space keeps the text.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" \xE3\x80\x80", std::nullopt, std::nullopt},
        {"default", std::nullopt, "default"},
        {"auto", "auto", std::nullopt},
        {"Default", "Default", "Default"},
        {"AUTO", "AUTO", "AUTO"},
        {" auto", " auto", " auto"},
        {"default ", "default ", "default "},
        {"\\\\?\\SWD#MMDEVAPI", "\\\\?\\SWD#MMDEVAPI", "\\\\?\\SWD#MMDEVAPI"},
    };
    for (const Case& c : cases) {
        Config config;
        config.audio.microphone_device = c.given;
        config.video.monitor = c.given;
        EXPECT_THAT(validate(config), IsEmpty());
        EXPECT_EQ(config.audio.microphone_device, c.expected_device) << c.given.value_or("(none)");
        EXPECT_EQ(config.video.monitor, c.expected_monitor) << c.given.value_or("(none)");
    }

    // Blank languages, the fourth text included, fall back to en; text with content stays
    // untrimmed, as " de " shows below.
    for (const char* blank : {"", " ", "\t\n", "\xC2\xA0"}) {
        Config config;
        config.ui.language = blank;
        validate(config);
        EXPECT_EQ(config.ui.language, "en");
    }
    Config config;
    config.ui.language = " de ";
    validate(config);
    EXPECT_EQ(config.ui.language, " de ");
}

TEST(NormalizeHotkey, CanonicalFallbackOrUnbound) {
#if defined(_WIN32)
    const std::string reserved = "this shortcut is reserved by Windows or games";
#else
    const std::string reserved = "this shortcut is reserved by the desktop or games";
#endif
    struct Case {
        std::string given;
        std::string expected;
        std::vector<std::string> warnings;
    };
    // Parsing ignores case and the spaces around parts, and writes modifiers in a fixed order with
    // Ctrl before Win. A blank text unbinds the action silently. A failure puts the fallback in
    // the field and quotes the given text raw, spaces kept, followed by the reason. Shift+Pause
    // fails like F5, so Shift alone is not enough there.
    const Case cases[] = {
        {"alt+f10", "Alt+F10", {}},
        {"  win + ctrl + x ", "Ctrl+Win+X", {}},
        {"", "", {}},
        {" \t\xE3\x80\x80", "", {}},
        {"F5",
         "Alt+F10",
         {"hotkeys.save_clip 'F5' (add Ctrl, Alt, Shift or Win to this key) \u2192 Alt+F10"}},
        {"Shift+Pause",
         "Alt+F10",
         {"hotkeys.save_clip 'Shift+Pause' (add Ctrl, Alt, Shift or Win to this key) \u2192 "
          "Alt+F10"}},
        {" Alt+F4 ", "Alt+F10", {"hotkeys.save_clip ' Alt+F4 ' (" + reserved + ") \u2192 Alt+F10"}},
        {"Ctrl+Foo",
         "Alt+F10",
         {"hotkeys.save_clip 'Ctrl+Foo' (unknown key 'Foo') \u2192 Alt+F10"}},
        {"A+B",
         "Alt+F10",
         {"hotkeys.save_clip 'A+B' (a shortcut can only have one non-modifier key) \u2192 "
          "Alt+F10"}},
        {"Ctrl",
         "Alt+F10",
         {"hotkeys.save_clip 'Ctrl' (a shortcut needs a key besides the modifiers) \u2192 "
          "Alt+F10"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        std::string field = c.given;
        normalize_hotkey(warnings, "save_clip", field, "Alt+F10");
        EXPECT_EQ(field, c.expected) << c.given;
        EXPECT_EQ(warnings, c.warnings) << c.given;
    }

    // The default is stored as given, not parsed or tested.
    std::vector<std::string> warnings;
    std::string field = "nonsense";
    // The action's name appears as hotkeys.mark_moment, and the fallback is stored even though it
    // would not parse.
    normalize_hotkey(warnings, "mark_moment", field, "not+a+shortcut");
    EXPECT_EQ(field, "not+a+shortcut");
    EXPECT_THAT(warnings, ElementsAre("hotkeys.mark_moment 'nonsense' (unknown key 'nonsense') "
                                      "\u2192 not+a+shortcut"));
}

TEST(ValidateSettings, HotkeyConflictsUnbindTheLaterField) {
    struct Case {
        std::array<std::string, 3> given;
        std::array<std::string, 3> expected;
        std::vector<std::string> warnings;
    };
    const std::string conflict = " conflicts with another action \u2192 unbound";
    // Actions are checked in the order save_clip, toggle_recording, mark_moment. An action equal
    // to an earlier one is cleared. Parsed shortcuts are compared, so ALT+F10 clashes with Alt+F10
    // and Ctrl+Ctrl+K clashes with Ctrl+K. In the second case mark_moment gets two conflict
    // warnings.
    const Case cases[] = {
        {{"Alt+F10", "Alt+F10", "Alt+M"},
         {"Alt+F10", "", "Alt+M"},
         {"hotkeys.toggle_recording" + conflict}},
        {{"Alt+F10", "alt+f10", "ALT+F10"},
         {"Alt+F10", "", ""},
         {"hotkeys.toggle_recording" + conflict, "hotkeys.mark_moment" + conflict,
          "hotkeys.mark_moment" + conflict}},
        {{"Ctrl+K", "Alt+F9", "Ctrl+Ctrl+K"},
         {"Ctrl+K", "Alt+F9", ""},
         {"hotkeys.mark_moment" + conflict}},
        // An invalid text falls back to its default first, which may then conflict.
        {{"Alt+F9", "F5", "Alt+M"},
         {"Alt+F9", "", "Alt+M"},
         {"hotkeys.toggle_recording 'F5' (add Ctrl, Alt, Shift or Win to this key) \u2192 "
          "Alt+F9",
          "hotkeys.toggle_recording" + conflict}},
        // Empty texts never conflict.
        {{"", " ", "Alt+M"}, {"", "", "Alt+M"}, {}},
    };
    for (const Case& c : cases) {
        Config config;
        // The braces fill save_clip, toggle_recording and mark_moment in that order, matching the
        // names in the warnings.
        config.hotkeys = {c.given[0], c.given[1], c.given[2]};
        EXPECT_EQ(validate(config), c.warnings);
        EXPECT_EQ(config.hotkeys, (HotkeyConfig{c.expected[0], c.expected[1], c.expected[2]}));
    }
}

TEST(ValidateSettings, CustomGamesAndDisabledList) {
    // Each exe shrinks to a lowercase file name. A trailing separator leaves it empty, and a blank
    // exe drops the entry. A blank name comes from the file name with its case kept:
    // Foo-Win64-Shipping.exe gives Foo. Duplicates stay, and nothing warns.
    Config config;
    config.games.custom = {
        {"", "C:\\Games\\Foo-Win64-Shipping.exe"},
        {"Spaces", "   "},
        {"Same", "C:\\a\\Same.EXE"},
        {"Same", "same.exe"},
        {" \t", "bar-win64.EXE"},
        {"Dir", "C:\\Games\\"},
    };
    // Entries are trimmed and cut to a lowercase file name after either slash kind. Entries left
    // empty are dropped, while B.EXE and b.exe both stay as b.exe.
    config.games.disabled = {"", "  ", "C:\\Games\\", "B.EXE", "b.exe", " D:/x/Y.exe "};
    EXPECT_THAT(validate(config), IsEmpty());
    EXPECT_EQ(config.games.custom, (std::vector<CustomGame>{
                                       {"Foo", "foo-win64-shipping.exe"},
                                       {"Same", "same.exe"},
                                       {"Same", "same.exe"},
                                       {"bar", "bar-win64.exe"},
                                       {"Dir", ""},
                                   }));
    EXPECT_EQ(config.games.disabled, (std::vector<std::string>{"b.exe", "b.exe", "y.exe"}));

    // The one change a second run makes: the entry whose key came out empty goes.
    EXPECT_THAT(validate(config), IsEmpty());
    // Only Dir is removed, so the rest keep their order and bar stays last.
    EXPECT_EQ(config.games.custom.size(), 4u);
    EXPECT_EQ(config.games.custom.back(), (CustomGame{"bar", "bar-win64.exe"}));
}

TEST(ValidateSettings, LeavesOtherKeysAlone) {
    // No rule covers these keys, so even a blank clips_dir and a cleanup of 0 days pass through;
    // only version moves to 3, silently.
    Config config;
    config.general.autostart = false;
    config.buffer.location = BufferLocation::disk;
    config.storage.clips_dir = " ";
    config.storage.cleanup = Cleanup::older_than_days(0);
    config.updates.automatic = false;
    config.discord.presence = false;
    config.ui.theme = Theme::system;
    config.overlay.corner = OverlayCorner::top_right;
    config.version = 7;
    Config expected = config;
    expected.version = 3;
    EXPECT_THAT(validate(config), IsEmpty());
    EXPECT_EQ(config, expected);
}

// A second run changes nothing and warns of nothing, except for removing custom games whose
// executable key came out empty in the first run.
TEST(ValidateSettings, SecondRunChangesNothingButEmptyKeyGames) {
    testing::RandomSettings random(20261213);
    int records_with_empty_key_games = 0;
    for (int i = 0; i < 5000; ++i) {
        Config config = random.any();
        validate(config);
        Config expected = config;
        // erase_if returns the number removed, so a record counts once however many of its games
        // had an empty exe.
        records_with_empty_key_games +=
            static_cast<int>(std::erase_if(expected.games.custom, [](const CustomGame& game) {
                                 return game.exe.empty();
                             }) > 0);
        ASSERT_THAT(validate(config), IsEmpty()) << "record " << i;
        ASSERT_EQ(config, expected) << "record " << i;
    }
    // The exception was exercised.
    EXPECT_GT(records_with_empty_key_games, 0);
}

// What every validated record satisfies.
TEST(ValidateSettings, PostConditionsHoldForRandomRecords) {
    testing::RandomSettings random(7);
    for (int i = 0; i < 5000; ++i) {
        Config c = random.any();
        validate(c);
        SCOPED_TRACE(i);
        ASSERT_TRUE(c.buffer.seconds >= 15 && c.buffer.seconds <= 120 && c.buffer.seconds % 5 == 0);
        ASSERT_TRUE(c.buffer.keep_after_seconds == 0 || c.buffer.keep_after_seconds == 5 ||
                    c.buffer.keep_after_seconds == 10);
        ASSERT_GE(c.buffer.max_ram_mib, 64u);
        ASSERT_TRUE(c.video.fps == 30 || c.video.fps == 60 || c.video.fps == 120);
        ASSERT_TRUE(c.video.bitrate_kbps >= 2000 && c.video.bitrate_kbps <= 150000);
        ASSERT_GE(c.video.max_bitrate_kbps, c.video.bitrate_kbps);
        ASSERT_TRUE(c.video.keyframe_interval_secs >= 1 && c.video.keyframe_interval_secs <= 4);
        ASSERT_TRUE(c.audio.bitrate_kbps >= 64 && c.audio.bitrate_kbps <= 320);
        ASSERT_LE(c.audio.system_volume, 200u);
        ASSERT_LE(c.audio.microphone_volume, 400u);
        ASSERT_LE(c.games.stop_after_seconds, 300u);
        ASSERT_FALSE(c.ui.language.empty());
        ASSERT_EQ(c.version, 3u);
        // Each bound hotkey must parse, pass the allowed check and display exactly as stored, so
        // validation writes canonical text; the comparison with earlier ones proves that no two
        // actions share a shortcut.
        std::vector<Shortcut> bound;
        for (const std::string* text :
             {&c.hotkeys.save_clip, &c.hotkeys.toggle_recording, &c.hotkeys.mark_moment}) {
            if (text->empty()) {
                continue;
            }
            auto shortcut = parse_shortcut(*text);
            ASSERT_TRUE(shortcut.has_value()) << *text;
            ASSERT_TRUE(shortcut->check_allowed().has_value()) << *text;
            ASSERT_EQ(shortcut->display(), *text);
            for (const Shortcut& other : bound) {
                ASSERT_NE(other, *shortcut) << *text;
            }
            bound.push_back(*shortcut);
        }
        for (const std::string& entry : c.games.disabled) {
            ASSERT_FALSE(entry.empty());
        }
    }
}

}  // namespace
}  // namespace nurvo::config
