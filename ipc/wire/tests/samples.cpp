/*
 * Builds the values that the hand-written texts in samples.h describe, one function per record.
 * Each function sets exactly the values its text holds, so writing the value reproduces the text
 * and reading the text yields an equal value. every_response pairs one Response per kind, several
 * both empty and filled, with its expected compact text. Those texts are built from the header
 * texts with inline_members or plain concatenation. The only text not written by hand is the
 * non-default settings, which comes from the settings' own writer, so the response tests depend on
 * that writer succeeding.
 */
#include "ipc/wire/tests/samples.h"

#include "core/json/parse.h"

// GCC 12 reports a false "may be used uninitialized" inside std::optional<std::string> when a
// fresh record's optional text is set and inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace nurvo::ipc::testing {

// Sets each of the 22 status members to the value status_text holds. recording_seconds is set to
// 0.0 and written as 0.0, while an empty Status writes null for it, so a present zero and an
// absent value stay distinct.
Status sample_status() {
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
    // Positional: name, exe, then hwnd and monitor left absent so they write as null, then
    // fullscreen, exclusive and the reason. This matches the order of the detected object in
    // status_text.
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
    // Each hotkey is written as a three-value array of name, keys and flag, not as an object.
    status.hotkeys = {{"save_clip", "Alt+F10", true}, {"toggle_recording", "Alt+F9", false}};
    status.problem = "no_encoder";
    return status;
}

// Members come in the order path, file_name, bytes, duration_ms, modified, width, height, which is
// also the order the clip's array form takes its seven values. The path holds non-ASCII letters,
// which the text carries unescaped.
ClipEntry sample_clip() {
    return ClipEntry{"C:\\Users\\Åsa\\Videos\\Nurvo\\Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",
                     "Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",
                     52428800,
                     83456,
                     1772917509,
                     1920,
                     1080};
}

AudioDevice sample_device() {
    return AudioDevice{"{0.0.1.00000000}.{5e1a0c3f-8d1b-4a53-9c3e-2f0b5d6a7e11}",
                       "Mikrofon [USB Audio – Ærø]", true, false};
}

// A negative handle checks that hwnd is signed, and the optional monitor is present here. The
// second window in every_response leaves it absent, so it writes null.
WindowInfo sample_window() {
    return WindowInfo{-3932100,      "C:\\Games\\ELDEN RING\\Game\\eldenring.exe",
                      "ELDEN RING™", true,
                      true,          "\\\\.\\DISPLAY1"};
}

// Negative x and y place the monitor left of and above the origin. refresh_hz comes last, and it
// is the value the array-form reading test leaves off.
MonitorInfo sample_monitor() {
    return MonitorInfo{"\\\\.\\DISPLAY2", 2560, 1440, -2560, -120, false, 144};
}

// thumb is left unset and writes as null. fps is a float whose written form must come out as
// exactly 59.94 for the round trip to match.
library::LibraryClip sample_library_clip() {
    library::LibraryClip clip;
    clip.id = "Nurvo 2026-03-07 21-05-09 Elden Ring.mp4";
    clip.file_name = clip.id;
    clip.title = "Elden Ring";
    clip.auto_named = true;
    clip.kind = library::ClipKind::clip;
    clip.game = "Elden Ring";
    clip.recorded = "2026-03-07T21:05:09";
    clip.modified = 1772917509;
    clip.bytes = 52428800;
    clip.duration_ms = 83456;
    clip.width = 1920;
    clip.height = 1080;
    clip.fps = 59.94f;
    clip.audio_tracks = 2;
    clip.readable = true;
    clip.favorite = false;
    clip.collections = {"c1"};
    clip.thumb_key = "00ff00ff00ff00ff";
    clip.markers = {1500, 62000};
    return clip;
}

// The quoted name checks escaping, and the negative updated value checks that the member is
// signed.
library::Collection sample_collection() {
    return library::Collection{
        "c1", "Bosses \"hard\"", {"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4"}, 1772917509, -5};
}

// Members not set here (error, unreadable, the two name and error lists, truncated) must write as
// null, 0, [], [] and false to match scan_report_text.
library::ScanReport sample_scan_report() {
    library::ScanReport report;
    report.dir = "D:\\Clips";
    report.exists = true;
    report.entries = 3;
    report.mp4 = 1;
    report.listed = 1;
    report.other_videos = 1;
    report.other_video_names = {"a.mkv"};
    report.probed = 1;
    report.took_ms = 12;
    return report;
}

library::Listing sample_listing() {
    return library::Listing{"D:\\Clips",
                            {sample_library_clip()},
                            {sample_collection()},
                            "00000000000004d2",
                            sample_scan_report()};
}

}  // namespace nurvo::ipc::testing

namespace nurvo::ipc::testing {

// Drops the record's opening brace and puts the tag in its place. For example, kind "clip" with
// {"path":…} gives {"kind":"clip","path":…}. The record must be an object text with at least one
// member, because the added comma expects one to follow.
std::string inline_members(std::string_view kind, std::string_view record) {
    return R"({"kind":")" + std::string(kind) + "\"," + std::string(record.substr(1));
}

std::vector<ResponseSample> every_response() {
    config::Config settings;
    settings.video.fps = 144;
    settings.audio.microphone_device = "{0.0.1.00000000}.{5e1a}";
    settings.storage.clips_dir = "E:\\Видео";
    // The settings text comes from the settings' own writer, not a hand copy. If writing fails,
    // the whole list is empty and anything looping over it checks nothing.
    std::string settings_text;
    if (!settings.to_json(settings_text)) {
        return {};
    }
    return {
        {{Response::Ok{}}, R"({"kind":"ok"})"},
        {{Response::Pong{"1.1.0", protocol_number}},
         R"({"kind":"pong","version":"1.1.0","protocol":1})"},
        {{sample_status()}, inline_members("status", status_text)},
        {{Status{}},
         R"({"kind":"status","version":"","protocol":0,"platform":"","buffering":false,)"
         R"("buffered_seconds":0.0,"buffer_bytes":0,"buffer_target_seconds":0,)"
         R"("encoder":null,"video":null,"state":"","detected":null,)"
         R"("recording_seconds":null,"capture":null,"games_known":0,"games_db_version":0,)"
         R"("audio_tracks":0,"audio":[],"clips_dir":"","game":null,"last_error":null,)"
         R"("hotkeys":[],"problem":null})"},
        {{sample_clip()}, inline_members("clip", clip_text)},
        {{Response::Clips{}}, R"({"kind":"clips","clips":[]})"},
        {{Response::Clips{{sample_clip(), ClipEntry{}}}},
         R"({"kind":"clips","clips":[)" + std::string(clip_text) +
             R"(,{"path":"","file_name":"","bytes":0,"duration_ms":0,"modified":0,)"
             R"("width":0,"height":0}]})"},
        {{Response::Library{sample_listing()}},
         R"({"kind":"library","listing":)" + std::string(listing_text) + "}"},
        {{Response::Settings{}},
         R"({"kind":"settings","settings":)" + std::string(default_settings_text) +
             R"(,"warnings":[]})"},
        {{Response::Settings{settings, {"video.fps 500 → 240", "clips folder \"X:\\\" missing"}}},
         R"({"kind":"settings","settings":)" + settings_text +
             R"(,"warnings":["video.fps 500 → 240","clips folder \"X:\\\" missing"]})"},
        {{Response::AudioDevices{}}, R"({"kind":"audio_devices","devices":[]})"},
        {{Response::AudioDevices{{sample_device(), sample_device()}}},
         R"({"kind":"audio_devices","devices":[)" + std::string(device_text) + "," +
             std::string(device_text) + "]}"},
        {{Response::Recording{sample_clip()}},
         R"({"kind":"recording","clip":)" + std::string(clip_text) + "}"},
        {{Response::Recording{}}, R"({"kind":"recording","clip":null})"},
        {{Response::RecordingStarted{}}, R"({"kind":"recording_started"})"},
        {{Response::RunningApps{}}, R"({"kind":"running_apps","apps":[]})"},
        {{Response::RunningApps{
             {sample_window(), WindowInfo{1, "a.exe", "", false, false, std::nullopt}}}},
         R"({"kind":"running_apps","apps":[)" + std::string(window_text) +
             R"(,{"hwnd":1,"exe":"a.exe","title":"","fullscreen":false,"maximized":false,)"
             R"("monitor":null}]})"},
        {{Response::Monitors{}}, R"({"kind":"monitors","monitors":[]})"},
        {{Response::Monitors{{sample_monitor()}}},
         R"({"kind":"monitors","monitors":[)" + std::string(monitor_text) + "]}"},
        {{Response::Error{"bad request: trailing characters at line 1 column 16"}},
         R"({"kind":"error","message":"bad request: trailing characters at line 1 column 16"})"},
        {{Response::Error{"line\nbreak \"quoted\" \\ \x01 é"}},
         R"({"kind":"error","message":"line\nbreak \"quoted\" \\ \u0001 é"})"},
    };
}

}  // namespace nurvo::ipc::testing
