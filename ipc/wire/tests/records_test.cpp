// Conformance of the records the pipe carries, one table per record from its member table.

#include <gtest/gtest.h>

#include "ipc/wire/clip_entry.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/status.h"
#include "ipc/wire/tests/conformance.h"
#include "ipc/wire/tests/samples.h"

namespace nurvo::ipc {
namespace {

using testing::Absent;
using testing::check_record;
using testing::RecordSpec;
using testing::Type;

// Each spec holds the record's type name in the form that refusal texts use, its golden compact
// text, and its members in written order with their wire types; the test pairs the spec with a
// sample value.
TEST(WireRecords, ClipEntry) {
    const RecordSpec spec{"struct ClipEntry",
                          testing::clip_text,
                          {
                              {"path", Type::string},
                              {"file_name", Type::string},
                              {"bytes", Type::u64},
                              {"duration_ms", Type::u64},
                              {"modified", Type::i64},
                              {"width", Type::u32},
                              {"height", Type::u32},
                          }};
    // The sample record is the value that the golden text stands for.
    check_record(spec, testing::sample_clip());
}

TEST(WireRecords, AudioDevice) {
    const RecordSpec spec{"struct AudioDevice",
                          testing::device_text,
                          {
                              {"id", Type::string},
                              {"name", Type::string},
                              {"is_default", Type::boolean},
                              {"is_default_communications", Type::boolean},
                          }};
    check_record(spec, testing::sample_device());
}

TEST(WireRecords, WindowInfo) {
    // maximized and monitor are the only members here that carry an Absent rule and a text, false
    // and null; the other members have neither.
    const RecordSpec spec{"struct WindowInfo",
                          testing::window_text,
                          {
                              {"hwnd", Type::isize},
                              {"exe", Type::string},
                              {"title", Type::string},
                              {"fullscreen", Type::boolean},
                              {"maximized", Type::boolean, Absent::takes_default, "false"},
                              {"monitor", Type::optional_string, Absent::none, "null"},
                          }};
    check_record(spec, testing::sample_window());
}

// refresh_hz is the only member of this record with an Absent rule, and its text is 0.
TEST(WireRecords, MonitorInfo) {
    const RecordSpec spec{"struct MonitorInfo",
                          testing::monitor_text,
                          {
                              {"id", Type::string},
                              {"width", Type::u32},
                              {"height", Type::u32},
                              {"x", Type::i32},
                              {"y", Type::i32},
                              {"primary", Type::boolean},
                              {"refresh_hz", Type::u32, Absent::takes_default, "0"},
                          }};
    check_record(spec, testing::sample_monitor());
}

// The golden text is written inline here: a negative hwnd for the signed isize, a monitor string
// whose JSON escapes double each backslash, and the reason as a bare string.
TEST(WireRecords, DetectedGame) {
    const RecordSpec spec{
        "struct DetectedGame",
        R"({"name":"Counter-Strike 2","exe":"cs2.exe","hwnd":-131072,"monitor":"\\\\.\\DISPLAY1",)"
        R"("fullscreen":true,"exclusive":false,"reason":"known_window"})",
        {
            {"name", Type::string},
            {"exe", Type::string},
            {"hwnd", Type::optional_isize, Absent::none, "null"},
            {"monitor", Type::optional_string, Absent::none, "null"},
            {"fullscreen", Type::boolean},
            {"exclusive", Type::boolean},
            {"reason", Type::reason},
        }};
    // The members are given in the same order as the golden text, and the C++ literal's escapes
    // give the same characters that the JSON text carries.
    const DetectedGame game{
        "Counter-Strike 2",           "cs2.exe", -131072, "\\\\.\\DISPLAY1", true, false,
        DetectionReason::known_window};
    check_record(spec, game);
}

// detected is the one nested record, and it is named by its own type name; the members with no
// Absent rule are the ones a text must contain.
TEST(WireRecords, Status) {
    const RecordSpec spec{
        "struct Status",
        testing::status_text,
        {
            {"version", Type::string},
            {"protocol", Type::u32},
            {"platform", Type::string},
            {"buffering", Type::boolean},
            {"buffered_seconds", Type::f64},
            {"buffer_bytes", Type::u64},
            {"buffer_target_seconds", Type::u32},
            {"encoder", Type::optional_string, Absent::none, "null"},
            {"video", Type::optional_string, Absent::none, "null"},
            {"state", Type::string, Absent::takes_default, R"("")"},
            {"detected", Type::optional_record, Absent::none, "null", "struct DetectedGame"},
            {"recording_seconds", Type::optional_f64, Absent::none, "null"},
            {"capture", Type::optional_string, Absent::none, "null"},
            {"games_known", Type::u32, Absent::takes_default, "0"},
            {"games_db_version", Type::u32, Absent::takes_default, "0"},
            {"audio_tracks", Type::u32},
            {"audio", Type::string_list, Absent::takes_default, "[]"},
            {"clips_dir", Type::string},
            {"game", Type::optional_string, Absent::none, "null"},
            {"last_error", Type::optional_string, Absent::none, "null"},
            {"hotkeys", Type::hotkey_list},
            {"problem", Type::optional_string, Absent::none, "null"},
        }};
    check_record(spec, testing::sample_status());
}

TEST(WireRecords, StatusEdges) {
    using testing::read_text;
    using testing::refused;
    using testing::with;
    using testing::without;
    // Every edge case below edits this golden text, so each one differs from a valid status in
    // exactly the way it names.
    const std::string golden(testing::status_text);
    // Missing both version and clips_dir names version, the first in order.
    EXPECT_TRUE(refused(read_text<Status>(without(without(golden, "clips_dir"), "version")),
                        "missing field `version`"));
    // recording_seconds 0 is a session that has written nothing yet, not none.
    auto status = read_text<Status>(with(golden, "recording_seconds", "0"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->recording_seconds, 0.0);
    // A whole buffered_seconds is a double; protocol 1.0 is not an integer.
    status = read_text<Status>(with(golden, "buffered_seconds", "12"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->buffered_seconds, 12.0);
    EXPECT_TRUE(refused(read_text<Status>(with(golden, "protocol", "1.0")),
                        "invalid type: floating point `1.0`, expected u32"));
    // Non-finite doubles are written as null.
    Status infinite = testing::sample_status();
    infinite.buffered_seconds = std::numeric_limits<double>::infinity();
    infinite.recording_seconds = std::numeric_limits<double>::quiet_NaN();
    const std::string written = testing::compact(infinite);
    EXPECT_NE(written.find(R"("buffered_seconds":null,)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("recording_seconds":null,)"), std::string::npos) << written;
    // A status without values: every member written, null where there is none, empty lists.
    EXPECT_EQ(testing::compact(Status{}),
              R"({"version":"","protocol":0,"platform":"","buffering":false,)"
              R"("buffered_seconds":0.0,"buffer_bytes":0,"buffer_target_seconds":0,)"
              R"("encoder":null,"video":null,"state":"","detected":null,)"
              R"("recording_seconds":null,"capture":null,"games_known":0,"games_db_version":0,)"
              R"("audio_tracks":0,"audio":[],"clips_dir":"","game":null,"last_error":null,)"
              R"("hotkeys":[],"problem":null})");
}

TEST(WireRecords, DetectionReasonForms) {
    using testing::read_text;
    using testing::refused;
    // The '@' marks where each test's reason text is put into an otherwise valid record.
    const std::string golden =
        R"({"name":"a","exe":"a.exe","hwnd":1,"monitor":null,"fullscreen":false,)"
        R"("exclusive":false,"reason":@})";
    // Only the first '@' is replaced; the golden text has exactly one.
    auto with_reason = [&](std::string_view reason) {
        std::string text = golden;
        text.replace(text.find('@'), 1, reason);
        return read_text<DetectedGame>(text);
    };
    // Three forms are accepted: a bare variant name, and a map with one key whose value is either
    // null or an empty object.
    for (auto [text, reason] :
         {std::pair{R"("known_foreground")", DetectionReason::known_foreground},
          std::pair{R"({"known_window":null})", DetectionReason::known_window},
          std::pair{R"({"fullscreen":{}})", DetectionReason::fullscreen}}) {
        const auto game = with_reason(text);
        ASSERT_TRUE(game.has_value()) << game.error().message;
        EXPECT_EQ(game->reason, reason) << text;
    }
    // An empty map has no variant key and is refused; a number as the key's value is refused
    // because the variant carries no data.
    EXPECT_TRUE(
        refused(with_reason(R"({})"), "invalid value: map, expected map with a single key"));
    EXPECT_TRUE(
        refused(with_reason(R"({"fullscreen":1})"), "invalid type: *, expected unit variant"));
}

}  // namespace
}  // namespace nurvo::ipc
