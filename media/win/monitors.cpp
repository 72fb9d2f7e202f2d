/*
 * Enumerates display monitors and reads each one's device name, rectangle, primary flag and
 * current refresh rate. list_monitors collects handles through a callback, and monitor_ref turns
 * each handle into a MonitorRef. monitor_infos joins the two with EnumDisplaySettingsW and skips
 * monitors that cannot be read.
 */
#include "media/win/monitors.h"

#include "core/os/win/wide.h"
#include "media/desktop/monitor_geometry.h"

namespace nurvo::video {
namespace {

BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM list) {
    // The LPARAM carries the vector's address; returning TRUE keeps the enumeration going.
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}

}  // namespace

std::optional<MonitorRef> monitor_ref(HMONITOR monitor) {
    // Zero-filled, so everything after the device name in szDevice is null.
    MONITORINFOEXW info{};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) {
        return std::nullopt;
    }
    std::wstring_view name(info.szDevice, std::size(info.szDevice));
    // Only trailing nulls are cut; when every character is null, npos + 1 wraps to 0 and the name
    // is empty.
    name = name.substr(0, name.find_last_not_of(L'\0') + 1);
    return MonitorRef{os::win::narrow(name),
                      ScreenRect{info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                                 info.rcMonitor.bottom},
                      (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

std::vector<HMONITOR> list_monitors() {
    std::vector<HMONITOR> monitors;
    ::EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

}  // namespace nurvo::video

namespace nurvo::win {

std::vector<records::MonitorInfo> monitor_infos() {
    std::vector<records::MonitorInfo> infos;
    for (const HMONITOR monitor : video::list_monitors()) {
        const std::optional<video::MonitorRef> ref = video::monitor_ref(monitor);
        if (!ref) {
            continue;
        }
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;  // 220 bytes, no driver extra
        mode.dmDriverExtra = 0;
        const std::wstring device = os::win::widen(ref->device_name);
        std::optional<std::uint32_t> rate;
        // When the settings cannot be read, the record goes ahead without a rate.
        if (::EnumDisplaySettingsW(device.c_str(), ENUM_CURRENT_SETTINGS, &mode)) {
            rate = mode.dmDisplayFrequency;
        }
        infos.push_back(desktop::monitor_info(*ref, rate));
    }
    return infos;
}

}  // namespace nurvo::win
