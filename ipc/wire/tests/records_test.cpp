// Conformance of the records the pipe carries, one table per record from its member table.

#include <gtest/gtest.h>

#include "ipc/wire/clip_entry.h"
#include "ipc/wire/device_records.h"
#include "ipc/wire/status.h"
#include "ipc/wire/tests/conformance.h"

namespace nurvo::ipc {
namespace {

using testing::Absent;
using testing::check_record;
using testing::RecordSpec;
using testing::Type;

TEST(WireRecords, ClipEntry) {
    const RecordSpec spec{
        "struct ClipEntry",
        R"({"path":"C:\\Users\\Åsa\\Videos\\Nurvo\\Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",)"
        R"("file_name":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4","bytes":52428800,)"
        R"("duration_ms":83456,"modified":1772917509,"width":1920,"height":1080})",
        {
            {"path", Type::string},
            {"file_name", Type::string},
            {"bytes", Type::u64},
            {"duration_ms", Type::u64},
            {"modified", Type::i64},
            {"width", Type::u32},
            {"height", Type::u32},
        }};
    const ClipEntry clip{"C:\\Users\\Åsa\\Videos\\Nurvo\\Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",
                         "Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",
                         52428800,
                         83456,
                         1772917509,
                         1920,
                         1080};
    check_record(spec, clip);
}

TEST(WireRecords, AudioDevice) {
    const RecordSpec spec{"struct AudioDevice",
                          R"({"id":"{0.0.1.00000000}.{5e1a0c3f-8d1b-4a53-9c3e-2f0b5d6a7e11}",)"
                          R"("name":"Mikrofon [USB Audio – Ærø]","is_default":true,)"
                          R"("is_default_communications":false})",
                          {
                              {"id", Type::string},
                              {"name", Type::string},
                              {"is_default", Type::boolean},
                              {"is_default_communications", Type::boolean},
                          }};
    const AudioDevice device{"{0.0.1.00000000}.{5e1a0c3f-8d1b-4a53-9c3e-2f0b5d6a7e11}",
                             "Mikrofon [USB Audio – Ærø]", true, false};
    check_record(spec, device);
}

TEST(WireRecords, WindowInfo) {
    const RecordSpec spec{
        "struct WindowInfo",
        R"({"hwnd":-3932100,"exe":"C:\\Games\\ELDEN RING\\Game\\eldenring.exe",)"
        R"("title":"ELDEN RING™","fullscreen":true,"maximized":true,"monitor":"\\\\.\\DISPLAY1"})",
        {
            {"hwnd", Type::isize},
            {"exe", Type::string},
            {"title", Type::string},
            {"fullscreen", Type::boolean},
            {"maximized", Type::boolean, Absent::takes_default, "false"},
            {"monitor", Type::optional_string, Absent::none, "null"},
        }};
    const WindowInfo window{-3932100,      "C:\\Games\\ELDEN RING\\Game\\eldenring.exe",
                            "ELDEN RING™", true,
                            true,          "\\\\.\\DISPLAY1"};
    check_record(spec, window);
}

TEST(WireRecords, MonitorInfo) {
    const RecordSpec spec{
        "struct MonitorInfo",
        R"({"id":"\\\\.\\DISPLAY2","width":2560,"height":1440,"x":-2560,"y":-120,)"
        R"("primary":false,"refresh_hz":144})",
        {
            {"id", Type::string},
            {"width", Type::u32},
            {"height", Type::u32},
            {"x", Type::i32},
            {"y", Type::i32},
            {"primary", Type::boolean},
            {"refresh_hz", Type::u32, Absent::takes_default, "0"},
        }};
    const MonitorInfo monitor{"\\\\.\\DISPLAY2", 2560, 1440, -2560, -120, false, 144};
    check_record(spec, monitor);
}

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
    const DetectedGame game{
        "Counter-Strike 2",           "cs2.exe", -131072, "\\\\.\\DISPLAY1", true, false,
        DetectionReason::known_window};
    check_record(spec, game);
}

// The status as the window receives it: the 22 members alone.
constexpr std::string_view status_golden =
    R"({"version":"1.1.0","protocol":1,"platform":"windows","buffering":true,)"
    R"("buffered_seconds":12.5,"buffer_bytes":73400320,"buffer_target_seconds":60,)"
    R"("encoder":"NVENC H.264 · p5 · 2 B-frames · 20/30 Mbps · 1080p60","video":"1920×1080",)"
    R"("state":"buffering","detected":{"name":"Elden Ring","exe":"eldenring.exe",)"
    R"("hwnd":null,"monitor":null,"fullscreen":true,"exclusive":true,"reason":"fullscreen"},)"
    R"("recording_seconds":0.0,"capture":"window capture: 60 fps","games_known":412,)"
    R"("games_db_version":7,"audio_tracks":2,"audio":["System audio: running","Microphone: muted"],)"
    R"("clips_dir":"D:\\Clips","game":"Elden Ring","last_error":"the replay buffer is off",)"
    R"("hotkeys":[["save_clip","Alt+F10",true],["toggle_recording","Alt+F9",false]],)"
    R"("problem":"no_encoder"})";

Status golden_status() {
    Status status;
    status.version = "1.1.0";
    status.protocol = 1;
    status.platform = "windows";
    status.buffering = true;
    status.buffered_seconds = 12.5;
    status.buffer_bytes = 73400320;
    status.buffer_target_seconds = 60;
    status.encoder = "NVENC H.264 · p5 · 2 B-frames · 20/30 Mbps · 1080p60";
    status.video = "1920×1080";
    status.state = "buffering";
    status.detected = DetectedGame{"Elden Ring",
                                   "eldenring.exe",
                                   std::nullopt,
                                   std::nullopt,
                                   true,
                                   true,
                                   DetectionReason::fullscreen};
    status.recording_seconds = 0.0;
    status.capture = "window capture: 60 fps";
    status.games_known = 412;
    status.games_db_version = 7;
    status.audio_tracks = 2;
    status.audio = {"System audio: running", "Microphone: muted"};
    status.clips_dir = "D:\\Clips";
    status.game = "Elden Ring";
    status.last_error = "the replay buffer is off";
    status.hotkeys = {{"save_clip", "Alt+F10", true}, {"toggle_recording", "Alt+F9", false}};
    status.problem = "no_encoder";
    return status;
}

TEST(WireRecords, Status) {
    const RecordSpec spec{
        "struct Status",
        status_golden,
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
    check_record(spec, golden_status());
}

TEST(WireRecords, StatusEdges) {
    using testing::read_text;
    using testing::refused;
    using testing::with;
    using testing::without;
    const std::string golden(status_golden);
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
    Status infinite = golden_status();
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
    const std::string golden =
        R"({"name":"a","exe":"a.exe","hwnd":1,"monitor":null,"fullscreen":false,)"
        R"("exclusive":false,"reason":@})";
    auto with_reason = [&](std::string_view reason) {
        std::string text = golden;
        text.replace(text.find('@'), 1, reason);
        return read_text<DetectedGame>(text);
    };
    for (auto [text, reason] :
         {std::pair{R"("known_foreground")", DetectionReason::known_foreground},
          std::pair{R"({"known_window":null})", DetectionReason::known_window},
          std::pair{R"({"fullscreen":{}})", DetectionReason::fullscreen}}) {
        const auto game = with_reason(text);
        ASSERT_TRUE(game.has_value()) << game.error().message;
        EXPECT_EQ(game->reason, reason) << text;
    }
    EXPECT_TRUE(
        refused(with_reason(R"({})"), "invalid value: map, expected map with a single key"));
    EXPECT_TRUE(
        refused(with_reason(R"({"fullscreen":1})"), "invalid type: *, expected unit variant"));
}

TEST(WireRecords, FileTimeToUnixSeconds) {
    struct Case {
        std::uint64_t filetime;
        std::int64_t seconds;
    };
    constexpr std::uint64_t epoch = 116444736000000000ULL;
    const Case cases[] = {
        {0, 0},
        {epoch - 1, 0},
        {epoch, 0},
        {epoch + 9999999, 0},
        {epoch + 10000000, 1},
        {epoch + 19999999, 1},
        // 2026-03-07 21:05:09 UTC
        {epoch + 1772917509ULL * 10000000ULL + 5, 1772917509},
        {UINT64_MAX, static_cast<std::int64_t>((UINT64_MAX - epoch) / 10000000ULL)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unix_seconds_from_filetime(c.filetime), c.seconds) << c.filetime;
    }
}

}  // namespace
}  // namespace nurvo::ipc
