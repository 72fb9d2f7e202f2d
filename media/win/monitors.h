#pragma once
// The display monitors as Windows reports them.

#include <windows.h>

#include <optional>
#include <vector>

#include "core/records/records.h"
#include "media/video/monitor_ref.h"

namespace nurvo::video {

// A monitor's device name, whole rectangle and primary flag; none when GetMonitorInfoW fails.
std::optional<MonitorRef> monitor_ref(HMONITOR monitor);

// Every display monitor, in the system's order.
std::vector<HMONITOR> list_monitors();

}  // namespace nurvo::video

namespace nurvo::win {

// The monitors' records, each with its current display rate; unreadable monitors left out.
std::vector<records::MonitorInfo> monitor_infos();

}  // namespace nurvo::win
