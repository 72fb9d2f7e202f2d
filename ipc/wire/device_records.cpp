/*
 * Gives the platform's audio device, window and monitor records their JSON form through one member
 * list each, which the toolkit walks both to write and to read. The lists sit in the records' own
 * namespace so the generic readers and writers find them by argument-dependent lookup. Window
 * handles go through a separate reader that takes any integer in the signed 64-bit range.
 */
#include "ipc/wire/device_records.h"

#include <limits>

#include "core/json/members.h"

namespace nurvo::ipc {

namespace {

// A window handle: a signed 64-bit integer ("isize").
struct Hwnd {
    // Adapter passed with the hwnd member so the walker reads it through read_hwnd instead of the
    // default integer reader.
    static Result<void> read(const json::Value& value, json::Form form, std::int64_t& out) {
        return read_hwnd(value, form, out);
    }
};

}  // namespace
}  // namespace nurvo::ipc

// The member lists live in the records' own namespace, where the walkers look for them.
namespace nurvo::records {

void visit(auto& v, json::Of<AudioDevice> auto& device) {
    v.name("struct AudioDevice");
    v("id", device.id, json::required);
    v("name", device.name, json::required);
    v("is_default", device.is_default, json::required);
    v("is_default_communications", device.is_default_communications, json::required);
}

void visit(auto& v, json::Of<WindowInfo> auto& window) {
    v.name("struct WindowInfo");
    v("hwnd", window.hwnd, json::required, ipc::Hwnd{});
    v("exe", window.exe, json::required);
    v("title", window.title, json::required);
    v("fullscreen", window.fullscreen, json::required);
    // Without json::required, these two members may be missing when read.
    v("maximized", window.maximized);
    v("monitor", window.monitor);
}

void visit(auto& v, json::Of<MonitorInfo> auto& monitor) {
    v.name("struct MonitorInfo");
    v("id", monitor.id, json::required);
    v("width", monitor.width, json::required);
    v("height", monitor.height, json::required);
    v("x", monitor.x, json::required);  // a desktop coordinate, i32
    v("y", monitor.y, json::required);
    v("primary", monitor.primary, json::required);
    v("refresh_hz", monitor.refresh_hz);
}

}  // namespace nurvo::records

namespace nurvo::ipc {

void write_json(json::Writer& out, const AudioDevice& device) {
    json::write_object(out, device);
}

void write_json(json::Writer& out, const WindowInfo& window) {
    json::write_object(out, window);
}

void write_json(json::Writer& out, const MonitorInfo& monitor) {
    json::write_object(out, monitor);
}

Result<void> read_hwnd(const json::Value& value, json::Form, std::int64_t& out) {
    switch (value.kind()) {
        // Negative integers always fit as they are.
        case json::Kind::negative_integer:
            out = value.as_negative();
            return {};
        case json::Kind::unsigned_integer:
            // Unsigned values above the int64 maximum would turn negative in the cast, so they are
            // refused: 2^63 - 1 passes, 2^63 fails as an invalid isize.
            if (value.as_unsigned() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail(json::invalid_value(value, "isize"));
            }
            out = static_cast<std::int64_t>(value.as_unsigned());
            return {};
        // Any other kind of value, such as a string or null, is a type error.
        default:
            return fail(json::invalid_type(value, "isize"));
    }
}

Result<void> read(const json::Value& value, json::Form form, AudioDevice& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, WindowInfo& out) {
    return json::read_object(value, form, out);
}

Result<void> read(const json::Value& value, json::Form form, MonitorInfo& out) {
    return json::read_object(value, form, out);
}

// One array of device objects in pretty layout; an empty span gives an empty array.
std::string audio_devices_to_json_pretty(std::span<const AudioDevice> devices) {
    std::string text;
    json::Writer out(text, json::Layout::pretty);
    out.begin_array();
    for (const AudioDevice& device : devices) {
        write_json(out, device);
    }
    out.end_array();
    return text;
}

}  // namespace nurvo::ipc
