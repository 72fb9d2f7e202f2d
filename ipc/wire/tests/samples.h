/*
 * Holds the expected compact JSON for each sample record, written by hand, next to declarations of
 * the samples.cpp functions that build the matching values. Tests write a sample and compare the
 * result byte for byte with its text, then read the text back and compare it with the sample, so a
 * text and its builder must change together. Member order in each text is the order the writer
 * emits, and for clip and status it is also the order the array form takes values. inline_members
 * and every_response combine these texts into whole tagged responses.
 */
#pragma once
// Sample records with their compact texts, written out by hand from the member tables.

#include <string>
#include <string_view>
#include <vector>

#include "core/library/listing.h"
#include "core/records/records.h"
#include "ipc/wire/clip_entry.h"
#include "ipc/wire/response.h"
#include "ipc/wire/status.h"

namespace nurvo::ipc::testing {

// The status as the window receives it: the 22 members alone.
inline constexpr std::string_view status_text =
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
Status sample_status();

// Seven members, in the same order the clip's array form expects its values.
inline constexpr std::string_view clip_text =
    R"({"path":"C:\\Users\\Åsa\\Videos\\Nurvo\\Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",)"
    R"("file_name":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4","bytes":52428800,)"
    R"("duration_ms":83456,"modified":1772917509,"width":1920,"height":1080})";
ClipEntry sample_clip();

// is_default_communications comes last; reading refuses a device that lacks it.
inline constexpr std::string_view device_text =
    R"({"id":"{0.0.1.00000000}.{5e1a0c3f-8d1b-4a53-9c3e-2f0b5d6a7e11}",)"
    R"("name":"Mikrofon [USB Audio – Ærø]","is_default":true,)"
    R"("is_default_communications":false})";
AudioDevice sample_device();

inline constexpr std::string_view window_text =
    R"({"hwnd":-3932100,"exe":"C:\\Games\\ELDEN RING\\Game\\eldenring.exe",)"
    R"("title":"ELDEN RING™","fullscreen":true,"maximized":true,"monitor":"\\\\.\\DISPLAY1"})";
WindowInfo sample_window();

// The y offset is negative as well as x, so both signed members are exercised.
inline constexpr std::string_view monitor_text =
    R"({"id":"\\\\.\\DISPLAY2","width":2560,"height":1440,"x":-2560,"y":-120,)"
    R"("primary":false,"refresh_hz":144})";
MonitorInfo sample_monitor();

// A library listing: one clip with markers, one collection, the scan report.
inline constexpr std::string_view library_clip_text =
    R"({"id":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",)"
    R"("file_name":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4","title":"Elden Ring",)"
    R"("auto_named":true,"kind":"clip","game":"Elden Ring","recorded":"2026-03-07T21:05:09",)"
    R"("modified":1772917509,"bytes":52428800,"duration_ms":83456,"width":1920,"height":1080,)"
    R"("fps":59.94,"audio_tracks":2,"readable":true,"favorite":false,"collections":["c1"],)"
    R"("thumb":null,"thumb_key":"00ff00ff00ff00ff","markers":[1500,62000]})";
library::LibraryClip sample_library_clip();

// The name's quotes appear escaped as \" inside the text, and updated is negative.
inline constexpr std::string_view collection_text =
    R"({"id":"c1","name":"Bosses \"hard\"","clips":[)"
    R"("Nurvo 2026-03-07 21-05-09 Elden Ring.mp4"],"created":1772917509,"updated":-5})";
library::Collection sample_collection();

// Lists every scan member, including those sample_scan_report leaves at their defaults, because
// the writer emits them all.
inline constexpr std::string_view scan_report_text =
    R"({"dir":"D:\\Clips","exists":true,"error":null,)"
    R"("entries":3,"mp4":1,"listed":1,"other_videos":1,"other_video_names":["a.mkv"],)"
    R"("unreadable":0,"unreadable_names":[],"errors":[],"probed":1,"truncated":false,)"
    R"("took_ms":12})";
library::ScanReport sample_scan_report();

// Written out whole rather than assembled from the texts above.
inline constexpr std::string_view listing_text =
    R"({"dir":"D:\\Clips","clips":[{"id":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4",)"
    R"("file_name":"Nurvo 2026-03-07 21-05-09 Elden Ring.mp4","title":"Elden Ring",)"
    R"("auto_named":true,"kind":"clip","game":"Elden Ring","recorded":"2026-03-07T21:05:09",)"
    R"("modified":1772917509,"bytes":52428800,"duration_ms":83456,"width":1920,"height":1080,)"
    R"("fps":59.94,"audio_tracks":2,"readable":true,"favorite":false,"collections":["c1"],)"
    R"("thumb":null,"thumb_key":"00ff00ff00ff00ff","markers":[1500,62000]}],)"
    R"("collections":[{"id":"c1","name":"Bosses \"hard\"","clips":[)"
    R"("Nurvo 2026-03-07 21-05-09 Elden Ring.mp4"],"created":1772917509,"updated":-5}],)"
    R"("stamp":"00000000000004d2","scan":{"dir":"D:\\Clips","exists":true,"error":null,)"
    R"("entries":3,"mp4":1,"listed":1,"other_videos":1,"other_video_names":["a.mkv"],)"
    R"("unreadable":0,"unreadable_names":[],"errors":[],"probed":1,"truncated":false,)"
    R"("took_ms":12}})";
// Equal to listing_text, which repeats the clip, collection and scan texts between dir and stamp
// instead of concatenating them. A change to one of those texts must therefore be copied into
// listing_text as well.
library::Listing sample_listing();

// The settings record with every default, as the settings' own form writes it.
inline constexpr std::string_view default_settings_text =
    R"json({"version":3,"general":{"autostart":true},"buffer":{"enabled":true,"always":false,"seconds":60,"keep_after_seconds":0,"location":"ram","max_ram_mib":512},"video":{"capture":"game_window","capture_backend":"auto","monitor":null,"profile":"balanced","resolution":"1080p","fps":60,"bitrate_kbps":20000,"max_bitrate_kbps":30000,"encoder":"auto","keyframe_interval_secs":1,"gpu_priority":"normal","capture_rate":"target"},"audio":{"system_audio":true,"game_audio_only":false,"microphone":true,"microphone_device":null,"separate_tracks":false,"bitrate_kbps":160,"system_volume":100,"microphone_volume":100},"hotkeys":{"save_clip":"Alt+F10","toggle_recording":"Alt+F9","mark_moment":"Alt+M"},"games":{"auto_buffer_on_game":true,"detect_fullscreen":true,"custom":[],"disabled":[],"stop_after_seconds":10},"storage":{"clips_dir":null,"cleanup":{"mode":"above_gb","value":200},"export_while_gaming":false},"updates":{"auto":true},"discord":{"presence":true},"ui":{"theme":"dark","language":"en","reduce_effects":false,"welcome_done":false},"overlay":{"enabled":true,"sound":true,"corner":"top-center"}})json";

// `{"kind":"…",` followed by the members of a record's object text.
std::string inline_members(std::string_view kind, std::string_view record);

// Every kind of response, some twice (empty and full), with its compact text.
struct ResponseSample {
    // Compared with the result of reading text, and written back to compare against text.
    Response response;
    // Must be the exact compact form, with no spaces, because it is compared whole with to_json
    // output.
    std::string text;
};
// Returns an empty vector if the non-default settings sample cannot be written, since one expected
// text depends on that writing.
std::vector<ResponseSample> every_response();

}  // namespace nurvo::ipc::testing
