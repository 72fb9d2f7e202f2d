// Requests on the wire: every command's text, the tag anywhere or first in an array, payload
// members and the refusals a bad request is answered with.

#include "ipc/wire/request.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ipc/wire/tests/samples.h"
#include "ipc/wire/tests/wire_testing.h"

// GCC 12 reports a false "may be used uninitialized" inside std::optional<std::string> when a
// fresh record's optional text is set and inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc {

// gtest finds this PrintTo by argument lookup in the Request's namespace and uses it in failure
// messages; a request that cannot be written shows as "unwritable" followed by its command name.
void PrintTo(const Request& request, std::ostream* out) {
    const auto text = request.to_json();
    *out << (text ? *text : "unwritable " + std::string(request.command()));
}

namespace {

using testing::refused;

// The command names in the order that unknown-variant refusals list them; adding or moving a
// command changes this text and every refusal that quotes it.
constexpr std::string_view every_command =
    "one of `ping`, `status`, `start_buffer`, `stop_buffer`, `resume_auto`, `start_recording`, "
    "`stop_recording`, `toggle_recording`, `running_apps`, `monitors`, `show_window`, "
    "`open_url`, `save_clip`, `list_clips`, `library`, `get_settings`, `set_settings`, "
    "`audio_devices`, `shutdown`";

// A buffer length other than the default and a clips_dir holding a backslash, quotes and ñ, so the
// settings payload checks escaping and non-ASCII text.
config::Config custom_settings() {
    config::Config settings;
    settings.buffer.seconds = 120;
    settings.storage.clips_dir = "D:\\Clips \"ñ\"";
    return settings;
}

// Each text is exactly what to_json writes, and reading it back gives an equal request; save_clip
// with no seconds writes an explicit null, and 4294967295 is the largest u32.
TEST(WireRequest, EveryCommandWrittenAndReadBack) {
    const struct {
        Request request;
        std::string text;
    } cases[] = {
        {{Request::Ping{}}, R"({"cmd":"ping"})"},
        {{Request::Status{}}, R"({"cmd":"status"})"},
        {{Request::StartBuffer{}}, R"({"cmd":"start_buffer"})"},
        {{Request::StopBuffer{}}, R"({"cmd":"stop_buffer"})"},
        {{Request::ResumeAuto{}}, R"({"cmd":"resume_auto"})"},
        {{Request::StartRecording{}}, R"({"cmd":"start_recording"})"},
        {{Request::StopRecording{}}, R"({"cmd":"stop_recording"})"},
        {{Request::ToggleRecording{}}, R"({"cmd":"toggle_recording"})"},
        {{Request::RunningApps{}}, R"({"cmd":"running_apps"})"},
        {{Request::Monitors{}}, R"({"cmd":"monitors"})"},
        {{Request::ShowWindow{}}, R"({"cmd":"show_window"})"},
        {{Request::OpenUrl{"nurvo://clip/a b.mp4?x=\"1\"&é"}},
         R"({"cmd":"open_url","url":"nurvo://clip/a b.mp4?x=\"1\"&é"})"},
        {{Request::SaveClip{}}, R"({"cmd":"save_clip","seconds":null})"},
        {{Request::SaveClip{30}}, R"({"cmd":"save_clip","seconds":30})"},
        {{Request::SaveClip{4294967295}}, R"({"cmd":"save_clip","seconds":4294967295})"},
        {{Request::ListClips{}}, R"({"cmd":"list_clips"})"},
        {{Request::Library{}}, R"({"cmd":"library"})"},
        {{Request::GetSettings{}}, R"({"cmd":"get_settings"})"},
        {{Request::SetSettings{}},
         R"({"cmd":"set_settings","settings":)" + std::string(testing::default_settings_text) +
             "}"},
        {{Request::AudioDevices{}}, R"({"cmd":"audio_devices"})"},
        {{Request::Shutdown{}}, R"({"cmd":"shutdown"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.to_json(), c.text);
        EXPECT_EQ(Request::from_json(c.text), c.request) << c.text;
    }
    // The text of the custom settings is not spelled out, so only its round trip is checked.
    const Request custom{Request::SetSettings{custom_settings()}};
    const auto text = custom.to_json();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(Request::from_json(*text), custom) << *text;
}

// When reading, the tag may come anywhere and other members are ignored; a cmd nested inside
// another member does not count, and a repeated seconds is accepted for status because status has
// no payload.
TEST(WireRequest, Reading) {
    const struct {
        std::string text;
        Request request;
    } cases[] = {
        // The tag anywhere; other members of a command without payload are ignored.
        {R"({"seconds":30,"cmd":"save_clip"})", {Request::SaveClip{30}}},
        {R"({"cmd":"ping","seconds":"x","url":5,"settings":[1,{"a":null}]})", {Request::Ping{}}},
        {R"({"x":{"cmd":"status"},"cmd":"ping"})", {Request::Ping{}}},
        {R"({"cmd":"status","seconds":1,"seconds":-2})", {Request::Status{}}},
        {R"({"cmd":"save_clip"})", {Request::SaveClip{}}},
        {R"({"cmd":"save_clip","seconds":null})", {Request::SaveClip{}}},
        {R"({"cmd":"save_clip","seconds":0})", {Request::SaveClip{0}}},
        {R"({"cmd":"save_clip","Seconds":5,"extra":true})", {Request::SaveClip{}}},
        {R"({"url":"u","cmd":"open_url"})", {Request::OpenUrl{"u"}}},
        {R"({"cmd":"open_url","url":""})", {Request::OpenUrl{""}}},
        {R"({"cmd":"set_settings","settings":{"buffer":{"seconds":120},)"
         R"("storage":{"clips_dir":"D:\\Clips \"ñ\""}}})",
         {Request::SetSettings{[] {
             // Members left out of the settings text are filled from their defaults, so the
             // expected value starts from custom_settings and then gets the version that reading
             // supplies.
             config::Config settings = custom_settings();
             settings.version = 1;  // an absent version reads as 1
             return settings;
         }()}}},
        // The array form: the tag, then the payload values in order.
        {R"(["ping"])", {Request::Ping{}}},
        {R"(["ping",1,"two",null])", {Request::Ping{}}},
        {R"(["save_clip",30])", {Request::SaveClip{30}}},
        {R"(["save_clip",null])", {Request::SaveClip{}}},
        {R"(["open_url","u"])", {Request::OpenUrl{"u"}}},
        {R"(["set_settings",{}])", {Request::SetSettings{[] {
             // An empty settings object reads as default settings with version 1.
             config::Config settings;
             settings.version = 1;
             return settings;
         }()}}},
        // White space around the value.
        {" \t\r\n{\"cmd\" : \"ping\"} \t\r\n", {Request::Ping{}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Request::from_json(c.text), c.request) << c.text;
    }
}

// Tags match only in lowercase and only under the exact key cmd, and a bare string is not a
// request. A repeated cmd is refused even when both values agree. Whole numbers written as floats,
// such as 30.0 or 3e1, are refused for seconds. In the array form, too few and too many payload
// values give different refusal texts.
TEST(WireRequest, Refusals) {
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {R"("Ping")", R"(invalid type: string "Ping", expected internally tagged enum Request)"},
        {R"("ping")", R"(invalid type: string "ping", expected internally tagged enum Request)"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Request"},
        {"null", "invalid type: null, expected internally tagged enum Request"},
        {"true", "invalid type: *, expected internally tagged enum Request"},
        {R"({"cmd":"Ping"})", "unknown variant `Ping`, expected " + std::string(every_command)},
        {R"({"cmd":"mark_moment"})",
         "unknown variant `mark_moment`, expected " + std::string(every_command)},
        {R"({"cmd":""})", "unknown variant ``, expected " + std::string(every_command)},
        {R"(["Ping"])", "unknown variant `Ping`, expected " + std::string(every_command)},
        {R"({})", "missing field `cmd`"},
        {R"({"seconds":30,"Cmd":"save_clip"})", "missing field `cmd`"},
        {R"([])", "missing field `cmd`"},
        {R"({"cmd":5})", "invalid type: integer `5`, expected variant identifier"},
        {R"({"cmd":null})", "invalid type: null, expected variant identifier"},
        {R"({"cmd":["ping"]})", "invalid type: sequence, expected variant identifier"},
        {R"([5])", "invalid type: integer `5`, expected variant identifier"},
        {R"({"cmd":"ping","cmd":"ping"})", "duplicate field `cmd`"},
        {R"({"cmd":"ping","seconds":1,"cmd":"status"})", "duplicate field `cmd`"},
        // The first error in reading order wins.
        {R"({"cmd":"nope","cmd":"ping"})", "unknown variant `nope`, expected *"},
        {R"({"cmd":"ping","cmd":5})", "duplicate field `cmd`"},
        // seconds: an unsigned 32-bit integer or null.
        {R"({"cmd":"save_clip","seconds":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"cmd":"save_clip","seconds":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"cmd":"save_clip","seconds":1.5})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"cmd":"save_clip","seconds":30.0})", "invalid type: *, expected u32"},
        {R"({"cmd":"save_clip","seconds":3e1})", "invalid type: *, expected u32"},
        {R"({"cmd":"save_clip","seconds":18446744073709551616})", "invalid type: *, expected u32"},
        {R"({"cmd":"save_clip","seconds":"30"})", R"(invalid type: string "30", expected u32)"},
        {R"({"cmd":"save_clip","seconds":true})", "invalid type: *, expected u32"},
        {R"({"cmd":"save_clip","seconds":1,"seconds":2})", "duplicate field `seconds`"},
        {R"({"cmd":"save_clip","seconds":null,"seconds":null})", "duplicate field `seconds`"},
        {R"({"cmd":"open_url"})", "missing field `url`"},
        {R"({"cmd":"open_url","url":null})", "invalid type: null, expected a string"},
        {R"({"cmd":"open_url","url":7})", "invalid type: integer `7`, expected a string"},
        {R"({"cmd":"set_settings"})", "missing field `settings`"},
        {R"({"cmd":"set_settings","settings":null})", "invalid type: null, expected struct Config"},
        // The settings' own errors pass through.
        {R"({"cmd":"set_settings","settings":{"buffer":{"seconds":"x"}}})",
         R"(invalid type: string "x", expected u32)"},
        // Array form: exactly as many payload values as the command has.
        {R"(["save_clip"])",
         "invalid length 0, expected struct variant Request::SaveClip with 1 element"},
        {R"(["save_clip",30,1])", "invalid length 2, expected 1 element in sequence"},
        {R"(["save_clip",-1])", "invalid value: integer `-1`, expected u32"},
        {R"(["open_url"])",
         "invalid length 0, expected struct variant Request::OpenUrl with 1 element"},
        {R"(["set_settings"])",
         "invalid length 0, expected struct variant Request::SetSettings with 1 element"},
        // Not one JSON value.
        {R"({"cmd":"ping"} x)", "trailing characters"},
        {R"({"cmd":"ping"}{"cmd":"ping"})", "trailing characters"},
        {"", "EOF while parsing a value"},
        {R"({"cmd":"ping")", "EOF while parsing an object"},
    };
    // Each refusal is matched against the error message, which carries a position after it.
    for (const auto& c : cases) {
        EXPECT_TRUE(refused(Request::from_json(c.text), c.refusal)) << c.text;
    }
}

TEST(WireRequest, ErrorTextsCarryTheirPlace) {
    EXPECT_EQ(
        Request::from_json(R"({"cmd":"Ping"})").error().message,
        "unknown variant `Ping`, expected " + std::string(every_command) + " at line 1 column 13");
    EXPECT_EQ(Request::from_json(R"({"cmd":"ping"} x)").error().message,
              "trailing characters at line 1 column 16");
    EXPECT_EQ(Request::from_json("{\"cmd\":\"save_clip\",\n\"seconds\":-1}").error().message,
              "invalid value: integer `-1`, expected u32 at line 2 column 12");
}

TEST(WireRequest, NestingLimit) {
    // nested(depth) wraps depth-1 arrays inside the request object, so nested(128) holds the
    // object and 127 arrays.
    auto nested = [](int depth) {
        // The request object is the first level.
        return R"({"cmd":"ping","x":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
               "}";
    };
    // 128 levels are read, and a 129th is refused.
    EXPECT_EQ(Request::from_json(nested(128)), Request{Request::Ping{}});
    EXPECT_TRUE(refused(Request::from_json(nested(129)), "recursion limit exceeded"));
    // An unclosed run of 100000 brackets hits the nesting limit before the end of the text, so the
    // refusal is the recursion limit, not an end-of-file error.
    EXPECT_TRUE(refused(Request::from_json(std::string(100000, '[')), "recursion limit exceeded"));
}

TEST(WireRequest, SettingsThatCannotBeWritten) {
    config::Config settings;
    // The byte 0xff cannot appear in UTF-8, so the path cannot be put into JSON text.
    settings.storage.clips_dir = "D:\\\xff";
    const auto text = Request{Request::SetSettings{settings}}.to_json();
    // Writing returns an error instead of a text.
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace nurvo::ipc
