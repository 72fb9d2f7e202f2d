/*
 * Checks the TOML form of Config in both directions. to_toml must match fixture files byte for
 * byte and refuse text that is not UTF-8. from_toml must read every accepted layout of the same
 * record, and must refuse malformed, mistyped or out-of-range text with a message naming the key,
 * the line or the expected shape. Round trips over hand-built edge records and seeded random
 * records tie the writer to the reader, and a Python script checks the written texts against the
 * JSON form.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/config/tests/random_config.h"
#include "core/config/tests/random_settings.h"
#include "core/testing/python.h"
#include "core/testing/temp_dir.h"

namespace nurvo::config {
namespace {

// Builds the path from source_dir(), so fixtures are found whatever folder the tests run from.
// Callers compare with EXPECT_EQ, so every byte of a fixture, line endings included, is part of
// what the writer must produce.
std::string fixture(std::string_view name) {
    return nurvo::testing::read_file(nurvo::testing::source_dir() / "core/config/tests/fixtures" /
                                     name);
}

// A failed write becomes a non-fatal failure carrying the writer's message, and whatever was
// written is still returned. EXPECT is used rather than ASSERT because gtest's ASSERT macros only
// work in functions returning void.
std::string to_toml(const Config& config) {
    std::string out;
    auto written = config.to_toml(out);
    EXPECT_TRUE(written.has_value()) << written.error().message;
    return out;
}

// The record that every styled_*.toml fixture holds.
Config styled_record() {
    Config c;
    c.version = 2;
    c.general.autostart = false;
    // Aggregate initialisation assigns values in each struct's member order, here and in the
    // audio, hotkeys, ui and overlay braces below. Reordering a struct's members silently changes
    // the record the fixtures are checked against.
    c.buffer = {true, true, 90, 5, BufferLocation::disk, 2048};
    c.video.capture = CaptureMode::monitor;
    c.video.capture_backend = CaptureBackend::dxgi;
    // The doubled backslashes are C++ escapes, so the stored text holds backslashes that the
    // writer must escape.
    c.video.monitor = "\\\\.\\DISPLAY2";
    c.video.profile = VideoProfile::custom;
    c.video.resolution = Resolution::native;
    c.video.fps = 120;
    c.video.bitrate_kbps = 45000;
    c.video.max_bitrate_kbps = 60000;
    c.video.encoder = EncoderChoice::nvenc;
    c.video.keyframe_interval_secs = 2;
    c.video.gpu_priority = GpuPriority::high;
    c.video.capture_rate = CaptureRate::doubled;
    c.audio = {true, true, false, "", true, 192, 150, 300};
    c.hotkeys = {"Ctrl+Shift+S", "", "Alt+M"};
    c.games.auto_buffer_on_game = false;
    // The embedded quotes and a name with bytes above 0x7F cover quote escaping and passing UTF-8
    // through.
    c.games.custom = {{"Foo \"Deluxe\"", "foo-win64-shipping.exe"}, {"Caf\xC3\xA9", "cafe.exe"}};
    c.games.disabled = {"steam.exe", "explorer.exe"};
    c.games.stop_after_seconds = 30;
    c.storage.clips_dir = "D:\\Clips\\Nurvo";
    c.storage.cleanup = Cleanup::older_than_days(30);
    c.storage.export_while_gaming = true;
    c.updates.automatic = false;
    c.discord.presence = false;
    c.ui = {Theme::light, "de", true, true};
    c.overlay = {false, true, OverlayCorner::bottom_left};
    return c;
}

// Any change to a default value or to the writer's key order or spacing needs default.toml updated
// with it.
TEST(ToToml, DefaultRecordIsTheReferenceText) {
    EXPECT_EQ(to_toml(Config::defaults()), fixture("default.toml"));
}

// Custom games as array-of-tables entries after [games], options in their key's place, and
// strings escaped.
TEST(ToToml, FullRecordLayout) {
    EXPECT_EQ(to_toml(styled_record()), fixture("styled_canonical.toml"));
}

// With never, the cleanup table holds only mode. The searched text requires a blank line and
// [updates] straight after it, so any value line breaks the match.
TEST(ToToml, NeverCleanupHasNoValueLine) {
    Config config;
    config.storage.cleanup = Cleanup::never();
    const std::string text = to_toml(config);
    EXPECT_NE(text.find("\n[storage.cleanup]\nmode = \"never\"\n\n[updates]\n"), std::string::npos)
        << text;
}

// GCC 12 wrongly sees the optional text below as maybe uninitialised.
#pragma GCC diagnostic push
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(ToToml, RefusesTextsThatAreNotUtf8) {
    Config bad_path;
    // Byte 0xFF never occurs in UTF-8, so the writer must refuse this path with exactly this
    // message.
    bad_path.storage.clips_dir = std::string("C:\\\xFF");
    std::string out;
    auto written = bad_path.to_toml(out);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "path contains invalid UTF-8 characters");

    // out still holds the first attempt's output, and only the result is checked. The exe bytes
    // form an overlong sequence, which UTF-8 forbids.
    Config bad_game;
    bad_game.games.custom = {{"ok", "\xC0\xAF"}};
    written = bad_game.to_toml(out);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("games.custom"), std::string::npos);
}
#pragma GCC diagnostic pop

// Each fixture lays out the same record in a different TOML style. A change to styled_record()
// therefore needs all four files edited.
TEST(FromToml, EveryStyleReadsTheSameRecord) {
    for (const char* name : {"styled_canonical.toml", "styled_inline.toml", "styled_dotted.toml",
                             "styled_arrays.toml"}) {
        auto read = Config::from_toml(fixture(name));
        ASSERT_TRUE(read.has_value()) << name << ": " << read.error().message;
        EXPECT_EQ(*read, styled_record()) << name;
    }
}

// Every character from U+0000 to U+007F, and some beyond, survives a write and a read, and no
// control character or DEL reaches the file raw.
TEST(ToToml, EscapesEveryControlCharacterAndDel) {
    // Adds 128 games, one per code point from 0x00 to 0x7F. The character goes first in the name
    // and last in the exe, so escaping is tried at both ends of a string, NUL included.
    Config config;
    for (int c = 0; c < 0x80; ++c) {
        CustomGame game{"x", "a"};
        game.name.insert(game.name.begin(), static_cast<char>(c));
        game.exe.push_back(static_cast<char>(c));
        config.games.custom.push_back(game);
    }
    // Quotes, a backslash, runs of three single and three double quotes, and multi-byte sequences
    // in one string stress how the writer picks and escapes a string form.
    config.ui.language = "\"\\'''\"\"\"\xC3\xA9\xE2\x86\x92\xF0\x9F\x8E\xAE\xEF\xBB\xBF\xC2\x85";
    // The explicit length of 2 is needed because constructing from the literal alone would stop at
    // the NUL.
    config.video.monitor = std::string("\0\x7F", 2);
    config.storage.clips_dir = std::string("C:\\Users\\\xE5\x90\x8D\\Videos\\");
    config.games.disabled = {"\t", "\r\n", "\x1B[31m"};
    const std::string text = to_toml(config);
    // Newline is the one byte below 0x20 allowed raw; every other control byte and 0x7F must come
    // out escaped.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "raw byte " << int(byte);
    }
    auto read = Config::from_toml(text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, config);
}

TEST(FromToml, RandomRecordsRoundTrip) {
    testing::RandomSettings edge_values(4242);
    testing::RandomConfig any_values(4243);
    for (int i = 0; i < 2000; ++i) {
        // Even indices draw edge values and odd ones unconstrained values, 1000 of each. The fixed
        // seeds make a failing index reproducible.
        const Config config = i % 2 == 0 ? edge_values.any() : any_values.next();
        auto read = Config::from_toml(to_toml(config));
        ASSERT_TRUE(read.has_value()) << "record " << i << ": " << read.error().message;
        ASSERT_EQ(*read, config) << "record " << i << "\n" << to_toml(config);
    }
}

// Python's tomllib reads every text we write as the same value as our JSON form: the default
// record, random records of any value, and records aimed at the validator's edges.
TEST(ToToml, PythonReadsTheSameRecordAsOurJson) {
    // TOML records are joined with NUL bytes, which the escape test above shows never appear raw
    // in written TOML. JSON records are joined with newlines.
    nurvo::testing::TempDir folder;
    std::string toml_texts;
    std::string json_texts;
    // An ASSERT inside the lambda returns only from the lambda, so a failed write is reported as
    // fatal while the loop goes on adding records.
    auto add = [&](const Config& config) {
        ASSERT_TRUE(config.to_toml(toml_texts));
        toml_texts += '\0';
        ASSERT_TRUE(config.to_json(json_texts));
        json_texts += '\n';
    };
    // One default record plus 500 pairs gives the 1001 records the script must count.
    add(Config::defaults());
    testing::RandomConfig any_values(77);
    testing::RandomSettings edge_values(78);
    for (int i = 0; i < 500; ++i) {
        add(any_values.next());
        add(edge_values.any());
    }
    nurvo::testing::write_file(folder / "texts.toml", toml_texts);
    nurvo::testing::write_file(folder / "texts.json", json_texts);

    const auto python = nurvo::testing::run_python(
        nurvo::testing::source_dir() / "core/config/tests/toml_oracle.py",
        {(folder / "texts.toml").string(), (folder / "texts.json").string()});
    // An empty result is read as python3 being unavailable, so the test is skipped rather than
    // failed.
    if (!python) {
        GTEST_SKIP() << "python3 is not available here";
    }
    EXPECT_EQ(python->exit_code, 0) << python->output;
    EXPECT_EQ(python->output, "ok 1001\n");
}

TEST(FromToml, AcceptedShapes) {
    struct Case {
        std::string_view text;
        std::function<void(Config&)> expected;  // applied to the defaults
    };
    // A missing version key reads as 1, and a text holding only the bytes of the third case reads
    // as empty. Key and section names are case-sensitive, so Version, Video and FPS are ignored
    // like fps_typo. An empty array or table in a section's place keeps its defaults. Cleanup
    // accepts mode and value in any order, ignores extra keys, and takes mode as a one-key table.
    const Case cases[] = {
        {"", [](Config& c) { c.version = 1; }},
        {"\xEF\xBB\xBFversion = 3\n", [](Config&) {}},
        {"\xEF\xBB\xBF", [](Config& c) { c.version = 1; }},
        {"version = 0\n", [](Config& c) { c.version = 0; }},
        {"version = 4294967295\n", [](Config& c) { c.version = 4294967295u; }},
        {"version = 3\n[video]\nfps = 50\n", [](Config& c) { c.video.fps = 50; }},
        {"version = 3\nVersion = 9\n[Video]\nfps = 1\n[video]\nFPS = 1\nfps_typo = 2\n",
         [](Config&) {}},
        {"version = 3\ngeneral = []\nbuffer = {}\n", [](Config&) {}},
        {"version = 3\n[video]\nencoder = \"x264\"\n", [](Config&) {}},
        {"version = 3\n[video]\ncapture = { monitor = [] }\n",
         [](Config& c) { c.video.capture = CaptureMode::monitor; }},
        {"version = 3\n[video.capture.monitor]\n",
         [](Config& c) { c.video.capture = CaptureMode::monitor; }},
        // An array of tables in a section's place: each table is one value in key order.
        {"version = 3\n[[video]]\nmonitor = {}\n[[video]]\ndxgi = {}\n",
         [](Config& c) {
             // Read by position, the first table fills capture and the second fills
             // capture_backend. The same reading makes [[general]] fail below, because a table
             // arrives where a boolean is expected.
             c.video.capture = CaptureMode::monitor;
             c.video.capture_backend = CaptureBackend::dxgi;
         }},
        {"version = 3\n[audio]\nmicrophone_device = \"\"\n",
         [](Config& c) { c.audio.microphone_device = ""; }},
        {"version = 3\n[storage]\ncleanup = { mode = \"never\" }\n",
         [](Config& c) { c.storage.cleanup = Cleanup::never(); }},
        {"version = 3\n[storage.cleanup]\nvalue = 30\nmode = \"older_than_days\"\nextra = 1\n",
         [](Config& c) { c.storage.cleanup = Cleanup::older_than_days(30); }},
        {"version = 3\n[storage.cleanup]\nmode = \"above_gb\"\nvalue = 0\n",
         [](Config& c) { c.storage.cleanup = Cleanup::above_gb(0); }},
        {"version = 3\n[storage.cleanup]\nmode = \"above_gb\"\nvalue = 4294967295\n",
         [](Config& c) { c.storage.cleanup = Cleanup::above_gb(4294967295u); }},
        {"version = 3\n[storage.cleanup]\nmode = { above_gb = {} }\nvalue = 5\n",
         [](Config& c) { c.storage.cleanup = Cleanup::above_gb(5); }},
        {"version = 3\n[storage]\ncleanup = [\"above_gb\", 5, 6]\n",
         [](Config& c) { c.storage.cleanup = Cleanup::above_gb(5); }},
        {"version = 3\n[[games.custom]]\nname = \"A\"\nexe = \"a.exe\"\n[[games.custom]]\nexe = "
         "\"b.exe\"\nname = \"\"\n",
         [](Config& c) {
             c.games.custom = {{"A", "a.exe"}, {"", "b.exe"}};
         }},
        {"version = 3\n[games]\ncustom = [[\"A\", \"a.exe\", 3, true]]\n",
         [](Config& c) {
             // The array form takes name and exe by position and ignores later elements; the array
             // form of cleanup also ignores its third element.
             c.games.custom = {{"A", "a.exe"}};
         }},
    };
    for (const Case& c : cases) {
        Config expected;
        c.expected(expected);
        auto read = Config::from_toml(c.text);
        ASSERT_TRUE(read.has_value()) << c.text << "\n" << read.error().message;
        EXPECT_EQ(*read, expected) << c.text;
    }
}

// A refusal names what was expected; the texts in quotes below are the fixed parts.
TEST(FromToml, RefusedShapes) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> message_parts;
    };
    // 4294967296 fits TOML's 64-bit integers and gets a range message. 99999999999999999999 does
    // not fit, so it fails while parsing and only a line is named. Floats and strings never stand
    // for integers, and a scalar in a section's place names the expected struct. Enum strings
    // match exactly, with no case folding or trimming. Cleanup needs both mode and value, except
    // never, which refuses any value.
    const Case cases[] = {
        {"version = ", {"line 1"}},
        {"version = 3\nversion = 3\n", {"line 2"}},
        {"[video]\nfps = 1\nfps = 2\n", {"fps", "line 3"}},
        {"video.fps = 1\n[video]\n", {"video"}},
        {"version = -1\n", {"invalid value", "-1", "version"}},
        {"version = 4294967296\n", {"invalid value", "4294967296", "version"}},
        {"version = 99999999999999999999\n", {"line 1"}},
        {"version = \"3\"\n", {"invalid type", "version"}},
        {"version = 3.0\n", {"invalid type", "version"}},
        {"[video]\nfps = 60.0\n", {"invalid type", "video.fps", "line 2"}},
        {"[video]\nfps = -1\n", {"invalid value", "video.fps"}},
        {"[video]\nfps = 4294967296\n", {"invalid value", "video.fps"}},
        {"[general]\nautostart = \"yes\"\n", {"invalid type", "a boolean", "general.autostart"}},
        {"general = true\n", {"invalid type", "struct GeneralConfig"}},
        {"buffer = 1\n", {"struct BufferConfig"}},
        {"video = \"x\"\n", {"struct VideoConfig"}},
        {"audio = 1979-05-27\n", {"struct AudioConfig"}},
        {"hotkeys = false\n", {"struct HotkeyConfig"}},
        {"games = 1\n", {"struct GamesConfig"}},
        {"storage = 1\n", {"struct StorageConfig"}},
        {"updates = 1\n", {"struct UpdateConfig"}},
        {"discord = 1\n", {"struct DiscordConfig"}},
        {"ui = 1\n", {"struct UiConfig"}},
        {"overlay = 1\n", {"struct OverlayConfig"}},
        {"[[general]]\nautostart = true\n", {"invalid type", "a boolean"}},
        {"[buffer]\nlocation = \"RAM\"\n", {"unknown variant", "`RAM`", "`ram`, `disk`"}},
        {"[buffer]\nlocation = \" ram\"\n", {"unknown variant"}},
        {"[buffer]\nlocation = \"1\"\n", {"unknown variant"}},
        {"[buffer]\nlocation = 1\n", {"invalid type", "a string or a table"}},
        {"[video]\nencoder = \"x265\"\n",
         {"`auto`, `x264`, `nvenc`, `amf`, `qsv`, `media_foundation`"}},
        {"[video]\ncapture = { monitor = \"\" }\n", {"invalid type", "an empty table or array"}},
        {"[video]\ncapture = { monitor = [1] }\n", {"an empty table or array"}},
        {"[video]\ncapture = {}\n", {"invalid length 0", "exactly one"}},
        {"[video]\ncapture = { monitor = {}, game_window = {} }\n", {"invalid length 2"}},
        {"[video]\ncapture = [\"monitor\"]\n", {"a string or a table"}},
        {"[video]\nmonitor = 1\n", {"invalid type", "a string", "video.monitor"}},
        {"[storage]\nclips_dir = 1\n", {"invalid type", "a path", "storage.clips_dir"}},
        {"[storage]\ncleanup = \"never\"\n", {"adjacently tagged enum Cleanup"}},
        {"[storage]\ncleanup = 5\n", {"adjacently tagged enum Cleanup"}},
        {"[storage]\ncleanup = 1979-05-27T07:32:00Z\n", {"missing field `mode`"}},
        {"[storage.cleanup]\nmode = \"above_gb\"\n", {"missing field `value`"}},
        {"[storage.cleanup]\nmode = \"older_than_days\"\n", {"missing field `value`"}},
        {"[storage.cleanup]\nvalue = 30\n", {"missing field `mode`"}},
        {"[storage.cleanup]\nmode = \"never\"\nvalue = 5\n", {"Cleanup", "Never"}},
        {"[storage.cleanup]\nmode = \"never\"\nvalue = {}\n", {"Cleanup", "Never"}},
        {"[storage.cleanup]\nmode = \"above_gb\"\nvalue = -1\n", {"invalid value"}},
        {"[storage.cleanup]\nmode = \"above_gb\"\nvalue = 4294967296\n", {"invalid value"}},
        {"[storage.cleanup]\nmode = \"above_gb\"\nvalue = 200.0\n", {"invalid type"}},
        {"[storage.cleanup]\nmode = \"sometimes\"\nvalue = 1\n",
         {"unknown variant", "`never`, `older_than_days`, `above_gb`"}},
        {"[storage]\ncleanup = [\"never\"]\n",
         {"invalid length 1", "adjacently tagged enum Cleanup"}},
        {"[storage]\ncleanup = []\n", {"invalid length 0", "adjacently tagged enum Cleanup"}},
        {"[storage]\ncleanup = [1, 30]\n", {"invalid type", "variant identifier"}},
        {"[storage]\ncleanup = [\"never\", 1]\n", {"Cleanup", "Never"}},
        {"[[games.custom]]\nexe = \"a.exe\"\n", {"missing field `name`"}},
        {"[[games.custom]]\nname = \"A\"\n", {"missing field `exe`"}},
        {"[[games.custom]]\nother = 1\n", {"missing field `name`"}},
        {"[games]\ncustom = [[\"A\"]]\n",
         {"invalid length 1", "struct CustomGame with 2 elements"}},
        {"[games]\ncustom = [\"A\"]\n", {"invalid type", "struct CustomGame"}},
        {"[games]\ncustom = {}\n", {"invalid type", "games.custom"}},
        {"[games]\ndisabled = [\"a\", 1]\n", {"invalid type", "games.disabled[1]"}},
        {"[games]\ndisabled = \"a.exe\"\n", {"invalid type", "games.disabled"}},
        {"[ui]\nlanguage = \"a\x01\"\n", {"line 2"}},
        {"[ui]\nlanguage = \"a\x7F\"\n", {"line 2"}},
        {"[ui]\nlanguage = \"\xC3\"\n", {"line 2"}},
        // A table header whose name starts with no key character (a hand edit).
        {"version = 3\n[/overlay]\n", {"line 2"}},
        {"[ui]\n[a./b]\n", {"line 2"}},
    };
    // Each fragment is searched for on its own, so the rest of a message may change and the
    // fragments may come in any order.
    for (const Case& c : cases) {
        auto read = Config::from_toml(c.text);
        ASSERT_FALSE(read.has_value()) << c.text;
        for (std::string_view part : c.message_parts) {
            EXPECT_NE(read.error().message.find(part), std::string::npos)
                << c.text << "\nmessage: " << read.error().message << "\nmissing: " << part;
        }
    }
}

// One bad key fails the whole read; the first bad key in the record's order is the one named.
TEST(FromToml, FirstBadKeyInRecordOrderIsReported) {
    // The video error comes first in the text, but buffer precedes video in the record, so
    // buffer.seconds is the key that must be named.
    auto read = Config::from_toml("[video]\nfps = -1\n[buffer]\nseconds = \"x\"\n");
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().message.find("buffer.seconds"), std::string::npos)
        << read.error().message;
}

}  // namespace
}  // namespace nurvo::config
