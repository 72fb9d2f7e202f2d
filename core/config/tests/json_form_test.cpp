// The writers of the settings record's JSON form, and reading their output back.

#include <gtest/gtest.h>

#include <string>

#include "core/config/config.h"
#include "core/json/parse.h"

// GCC 12 reports a false "may be used uninitialized" inside std::optional<std::string> when a
// fresh record's optional text is set and inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::config {
namespace {

// The default record as the pages and the pipe receive it.
constexpr std::string_view default_compact =
    R"json({"version":3,"general":{"autostart":true},"buffer":{"enabled":true,"always":false,"seconds":60,"keep_after_seconds":0,"location":"ram","max_ram_mib":512},"video":{"capture":"game_window","capture_backend":"auto","monitor":null,"profile":"balanced","resolution":"1080p","fps":60,"bitrate_kbps":20000,"max_bitrate_kbps":30000,"encoder":"auto","keyframe_interval_secs":1,"gpu_priority":"normal","capture_rate":"target"},"audio":{"system_audio":true,"game_audio_only":false,"microphone":true,"microphone_device":null,"separate_tracks":false,"bitrate_kbps":160,"system_volume":100,"microphone_volume":100},"hotkeys":{"save_clip":"Alt+F10","toggle_recording":"Alt+F9","mark_moment":"Alt+M"},"games":{"auto_buffer_on_game":true,"detect_fullscreen":true,"custom":[],"disabled":[],"stop_after_seconds":10},"storage":{"clips_dir":null,"cleanup":{"mode":"above_gb","value":200},"export_while_gaming":false},"updates":{"auto":true},"discord":{"presence":true},"ui":{"theme":"dark","language":"en","reduce_effects":false,"welcome_done":false},"overlay":{"enabled":true,"sound":true,"corner":"top-center"}})json";

// The same record as the command line prints it.
constexpr std::string_view default_pretty =
    "{\n"
    "  \"version\": 3,\n"
    "  \"general\": {\n"
    "    \"autostart\": true\n"
    "  },\n"
    "  \"buffer\": {\n"
    "    \"enabled\": true,\n"
    "    \"always\": false,\n"
    "    \"seconds\": 60,\n"
    "    \"keep_after_seconds\": 0,\n"
    "    \"location\": \"ram\",\n"
    "    \"max_ram_mib\": 512\n"
    "  },\n"
    "  \"video\": {\n"
    "    \"capture\": \"game_window\",\n"
    "    \"capture_backend\": \"auto\",\n"
    "    \"monitor\": null,\n"
    "    \"profile\": \"balanced\",\n"
    "    \"resolution\": \"1080p\",\n"
    "    \"fps\": 60,\n"
    "    \"bitrate_kbps\": 20000,\n"
    "    \"max_bitrate_kbps\": 30000,\n"
    "    \"encoder\": \"auto\",\n"
    "    \"keyframe_interval_secs\": 1,\n"
    "    \"gpu_priority\": \"normal\",\n"
    "    \"capture_rate\": \"target\"\n"
    "  },\n"
    "  \"audio\": {\n"
    "    \"system_audio\": true,\n"
    "    \"game_audio_only\": false,\n"
    "    \"microphone\": true,\n"
    "    \"microphone_device\": null,\n"
    "    \"separate_tracks\": false,\n"
    "    \"bitrate_kbps\": 160,\n"
    "    \"system_volume\": 100,\n"
    "    \"microphone_volume\": 100\n"
    "  },\n"
    "  \"hotkeys\": {\n"
    "    \"save_clip\": \"Alt+F10\",\n"
    "    \"toggle_recording\": \"Alt+F9\",\n"
    "    \"mark_moment\": \"Alt+M\"\n"
    "  },\n"
    "  \"games\": {\n"
    "    \"auto_buffer_on_game\": true,\n"
    "    \"detect_fullscreen\": true,\n"
    "    \"custom\": [],\n"
    "    \"disabled\": [],\n"
    "    \"stop_after_seconds\": 10\n"
    "  },\n"
    "  \"storage\": {\n"
    "    \"clips_dir\": null,\n"
    "    \"cleanup\": {\n"
    "      \"mode\": \"above_gb\",\n"
    "      \"value\": 200\n"
    "    },\n"
    "    \"export_while_gaming\": false\n"
    "  },\n"
    "  \"updates\": {\n"
    "    \"auto\": true\n"
    "  },\n"
    "  \"discord\": {\n"
    "    \"presence\": true\n"
    "  },\n"
    "  \"ui\": {\n"
    "    \"theme\": \"dark\",\n"
    "    \"language\": \"en\",\n"
    "    \"reduce_effects\": false,\n"
    "    \"welcome_done\": false\n"
    "  },\n"
    "  \"overlay\": {\n"
    "    \"enabled\": true,\n"
    "    \"sound\": true,\n"
    "    \"corner\": \"top-center\"\n"
    "  }\n"
    "}";

// Appends the compact form to a fresh string. A writer error is only a non-fatal failure here, and
// whatever was appended is still returned, so the caller's comparison also reports the text.
std::string compact(const Config& config) {
    std::string out;
    EXPECT_TRUE(config.to_json(out).has_value());
    return out;
}

// Same as compact but through the pretty writer, whose layout is two-space indented with one key
// per line.
std::string pretty(const Config& config) {
    std::string out;
    EXPECT_TRUE(config.to_json_pretty(out).has_value());
    return out;
}

// Parses with the given form's tree and passes a parse error on through fail; otherwise builds the
// record from the tree with the same form. Syntax and content errors therefore arrive in one
// Result.
Result<Config> read_back(std::string_view text, json::Form form) {
    auto tree = json::parse(text, form);
    if (!tree) {
        return fail(tree.error());
    }
    return Config::from_json(*tree, form);
}

// The default-constructed record must match byte for byte: sections in fixed order, no spaces,
// unset optionals written as null and the cleanup rule as a mode/value object.
TEST(SettingsJsonForm, DefaultRecordCompact) {
    EXPECT_EQ(compact(Config{}), default_compact);
}

TEST(SettingsJsonForm, DefaultRecordPretty) {
    EXPECT_EQ(pretty(Config{}), default_pretty);
}

// to_json appends after whatever the string already holds instead of clearing it, so the prefix
// survives in front of the record.
TEST(SettingsJsonForm, WritersAppend) {
    std::string out = "prefix:";
    ASSERT_TRUE(Config{}.to_json(out));
    EXPECT_EQ(out, "prefix:" + std::string(default_compact));
}

// The never mode is written without its value, so the stored 77 is lost on output, and both tree
// forms read the mode-only object back as never. Other modes keep their value, as the 30 below
// shows.
TEST(SettingsJsonForm, NeverModeIsWrittenWithModeAlone) {
    Config config;
    config.storage.cleanup = Cleanup{CleanupMode::never, 77};
    const std::string text = compact(config);
    EXPECT_NE(text.find(R"("cleanup":{"mode":"never"},)"), std::string::npos) << text;
    for (json::Form form : {json::Form::pipe, json::Form::pages}) {
        auto back = read_back(text, form);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(back->storage.cleanup.mode, CleanupMode::never);
    }
    config.storage.cleanup = Cleanup::older_than_days(30);
    EXPECT_NE(compact(config).find(R"("cleanup":{"mode":"older_than_days","value":30},)"),
              std::string::npos);
}

// In the raw-string search text each backslash of the path appears doubled, as JSON escaping
// requires, while the non-ASCII letter is expected unescaped as its UTF-8 bytes. The pipe form
// must restore the original path exactly.
TEST(SettingsJsonForm, ClipsFolderBackslashesAreDoubledAndReadBack) {
    Config config;
    config.storage = StorageConfig{"C:\\Users\\Åsa\\Videos\\Nurvo", Cleanup{}, false};
    const std::string text = compact(config);
    EXPECT_NE(text.find(R"("clips_dir":"C:\\Users\\Åsa\\Videos\\Nurvo")"), std::string::npos);
    auto back = read_back(text, json::Form::pipe);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->storage.clips_dir, config.storage.clips_dir);
}

// A 0xFF byte is not valid UTF-8, so the compact writer fails with this message and the pretty
// writer fails too, rather than producing text.
TEST(SettingsJsonForm, ClipsFolderThatIsNotUnicodeFailsTheWrite) {
    Config config;
    config.storage = StorageConfig{"C:\\Clips\xFF", Cleanup{}, false};
    std::string out;
    auto written = config.to_json(out);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");
    EXPECT_FALSE(config.to_json_pretty(out).has_value());
}

// Reading maps "x264" to the automatic choice and writing emits "auto", so a round trip changes
// the stored text.
TEST(SettingsJsonForm, X264IsWrittenAsAuto) {
    auto config = read_back(R"({"video":{"encoder":"x264"}})", json::Form::pipe);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->video.encoder, EncoderChoice::automatic);
    EXPECT_NE(compact(*config).find(R"("encoder":"auto")"), std::string::npos);
}

// Sets every field away from its default: version 7, the u32 maximum 4294967295, zeros, empty
// strings, embedded quotes and backslashes, a tab and the control bytes 0x01 and 0x7f. The record
// must then come back exactly from both layouts read by both tree forms.
TEST(SettingsJsonForm, EveryKeyReadsBackInBothLayoutsAndForms) {
    Config config;
    config.version = 7;
    config.general.autostart = false;
    // Positional aggregate initialisers follow member order, which matches the JSON key order,
    // here enabled, always, seconds, keep_after_seconds, location, max_ram_mib.
    config.buffer = BufferConfig{false, true, 4294967295u, 10, BufferLocation::disk, 0};
    config.video = VideoConfig{CaptureMode::monitor,
                               CaptureBackend::dxgi,
                               "",
                               VideoProfile::custom,
                               Resolution::native,
                               0,
                               1,
                               2,
                               EncoderChoice::media_foundation,
                               3,
                               GpuPriority::high,
                               CaptureRate::doubled};
    config.audio = AudioConfig{false, true, false, "mic \"1\"", true, 4, 5, 6};
    config.hotkeys = HotkeyConfig{"", "Ctrl+Shift+F12", "Win+\t"};
    config.games.auto_buffer_on_game = false;
    config.games.detect_fullscreen = false;
    // The second custom game has an empty name and path, so empty strings must survive inside the
    // nested list too.
    config.games.custom = {{"Game \\ One", "C:\\Games\\one.exe"}, {"", ""}};
    config.games.disabled = {"a.exe", "", "\x01\x7f"};
    config.games.stop_after_seconds = 8;
    config.storage = StorageConfig{"/media/clips", Cleanup::older_than_days(0), true};
    config.updates.automatic = false;
    config.discord.presence = false;
    config.ui = UiConfig{Theme::system, "pt-BR", true, true};
    config.overlay = OverlayConfig{false, false, OverlayCorner::bottom_right};
    // Four readings in total: the pipe and the pages forms each parse both the compact and the
    // pretty text.
    for (json::Form form : {json::Form::pipe, json::Form::pages}) {
        for (const std::string& text : {compact(config), pretty(config)}) {
            auto back = read_back(text, form);
            ASSERT_TRUE(back.has_value()) << back.error().message;
            // The text is streamed into the failure message so a mismatch shows which layout lost
            // a value.
            EXPECT_EQ(*back, config) << text;
        }
    }
}

}  // namespace
}  // namespace nurvo::config
