// Responses on the wire: every kind's text, the records inside, the tag anywhere or first in an
// array, and the refusals the client reports.

#include "ipc/wire/response.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ipc/wire/tests/samples.h"
#include "ipc/wire/tests/wire_testing.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc {

// Found by argument-dependent lookup because it sits in the namespace of Response, so a failed
// EXPECT_EQ shows the response as its compact text. When to_json yields no text, it prints
// "unwritable" followed by the kind, so even a response that cannot be written still prints.
void PrintTo(const Response& response, std::ostream* out) {
    const auto text = response.to_json();
    *out << (text ? *text : "unwritable " + std::string(response.kind()));
}

namespace {

using testing::refused;

// The tag list that every unknown-tag refusal below ends with, in the order the reader names the
// tags. A kind that is added, removed or reordered changes all of those expected messages.
constexpr std::string_view every_kind =
    "one of `ok`, `pong`, `status`, `clip`, `clips`, `library`, `settings`, `audio_devices`, "
    "`recording`, `recording_started`, `running_apps`, `monitors`, `error`";

// Each sample must write to exactly its hand-written text, and that text must read back to an
// equal response. A difference in member order, number format or escaping fails the first check
// even when reading would accept the text.
TEST(WireResponse, EveryKindWrittenAndReadBack) {
    for (const auto& c : testing::every_response()) {
        EXPECT_EQ(c.response.to_json(), c.text);
        EXPECT_EQ(Response::from_json(c.text), c.response) << c.text;
    }
}

TEST(WireResponse, Reading) {
    // Drops the closing brace of the status members and appends the tag, so the tag comes after
    // all 22 members and the reader must still find it at the end.
    const std::string status_kind_last =
        std::string(testing::status_text.substr(0, testing::status_text.size() - 1)) +
        R"(,"kind":"status"})";
    // Texts that differ from what the writer produces but must read to the same response. They
    // cover the tag in any position and unknown members skipped, even a wrong-typed message on ok.
    // They also cover a null or missing clip, and the array form, where the tag comes first and
    // the payload values follow in member order.
    const struct {
        std::string text;
        Response response;
    } cases[] = {
        // The tag anywhere; members the kind does not have are skipped.
        {status_kind_last, {testing::sample_status()}},
        {testing::with(testing::clip_text, "kind", R"("clip")"), {testing::sample_clip()}},
        {R"({"protocol":1,"zz":{"kind":"ok"},"version":"1.1.0","kind":"pong"})",
         {Response::Pong{"1.1.0", 1}}},
        {R"({"kind":"ok","message":5,"clip":"x"})", {Response::Ok{}}},
        // A recording without its clip, or with null, stopped without a file.
        {R"({"kind":"recording"})", {Response::Recording{}}},
        {R"({"clip":null,"kind":"recording"})", {Response::Recording{}}},
        // Empty lists.
        {R"({"kind":"monitors","monitors":[]})", {Response::Monitors{}}},
        // Library: members other than the listing skipped, wherever they stand.
        {R"({"clips":[],"listing":)" + std::string(testing::listing_text) +
             R"(,"kind":"library","message":null})",
         {Response::Library{testing::sample_listing()}}},
        // The array form: the tag, then the payload values in order.
        {R"(["ok"])", {Response::Ok{}}},
        {R"(["recording_started",1,2])", {Response::RecordingStarted{}}},
        {R"(["pong","1.1.0",1])", {Response::Pong{"1.1.0", 1}}},
        {R"(["error","x"])", {Response::Error{"x"}}},
        {R"(["library",)" + std::string(testing::listing_text) + "]",
         {Response::Library{testing::sample_listing()}}},
        {R"(["library",)" + testing::as_array(testing::listing_text) + "]",
         {Response::Library{testing::sample_listing()}}},
        {R"(["recording",null])", {Response::Recording{}}},
        {R"(["recording",)" + std::string(testing::clip_text) + "]",
         {Response::Recording{testing::sample_clip()}}},
        {R"(["status",)" + testing::as_array(testing::status_text).substr(1),
         {testing::sample_status()}},
        {R"(["clip",)" + testing::as_array(testing::clip_text).substr(1), {testing::sample_clip()}},
        {R"(["monitors",[)" + testing::as_array(testing::monitor_text, 1) + "]]",
         {Response::Monitors{{[] {
             // Status and clip arrays one value short are refused in Refusals, but a monitor array
             // missing its last value is accepted and refresh_hz reads as 0. The expected record
             // is therefore the sample with that member zeroed.
             MonitorInfo monitor = testing::sample_monitor();
             monitor.refresh_hz = 0;  // left off the end of the array
             return monitor;
         }()}}}},
    };
    // The text is streamed on failure so the failing row can be told apart from the others in the
    // table.
    for (const auto& c : cases) {
        EXPECT_EQ(Response::from_json(c.text), c.response) << c.text;
    }
}

// Each text must be refused with the given message. Tags are case-sensitive, and a top-level
// string or number is not a response. A repeated member is refused, not overwritten. protocol must
// be an integer from 0 to 4294967295, so -1, 4294967296 and 1.0 all fail. Anything after the
// closing brace is refused.
TEST(WireResponse, Refusals) {
    // The status members with the tag put first, so members removed or added below still leave a
    // tagged object.
    const std::string status = testing::inline_members("status", testing::status_text);
    // Copied into a std::string so it can be joined to literals with +, which std::string_view
    // does not support.
    const std::string listing(testing::listing_text);
    // An error inside a carried record, a list element or the nested settings refuses the whole
    // response with that inner message. In the array form, too few values name the variant and its
    // member count, e.g. status with 21 of its 22 values. One value too many for pong instead
    // reports 3 against 2 elements.
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {R"({"kind":"Ok"})", "unknown variant `Ok`, expected " + std::string(every_kind)},
        {R"({"kind":"pending"})", "unknown variant `pending`, expected " + std::string(every_kind)},
        {R"({"message":"x"})", "missing field `kind`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"kind":"ok","kind":"ok"})", "duplicate field `kind`"},
        {R"("ok")", R"(invalid type: string "ok", expected internally tagged enum Response)"},
        {R"(7)", "invalid type: integer `7`, expected internally tagged enum Response"},
        {R"({"kind":"pong","version":"1.1.0"})", "missing field `protocol`"},
        {R"({"kind":"pong","protocol":1})", "missing field `version`"},
        {R"({"kind":"pong","version":"1.1.0","protocol":-1})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"kind":"pong","version":"1.1.0","protocol":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"kind":"pong","version":"1.1.0","protocol":1.0})", "invalid type: *, expected u32"},
        {R"({"kind":"pong","version":"1.1.0","protocol":1,"version":"1"})",
         "duplicate field `version`"},
        // The carried records refuse the whole response.
        {testing::without(status, "hotkeys"), "missing field `hotkeys`"},
        {testing::without(testing::without(status, "clips_dir"), "version"),
         "missing field `version`"},
        {testing::with(status, "protocol", "1.0"), "invalid type: *, expected u32"},
        {testing::inserted(status, 5, "buffering", "false"), "duplicate field `buffering`"},
        {testing::without(testing::inline_members("clip", testing::clip_text), "height"),
         "missing field `height`"},
        {R"({"kind":"clips"})", "missing field `clips`"},
        {R"({"kind":"clips","clips":null})", "invalid type: null, expected a sequence"},
        {R"({"kind":"clips","clips":[{"path":"p"}]})", "missing field `file_name`"},
        {R"({"kind":"clips","clips":[5]})", "invalid type: *, expected struct ClipEntry"},
        {R"({"kind":"library"})", "missing field `listing`"},
        {R"({"kind":"library","listing":)" + listing + R"(,"listing":)" + listing + "}",
         "duplicate field `listing`"},
        {R"({"kind":"library","listing":null})", "invalid type: null, expected struct Listing"},
        {R"({"kind":"library","listing":{}})", "missing field `dir`"},
        {R"({"kind":"library","listing":)" + testing::without(listing, "scan") + "}",
         "missing field `scan`"},
        // One bad clip refuses the whole answer.
        {R"({"kind":"library","listing":)" +
             testing::with(listing, "clips",
                           "[" + testing::with(testing::library_clip_text, "fps", "null") + "]") +
             "}",
         "invalid type: null, expected f32"},
        {R"(["library"])",
         "invalid length 0, expected struct variant Response::Library with 1 element"},
        {R"({"kind":"settings","warnings":[]})", "missing field `settings`"},
        {R"({"kind":"settings","settings":{}})", "missing field `warnings`"},
        {R"({"kind":"settings","settings":{},"warnings":[1]})",
         "invalid type: integer `1`, expected a string"},
        {R"({"kind":"settings","settings":{"ui":{"theme":"pink"}},"warnings":[]})",
         "unknown variant `pink`, expected *"},
        {R"({"kind":"audio_devices","devices":{}})", "invalid type: map, expected a sequence"},
        {R"({"kind":"audio_devices","devices":[{"id":"a","name":"b","is_default":true}]})",
         "missing field `is_default_communications`"},
        {R"({"kind":"recording","clip":5})", "invalid type: *, expected struct ClipEntry"},
        {R"({"kind":"running_apps","apps":[{"hwnd":1.5,"exe":"","title":"","fullscreen":true}]})",
         "invalid type: *, expected isize"},
        {R"({"kind":"monitors","monitors":[{"id":"a","width":1920.0}]})",
         "invalid type: *, expected u32"},
        {R"({"kind":"monitors","monitors":[{"id":"a","width":1,"height":1,"x":2147483648}]})",
         "invalid value: *, expected i32"},
        {R"({"kind":"error"})", "missing field `message`"},
        {R"({"kind":"error","message":null})", "invalid type: null, expected a string"},
        // Array form: exactly as many payload values as the kind has.
        {R"(["pong","1.1.0"])",
         "invalid length 1, expected struct variant Response::Pong with 2 elements"},
        {R"(["pong","1.1.0",1,2])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["recording"])",
         "invalid length 0, expected struct variant Response::Recording with 1 element"},
        {R"(["status",)" + testing::as_array(testing::status_text, 1).substr(1),
         "invalid length 21, expected struct variant Response::Status with 22 elements"},
        {R"(["clip",)" + testing::as_array(testing::clip_text, 1).substr(1),
         "invalid length 6, expected struct variant Response::Clip with 7 elements"},
        {R"(["error"])",
         "invalid length 0, expected struct variant Response::Error with 1 element"},
        {R"({"kind":"ok"}x)", "trailing characters"},
    };
    // Only the refusal message is checked; nothing the reader may have produced before failing is
    // inspected.
    for (const auto& c : cases) {
        EXPECT_TRUE(refused(Response::from_json(c.text), c.refusal)) << c.text;
    }
}

TEST(WireResponse, SettingsThatCannotBeWritten) {
    config::Config settings;
    // A clips folder that is not valid UTF-8 makes the settings unwritable. Both the compact and
    // the pretty writer must then refuse with the path message rather than produce text.
    settings.storage.clips_dir = "\xc3";
    const Response response{Response::Settings{settings, {}}};
    EXPECT_TRUE(refused(response.to_json(), "path contains invalid UTF-8 characters"));
    EXPECT_TRUE(refused(response.to_json_pretty(), "path contains invalid UTF-8 characters"));
}

}  // namespace
}  // namespace nurvo::ipc
