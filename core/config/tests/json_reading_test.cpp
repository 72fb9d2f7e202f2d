// Reading the settings record from both JSON trees: the pipe's (text order, repeated keys kept)
// and the pages' (each key once, later wins, byte order).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/json/parse.h"

namespace nurvo::config {
namespace {

using Check = std::function<void(const Config&)>;

// Where one form reads the text and the other refuses it, `check` applies to the one that reads.
struct Case {
    // The whole JSON document, handed unchanged to both tree forms.
    std::string text;
    const char* pipe_error;   // the start of the error over the pipe; nullptr: it reads
    const char* pages_error;  // the same for the pages; `same` for the pipe's error
    // Runs on the record only where that form reads successfully; an empty function means only
    // success is checked.
    Check check;
};

// run compares pages_error with this pointer by identity, not by text. Only this exact constant
// means "use the pipe's error"; a separate string with the same words would be taken as a real
// expected message.
constexpr const char* same = "same as the pipe";

// Parses with the chosen form's tree and forwards a syntax error through fail; otherwise builds
// the record from that tree with the same form.
Result<Config> read(std::string_view text, json::Form form) {
    auto tree = json::parse(text, form);
    if (!tree) {
        return fail(tree.error());
    }
    return Config::from_json(*tree, form);
}

// Wraps body as the only member of an object without escaping it, e.g. section("video",
// R"({"fps":30})") gives {"video":{"fps":30}}.
std::string section(std::string_view name, std::string_view body) {
    return "{\"" + std::string(name) + "\":" + std::string(body) + "}";
}

// Nests body two levels deep: cleanup("null") gives {"storage":{"cleanup":null}}.
std::string cleanup(std::string_view body) {
    return section("storage", section("cleanup", body));
}

// Reads every case with both forms. With no expected error, the record must read and check runs
// under a trace naming the form and text. Otherwise reading must fail with a message that starts
// with the expected text and carries a position. A failed ASSERT returns from run, so the
// remaining cases of that call are never reached.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        for (json::Form form : {json::Form::pipe, json::Form::pages}) {
            const char* form_name = form == json::Form::pipe ? "pipe" : "pages";
            const char* error = c.pipe_error;
            // A null pages_error means the pages read the text even when the pipe refuses it. Any
            // other value except same replaces the pipe's error.
            if (form == json::Form::pages && c.pages_error != same) {
                error = c.pages_error;
            }
            auto config = read(c.text, form);
            if (error == nullptr) {
                // config.error() in the streamed message is only evaluated when the assertion
                // fails, that is, when there is an error to show.
                ASSERT_TRUE(config.has_value())
                    << form_name << " " << c.text << ": " << config.error().message;
                if (c.check) {
                    // The trace labels any failure raised inside check, since the lambdas only see
                    // the record.
                    SCOPED_TRACE(std::string(form_name) + " " + c.text);
                    c.check(*config);
                }
                continue;
            }
            ASSERT_FALSE(config.has_value()) << form_name << " " << c.text;
            const std::string& message = config.error().message;
            // rfind with start 0 can only match at position 0, which makes this a prefix test. An
            // expected text like "invalid value: integer `-1`" thus matches a message that goes on
            // with the expected type and position.
            EXPECT_EQ(message.rfind(error, 0), 0u) << form_name << " " << c.text << ": " << message;
            EXPECT_NE(message.find(" at line "), std::string::npos) << message;
        }
    }
}

// A document without "version" yields 1 instead of the default record's 3, which is why the empty
// object and empty array compare equal to this record.
Config with_version_1() {
    Config config;
    config.version = 1;
    return config;
}

// The record reads from an object or from a positional array headed by version. Unknown keys, and
// keys of the wrong case, are skipped even when their values would be invalid. Twelve positions
// exist (version plus eleven sections), so a 13th is refused, with wording that differs between
// pipe and pages. A top-level null, string or number is refused, and version must be a
// non-negative integer written without a fraction.
TEST(SettingsJsonReading, WholeRecord) {
    auto is_default_v1 = [](const Config& config) { EXPECT_EQ(config, with_version_1()); };
    run({
        {"{}", nullptr, same, is_default_v1},
        {"[]", nullptr, same, is_default_v1},
        {R"({"version":3})", nullptr, same, [](const Config& c) { EXPECT_EQ(c, Config{}); }},
        {R"({"version":0})", nullptr, same, [](const Config& c) { EXPECT_EQ(c.version, 0u); }},
        {R"({"theme":"x","Video":1,"video":{"zzz":[1,{}],"FPS":"x"}})", nullptr, same,
         is_default_v1},
        {"[3]", nullptr, same, [](const Config& c) { EXPECT_EQ(c, Config{}); }},
        {"[3,[false]]", nullptr, same, [](const Config& c) { EXPECT_FALSE(c.general.autostart); }},
        {"[3,{},{},{},{},{},{},{},{},{},{},{},{}]",
         "invalid length 13, expected 12 elements in sequence",
         "invalid length 13, expected fewer elements in array", nullptr},
        {"null", "invalid type: null, expected struct Config", same, nullptr},
        {"\"{}\"", "invalid type: string \"{}\", expected struct Config", same, nullptr},
        {"7", "invalid type: integer `7`, expected struct Config", same, nullptr},
        {R"({"version":-1})", "invalid value: integer `-1`, expected u32", same, nullptr},
        {R"({"version":3.0})", "invalid type: floating point `3.0`, expected u32", same, nullptr},
    });
}

// Every section refuses null and a boolean with a message naming its own struct. It accepts an
// empty object or empty array, leaving all of its members at their defaults and version at 1.
TEST(SettingsJsonReading, SectionsOfTheWrongKindNameThemselves) {
    const std::pair<const char*, const char*> sections[] = {
        {"general", "struct GeneralConfig"}, {"buffer", "struct BufferConfig"},
        {"video", "struct VideoConfig"},     {"audio", "struct AudioConfig"},
        {"hotkeys", "struct HotkeyConfig"},  {"games", "struct GamesConfig"},
        {"storage", "struct StorageConfig"}, {"updates", "struct UpdateConfig"},
        {"discord", "struct DiscordConfig"}, {"ui", "struct UiConfig"},
        {"overlay", "struct OverlayConfig"},
    };
    for (const auto& [name, description] : sections) {
        // Both messages live until the end of this iteration, so the c_str pointers stored in the
        // cases stay valid while run uses them.
        const std::string null_error = std::string("invalid type: null, expected ") + description;
        const std::string bool_error =
            std::string("invalid type: boolean `true`, expected ") + description;
        run({
            {section(name, "null"), null_error.c_str(), same, nullptr},
            {section(name, "true"), bool_error.c_str(), same, nullptr},
            {section(name, "{}"), nullptr, same,
             [](const Config& c) { EXPECT_EQ(c, with_version_1()); }},
            {section(name, "[]"), nullptr, same,
             [](const Config& c) { EXPECT_EQ(c, with_version_1()); }},
        });
    }
}

TEST(SettingsJsonReading, Values) {
    // Unsigned fields accept 0 through 4294967295; 4294967296, -1 and even -0 are refused as
    // values. 60.0, 6e1 and 2^64 count as floating point, shown as `60.0` and
    // 1.8446744073709552e+19. Strings never become numbers or booleans, nor integers booleans. A
    // required string refuses null but accepts the empty text, and setting one hotkey leaves the
    // others at their defaults.
    run({
        {section("video", R"({"fps":30})"), nullptr, same,
         [](const Config& c) {
             // Comparing the whole section proves fps is the only member the text changed.
             VideoConfig expected;
             expected.fps = 30;
             EXPECT_EQ(c.video, expected);
         }},
        {section("video", R"({"fps":4294967295})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.fps, 4294967295u); }},
        {section("video", R"({"fps":0})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.fps, 0u); }},
        {section("video", R"({"fps":4294967296})"),
         "invalid value: integer `4294967296`, expected u32", same, nullptr},
        {section("video", R"({"fps":-1})"), "invalid value: integer `-1`, expected u32", same,
         nullptr},
        {section("video", R"({"fps":-0})"), "invalid value: integer `-0`, expected u32", same,
         nullptr},
        {section("video", R"({"fps":60.0})"), "invalid type: floating point `60.0`, expected u32",
         same, nullptr},
        {section("video", R"({"fps":6e1})"), "invalid type: floating point `60.0`, expected u32",
         same, nullptr},
        {section("video", R"({"fps":18446744073709551616})"),
         "invalid type: floating point `1.8446744073709552e+19`, expected u32", same, nullptr},
        {section("video", R"({"fps":"60"})"), "invalid type: string \"60\", expected u32", same,
         nullptr},
        {section("general", R"({"autostart":1})"), "invalid type: integer `1`, expected a boolean",
         same, nullptr},
        {section("general", R"({"autostart":"true"})"),
         "invalid type: string \"true\", expected a boolean", same, nullptr},
        {section("ui", R"({"language":null})"), "invalid type: null, expected a string", same,
         nullptr},
        {section("ui", R"({"language":""})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.ui.language, ""); }},
        {section("hotkeys", R"({"save_clip":""})"), nullptr, same,
         [](const Config& c) {
             EXPECT_EQ(c.hotkeys.save_clip, "");
             EXPECT_EQ(c.hotkeys.mark_moment, "Alt+M");
         }},
    });
}

TEST(SettingsJsonReading, Options) {
    // Optional strings keep null and the empty text apart: null gives no value while "" gives a
    // present empty string. Non-string values are refused, and the clips folder's message names a
    // path string instead of a plain string. The monitor text is kept exactly as written,
    // backslashes included.
    run({
        {section("video", R"({"monitor":null})"), nullptr, same,
         [](const Config& c) { EXPECT_FALSE(c.video.monitor.has_value()); }},
        {section("video", R"({"monitor":""})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.monitor, std::optional<std::string>("")); }},
        {section("video", R"({"monitor":"\\\\.\\DISPLAY1"})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.monitor, "\\\\.\\DISPLAY1"); }},
        {section("video", R"({"monitor":0})"), "invalid type: integer `0`, expected a string", same,
         nullptr},
        {section("audio", R"({"microphone_device":""})"), nullptr, same,
         [](const Config& c) {
             EXPECT_EQ(c.audio.microphone_device, std::optional<std::string>(""));
         }},
        {section("audio", R"({"microphone_device":[]})"),
         "invalid type: sequence, expected a string", same, nullptr},
        {section("storage", R"({"clips_dir":null})"), nullptr, same,
         [](const Config& c) { EXPECT_FALSE(c.storage.clips_dir.has_value()); }},
        {section("storage", R"({"clips_dir":"D:\\Clips"})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.storage.clips_dir, "D:\\Clips"); }},
        {section("storage", R"({"clips_dir":5})"),
         "invalid type: integer `5`, expected a path string", same, nullptr},
    });
}

TEST(SettingsJsonReading, ArrayForms) {
    // Sections also read positionally in member order, and a short array leaves the rest at
    // defaults, so [false] only clears enabled and four video elements leave fps at 60. An extra
    // element is refused with form-specific wording, but only after the earlier elements were
    // read, so the bad variant "tape" is reported first. The whitespace-only array has no check
    // and only has to read.
    run({
        {section("buffer", "[false]"), nullptr, same,
         [](const Config& c) {
             BufferConfig expected;
             expected.enabled = false;
             EXPECT_EQ(c.buffer, expected);
         }},
        {section("buffer", R"([true,true,90,5,"disk",1024])"), nullptr, same,
         [](const Config& c) {
             // All six buffer members are given in order, so "disk" and 1024 land in location and
             // max_ram_mib.
             EXPECT_EQ(c.buffer, (BufferConfig{true, true, 90, 5, BufferLocation::disk, 1024}));
         }},
        {section("buffer", R"([true,true,90,5,"disk",1024,0])"),
         "invalid length 7, expected 6 elements in sequence",
         "invalid length 7, expected fewer elements in array", nullptr},
        // The over-long error comes only after the record's own elements were read.
        {section("buffer", R"([true,true,90,5,"tape",1024,0])"), "unknown variant `tape`", same,
         nullptr},
        {section("general", "[true,true]"), "invalid length 2, expected 1 element in sequence",
         "invalid length 2, expected fewer elements in array", nullptr},
        {section("video", R"(["monitor","wgc",null,"custom"])"), nullptr, same,
         [](const Config& c) {
             EXPECT_EQ(c.video.capture, CaptureMode::monitor);
             EXPECT_EQ(c.video.capture_backend, CaptureBackend::wgc);
             EXPECT_FALSE(c.video.monitor.has_value());
             EXPECT_EQ(c.video.profile, VideoProfile::custom);
             EXPECT_EQ(c.video.fps, 60u);
         }},
        {section("video", "[" + std::string(13 * 4 - 1, ' ') + "]"), nullptr, same, nullptr},
        {section("ui", R"(["light","de",true,true,false])"),
         "invalid length 5, expected 4 elements in sequence",
         "invalid length 5, expected fewer elements in array", nullptr},
    });
}

TEST(SettingsJsonReading, CustomGames) {
    // A custom game reads from a two-element array of name then exe, or from an object whose extra
    // keys such as id are skipped. Shorter arrays are refused naming CustomGame, longer ones with
    // the form-specific length wording. An empty object reports name before exe. A repeated name
    // is refused by the pipe, while the pages keep the later "c". custom and disabled must be
    // sequences of strings, refusing null and integers.
    run({
        {section("games", R"({"custom":[["Game","game.exe"]]})"), nullptr, same,
         [](const Config& c) {
             // Aggregate order is name then exe, matching the array form.
             EXPECT_EQ(c.games.custom, (std::vector<CustomGame>{{"Game", "game.exe"}}));
         }},
        {section("games", R"({"custom":[{"exe":"g.exe","id":7,"name":"G"}]})"), nullptr, same,
         [](const Config& c) {
             // The object's key order does not matter and the extra id is dropped.
             EXPECT_EQ(c.games.custom, (std::vector<CustomGame>{{"G", "g.exe"}}));
         }},
        {section("games", R"({"custom":[["Game"]]})"),
         "invalid length 1, expected struct CustomGame with 2 elements", same, nullptr},
        {section("games", R"({"custom":[[]]})"),
         "invalid length 0, expected struct CustomGame with 2 elements", same, nullptr},
        {section("games", R"({"custom":[["a","b","c"]]})"),
         "invalid length 3, expected 2 elements in sequence",
         "invalid length 3, expected fewer elements in array", nullptr},
        {section("games", R"({"custom":[{"name":"Game"}]})"), "missing field `exe`", same, nullptr},
        {section("games", R"({"custom":[{}]})"), "missing field `name`", same, nullptr},
        {section("games", R"({"custom":[{"name":"a","exe":"b","name":"c"}]})"),
         "duplicate field `name`", nullptr,
         [](const Config& c) { EXPECT_EQ(c.games.custom.at(0).name, "c"); }},
        {section("games", R"({"custom":{}})"), "invalid type: map, expected a sequence", same,
         nullptr},
        {section("games", R"({"custom":[5]})"),
         "invalid type: integer `5`, expected struct CustomGame", same, nullptr},
        {section("games", R"({"custom":[["a",1]]})"),
         "invalid type: integer `1`, expected a string", same, nullptr},
        {section("games", R"({"disabled":["a.exe",null]})"),
         "invalid type: null, expected a string", same, nullptr},
        {section("games", R"({"disabled":"a.exe"})"),
         "invalid type: string \"a.exe\", expected a sequence", same, nullptr},
    });
}

TEST(SettingsJsonReading, RepeatedKeysAndReadingOrder) {
    // The pipe keeps repeated keys in text order and refuses the second at its position, column 24
    // being the closing quote of the repeated "fps". The pages keep only the last copy, so fps
    // becomes 50, and the later empty video object leaves fps at 60. The pipe meets the repeated
    // version before the bad video. The pages walk keys in byte order, checking audio before video
    // and capture before fps, which changes which error comes first.
    run({
        {section("video", R"({"fps":30,"fps":50})"), "duplicate field `fps` at line 1 column 24",
         nullptr, [](const Config& c) { EXPECT_EQ(c.video.fps, 50u); }},
        {R"({"video":{"fps":30},"video":{}})", "duplicate field `video`", nullptr,
         [](const Config& c) { EXPECT_EQ(c.video.fps, 60u); }},
        // The duplicate is refused at its place, before a later bad value.
        {R"({"version":1,"version":2,"video":5})", "duplicate field `version`",
         "invalid type: integer `5`, expected struct VideoConfig", nullptr},
        // Several bad members: the first in the tree's order ("audio" before "video" on the
        // pages).
        {R"({"video":{"fps":"x"},"audio":{"microphone":5}})",
         "invalid type: string \"x\", expected u32",
         "invalid type: integer `5`, expected a boolean", nullptr},
        {section("video", R"({"fps":-1,"capture":"x"})"), "invalid value: integer `-1`",
         "unknown variant `x`", nullptr},
    });
}

TEST(SettingsJsonReading, Enumerations) {
    // Unit variants read from the exact text or from a one-key map holding null; the
    // unknown-variant message lists every accepted text, x264 included. Integers, null and
    // sequences are refused as needing a string or map, and maps with zero or two keys are
    // refused. A map value of {} passes on the pipe but not on the pages.
    run({
        {section("buffer", R"({"location":"disk"})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.buffer.location, BufferLocation::disk); }},
        {section("buffer", R"({"location":"RAM"})"),
         "unknown variant `RAM`, expected one of `ram`, `disk`", same, nullptr},
        {section("buffer", R"({"location":" ram"})"), "unknown variant ` ram`", same, nullptr},
        {section("buffer", R"({"location":"Ram"})"), "unknown variant `Ram`", same, nullptr},
        {section("buffer", R"({"location":"1"})"), "unknown variant `1`", same, nullptr},
        {section("buffer", R"({"location":1})"),
         "invalid type: integer `1`, expected string or map", same, nullptr},
        {section("buffer", R"({"location":null})"), "invalid type: null, expected string or map",
         same, nullptr},
        {section("video", R"({"encoder":"x264"})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.encoder, EncoderChoice::automatic); }},
        {section("video", R"({"encoder":"X264"})"),
         "unknown variant `X264`, expected one of `auto`, `x264`, `nvenc`, `amf`, `qsv`, "
         "`media_foundation`",
         same, nullptr},
        {section("overlay", R"({"corner":"bottom-left"})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.overlay.corner, OverlayCorner::bottom_left); }},
        {section("video", R"({"capture":{"monitor":null}})"), nullptr, same,
         [](const Config& c) { EXPECT_EQ(c.video.capture, CaptureMode::monitor); }},
        {section("video", R"({"capture":{"monitor":{}}})"), nullptr,
         "invalid type: map, expected unit variant",
         [](const Config& c) { EXPECT_EQ(c.video.capture, CaptureMode::monitor); }},
        {section("video", R"({"capture":{"monitor":1}})"),
         "invalid type: integer `1`, expected unit variant", same, nullptr},
        {section("video", R"({"capture":{"monitor":[]}})"),
         "invalid type: sequence, expected unit variant", same, nullptr},
        {section("video", R"({"capture":{}})"),
         "invalid value: map, expected map with a single key", same, nullptr},
        {section("video", R"({"capture":{"monitor":null,"game_window":null}})"),
         "invalid value: map, expected map with a single key", same, nullptr},
        {section("video", R"({"capture":{"Monitor":null}})"), "unknown variant `Monitor`", same,
         nullptr},
        {section("video", R"({"capture":["monitor"]})"),
         "invalid type: sequence, expected string or map", same, nullptr},
    });
}

TEST(SettingsJsonReading, Cleanup) {
    // Builds a check that compares the whole Cleanup, so for never the value is ignored through
    // Cleanup's equality.
    auto is = [](Cleanup expected) {
        return [expected](const Config& c) { EXPECT_EQ(c.storage.cleanup, expected); };
    };
    // A missing cleanup gives above_gb(200). The object form needs mode; value is required for
    // older_than_days and above_gb, and for never must be missing or null. Keys may come in any
    // order, and unknown keys are skipped. With a repeated mode, the pages keep the later never
    // and then refuse its value 5; with a repeated value, they keep 2. The array form is [mode,
    // value], where the pipe also takes a variant index 0 to 2 but the pages only the text. Any
    // other length is refused.
    run({
        {section("storage", "{}"), nullptr, same, is(Cleanup::above_gb(200))},
        {cleanup(R"({"mode":"never"})"), nullptr, same, is(Cleanup::never())},
        {cleanup(R"({"mode":"never","value":null})"), nullptr, same, is(Cleanup::never())},
        {cleanup(R"({"mode":"never","value":5})"),
         "invalid type: integer `5`, expected unit variant Cleanup::Never", same, nullptr},
        {cleanup(R"({"mode":"never","value":{}})"),
         "invalid type: map, expected unit variant Cleanup::Never", same, nullptr},
        {cleanup(R"({"value":30,"mode":"older_than_days"})"), nullptr, same,
         is(Cleanup::older_than_days(30))},
        {cleanup(R"({"mode":"older_than_days"})"), "missing field `value`", same, nullptr},
        {cleanup(R"({"value":30})"), "missing field `mode`", same, nullptr},
        {cleanup(R"({})"), "missing field `mode`", same, nullptr},
        {cleanup(R"({"mode":"above_gb","value":0})"), nullptr, same, is(Cleanup::above_gb(0))},
        {cleanup(R"({"mode":"above_gb","value":4294967295})"), nullptr, same,
         is(Cleanup::above_gb(4294967295u))},
        {cleanup(R"({"mode":"above_gb","value":-1})"), "invalid value: integer `-1`, expected u32",
         same, nullptr},
        {cleanup(R"({"mode":"above_gb","value":4294967296})"),
         "invalid value: integer `4294967296`, expected u32", same, nullptr},
        {cleanup(R"({"mode":"above_gb","value":200.0})"),
         "invalid type: floating point `200.0`, expected u32", same, nullptr},
        {cleanup(R"({"mode":"above_gb","value":"5"})"), "invalid type: string \"5\", expected u32",
         same, nullptr},
        {cleanup(R"({"mode":"above_gb","value":null})"), "invalid type: null, expected u32", same,
         nullptr},
        {cleanup(R"({"x":[1],"mode":"above_gb","y":null,"value":5})"), nullptr, same,
         is(Cleanup::above_gb(5))},
        {cleanup(R"({"mode":"above_gb","mode":"never","value":5})"), "duplicate field `mode`",
         "invalid type: integer `5`, expected unit variant Cleanup::Never", nullptr},
        {cleanup(R"({"mode":"above_gb","value":1,"value":2})"), "duplicate field `value`", nullptr,
         is(Cleanup::above_gb(2))},
        {cleanup(R"({"value":1,"value":2,"mode":"above_gb"})"), "duplicate field `value`", nullptr,
         is(Cleanup::above_gb(2))},
        {cleanup(R"({"mode":{"above_gb":null},"value":5})"), nullptr, same,
         is(Cleanup::above_gb(5))},
        {cleanup(R"({"mode":{"above_gb":{}},"value":5})"), nullptr,
         "invalid type: map, expected unit variant", is(Cleanup::above_gb(5))},
        {cleanup(R"({"mode":1,"value":5})"), "invalid type: integer `1`, expected string or map",
         same, nullptr},
        {cleanup(R"({"mode":"Never"})"),
         "unknown variant `Never`, expected one of `never`, `older_than_days`, `above_gb`", same,
         nullptr},
        {cleanup(R"(["older_than_days",30])"), nullptr, same, is(Cleanup::older_than_days(30))},
        {cleanup(R"(["never",null])"), nullptr, same, is(Cleanup::never())},
        {cleanup(R"([1,30])"), nullptr, "invalid type: integer `1`, expected variant identifier",
         is(Cleanup::older_than_days(30))},
        {cleanup(R"([0,null])"), nullptr, "invalid type: integer `0`, expected variant identifier",
         is(Cleanup::never())},
        {cleanup(R"([3,30])"), "invalid value: integer `3`, expected variant index 0 <= i < 3",
         "invalid type: integer `3`, expected variant identifier", nullptr},
        {cleanup(R"([-1,30])"), "invalid type: integer `-1`, expected variant identifier", same,
         nullptr},
        {cleanup(R"([1.0,30])"), "invalid type: floating point `1.0`, expected variant identifier",
         same, nullptr},
        {cleanup(R"([{"above_gb":null},30])"), "invalid type: map, expected variant identifier",
         same, nullptr},
        {cleanup(R"(["never"])"), "invalid length 1, expected adjacently tagged enum Cleanup", same,
         nullptr},
        {cleanup(R"([])"), "invalid length 0, expected adjacently tagged enum Cleanup", same,
         nullptr},
        {cleanup(R"(["above_gb",5,6])"), "invalid length 3, expected 2 elements in sequence",
         "invalid length 3, expected fewer elements in array", nullptr},
        {cleanup(R"(["above_gb",-5,6])"), "invalid value: integer `-5`", same, nullptr},
        {cleanup(R"(["bogus",5])"), "unknown variant `bogus`", same, nullptr},
        {cleanup(R"("never")"),
         "invalid type: string \"never\", expected adjacently tagged enum Cleanup", same, nullptr},
        {cleanup("null"), "invalid type: null, expected adjacently tagged enum Cleanup", same,
         nullptr},
        {cleanup("200"), "invalid type: integer `200`, expected adjacently tagged enum Cleanup",
         same, nullptr},
    });
}

}  // namespace
}  // namespace nurvo::config
