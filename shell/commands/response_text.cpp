/*
 * Renders a pipe response as structural debug text by visiting its message variant with DebugText,
 * one overload per alternative. Record lists go through list_text, which writes the kind and field
 * name and then each record, with the append_record overload chosen by the record's type. Strings
 * are quoted with the service events' append_quoted and clips written with append_clip, so the
 * text matches the events' own debug output. Status, library and settings print only their kind
 * followed by { .. }.
 */
#include "shell/commands/response_text.h"

#include <fmt/format.h>

#include <variant>

#include "service/events.h"

namespace nurvo::commands {

namespace {

using service::events::append_clip;
using service::events::append_quoted;
using Response = ipc::Response;

std::string_view yes_no(bool value) {
    return value ? "true" : "false";
}

void append_record(std::string& out, const records::AudioDevice& device) {
    out += "AudioDevice { id: ";
    append_quoted(out, device.id);
    out += ", name: ";
    append_quoted(out, device.name);
    // The doubled }} is fmt's escape for a literal closing brace; it ends the record.
    out += fmt::format(", is_default: {}, is_default_communications: {} }}",
                       yes_no(device.is_default), yes_no(device.is_default_communications));
}

void append_record(std::string& out, const records::WindowInfo& window) {
    out += fmt::format("WindowInfo {{ hwnd: {}, exe: ", window.hwnd);
    append_quoted(out, window.exe);
    out += ", title: ";
    append_quoted(out, window.title);
    out += fmt::format(", fullscreen: {}, maximized: {}, monitor: ", yes_no(window.fullscreen),
                       yes_no(window.maximized));
    // An absent monitor prints None, and a present one prints Some("…") with the name quoted.
    if (window.monitor) {
        out += "Some(";
        append_quoted(out, *window.monitor);
        out += ")";
    } else {
        out += "None";
    }
    out += " }";
}

void append_record(std::string& out, const records::MonitorInfo& monitor) {
    out += "MonitorInfo { id: ";
    append_quoted(out, monitor.id);
    out += fmt::format(", width: {}, height: {}, x: {}, y: {}, primary: {}, refresh_hz: {} }}",
                       monitor.width, monitor.height, monitor.x, monitor.y, yes_no(monitor.primary),
                       monitor.refresh_hz);
}

void append_record(std::string& out, const ipc::ClipEntry& clip) {
    append_clip(out, clip);
}

template <class Record>
std::string list_text(std::string_view kind, std::string_view field,
                      const std::vector<Record>& records) {
    // The doubled {{ writes a literal brace. For example, kind Clips, field clips and two records
    // give Clips { clips: [a, b] }, and no records give Clips { clips: [] }.
    std::string out = fmt::format("{} {{ {}: [", kind, field);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The separator goes before every record but the first, so the list never ends with a
        // comma.
        out += i == 0 ? "" : ", ";
        append_record(out, records[i]);
    }
    return out + "] }";
}

// std::visit needs an overload here for every alternative of the response's variant, or the call
// does not compile.
struct DebugText {
    std::string operator()(const Response::Ok&) const { return "Ok"; }
    std::string operator()(const Response::Pong& pong) const {
        std::string out = "Pong { version: ";
        append_quoted(out, pong.version);
        return out + fmt::format(", protocol: {} }}", pong.protocol);
    }
    std::string operator()(const ipc::Status&) const { return "Status { .. }"; }
    std::string operator()(const ipc::ClipEntry& clip) const {
        std::string out = "Clip(";
        append_clip(out, clip);
        return out + ")";
    }
    std::string operator()(const Response::Clips& clips) const {
        return list_text("Clips", "clips", clips.clips);
    }
    std::string operator()(const Response::Library&) const { return "Library { .. }"; }
    std::string operator()(const Response::Settings&) const { return "Settings { .. }"; }
    std::string operator()(const Response::AudioDevices& devices) const {
        return list_text("AudioDevices", "devices", devices.devices);
    }
    std::string operator()(const Response::Recording& recording) const {
        // A recording response without a clip prints clip: None; otherwise its clip is wrapped in
        // Some(...).
        if (!recording.clip) {
            return "Recording { clip: None }";
        }
        std::string out = "Recording { clip: Some(";
        append_clip(out, *recording.clip);
        return out + ") }";
    }
    std::string operator()(const Response::RecordingStarted&) const { return "RecordingStarted"; }
    std::string operator()(const Response::RunningApps& apps) const {
        return list_text("RunningApps", "apps", apps.apps);
    }
    std::string operator()(const Response::Monitors& monitors) const {
        return list_text("Monitors", "monitors", monitors.monitors);
    }
    std::string operator()(const Response::Error& error) const {
        std::string out = "Error { message: ";
        append_quoted(out, error.message);
        return out + " }";
    }
};

}  // namespace

std::string debug_text(const ipc::Response& response) {
    return std::visit(DebugText{}, response.message);
}

}  // namespace nurvo::commands
