#include "ipc/wire/device_records.h"

#include <limits>

namespace nurvo::ipc {

void write_json(json::Writer& out, const AudioDevice& device) {
    out.begin_object();
    out.key("id");
    out.string(device.id);
    out.key("name");
    out.string(device.name);
    out.key("is_default");
    out.boolean(device.is_default);
    out.key("is_default_communications");
    out.boolean(device.is_default_communications);
    out.end_object();
}

void write_json(json::Writer& out, const WindowInfo& window) {
    out.begin_object();
    out.key("hwnd");
    out.integer(window.hwnd);
    out.key("exe");
    out.string(window.exe);
    out.key("title");
    out.string(window.title);
    out.key("fullscreen");
    out.boolean(window.fullscreen);
    out.key("maximized");
    out.boolean(window.maximized);
    out.key("monitor");
    if (window.monitor) {
        out.string(*window.monitor);
    } else {
        out.null();
    }
    out.end_object();
}

void write_json(json::Writer& out, const MonitorInfo& monitor) {
    out.begin_object();
    out.key("id");
    out.string(monitor.id);
    out.key("width");
    out.unsigned_integer(monitor.width);
    out.key("height");
    out.unsigned_integer(monitor.height);
    out.key("x");
    out.integer(monitor.x);
    out.key("y");
    out.integer(monitor.y);
    out.key("primary");
    out.boolean(monitor.primary);
    out.key("refresh_hz");
    out.unsigned_integer(monitor.refresh_hz);
    out.end_object();
}

namespace {

constexpr auto required = json::Absence::required;

// A desktop coordinate: a signed 32-bit integer.
Result<void> read_coordinate(const json::Value& value, json::Form form, std::int32_t& out) {
    std::int64_t wide = 0;
    if (value.kind() != json::Kind::unsigned_integer &&
        value.kind() != json::Kind::negative_integer) {
        return fail(json::invalid_type(value, "i32"));
    }
    if (!json::read(value, form, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max()) {
        return fail(json::invalid_value(value, "i32"));
    }
    out = static_cast<std::int32_t>(wide);
    return {};
}

}  // namespace

Result<void> read_hwnd(const json::Value& value, json::Form, std::int64_t& out) {
    switch (value.kind()) {
        case json::Kind::negative_integer:
            out = value.as_negative();
            return {};
        case json::Kind::unsigned_integer:
            if (value.as_unsigned() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return fail(json::invalid_value(value, "isize"));
            }
            out = static_cast<std::int64_t>(value.as_unsigned());
            return {};
        default:
            return fail(json::invalid_type(value, "isize"));
    }
}

Result<void> read(const json::Value& value, json::Form form, AudioDevice& out) {
    AudioDevice device;
    const json::Field fields[] = {
        {"id", device.id, required},
        {"name", device.name, required},
        {"is_default", device.is_default, required},
        {"is_default_communications", device.is_default_communications, required},
    };
    if (auto result = json::read_record(value, form, "struct AudioDevice", fields); !result) {
        return result;
    }
    out = std::move(device);
    return {};
}

Result<void> read(const json::Value& value, json::Form form, WindowInfo& out) {
    WindowInfo window;
    const json::Field fields[] = {
        {"hwnd", window.hwnd, &read_hwnd, required},
        {"exe", window.exe, required},
        {"title", window.title, required},
        {"fullscreen", window.fullscreen, required},
        {"maximized", window.maximized},
        {"monitor", window.monitor},
    };
    if (auto result = json::read_record(value, form, "struct WindowInfo", fields); !result) {
        return result;
    }
    out = std::move(window);
    return {};
}

Result<void> read(const json::Value& value, json::Form form, MonitorInfo& out) {
    MonitorInfo monitor;
    const json::Field fields[] = {
        {"id", monitor.id, required},
        {"width", monitor.width, required},
        {"height", monitor.height, required},
        {"x", monitor.x, &read_coordinate, required},
        {"y", monitor.y, &read_coordinate, required},
        {"primary", monitor.primary, required},
        {"refresh_hz", monitor.refresh_hz},
    };
    if (auto result = json::read_record(value, form, "struct MonitorInfo", fields); !result) {
        return result;
    }
    out = std::move(monitor);
    return {};
}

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
