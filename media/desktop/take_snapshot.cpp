/*
 * Builds a window listing from a WindowSystem. Each top-level window must pass the visibility and
 * ownership filters. Its process's executable path comes from the shared cache, and its rectangle
 * is compared with its nearest monitor to decide fullscreen. The cache lock is taken after the
 * foreground read and held to the end, and the cache is then pruned to the processes seen in this
 * pass.
 */
#include "media/desktop/take_snapshot.h"

#include <set>

#include "core/support/utf16.h"
#include "media/desktop/monitor_geometry.h"

namespace nurvo::desktop {
namespace {

bool passes_filters(WindowSystem& system, media::WindowHandle window) {
    return system.is_visible(window) && !system.is_minimized(window) && !system.has_owner(window) &&
           !system.is_tool_window(window) && !system.is_cloaked(window);
}

// The cached path of `process_id`, looked up on a miss; empty when it cannot be read.
const std::string& cached_path(WindowSystem& system, ImagePathCache& cache,
                               std::uint32_t process_id) {
    auto found = cache.paths.find(process_id);
    if (found == cache.paths.end()) {
        // On a known miss, `insert_or_assign` inserts. A failed lookup is stored as an empty
        // string, so that process is not asked again while it stays listed.
        found = cache.paths.insert_or_assign(process_id, system.image_path(process_id).value_or(""))
                    .first;
    }
    return found->second;
}

}  // namespace

std::string listed_title(std::u16string_view title) {
    return utf16::to_utf8(title.substr(0, max_title_units));
}

WindowSnapshot take_snapshot(WindowSystem& system, ImagePathCache& cache) {
    WindowSnapshot snapshot;
    snapshot.foreground = system.foreground();
    const std::lock_guard lock(cache.mutex);

    const std::uint32_t own_process = system.own_process_id();
    std::set<std::uint32_t> seen;
    for (const media::WindowHandle window : system.top_level_windows()) {
        if (!passes_filters(system, window)) {
            continue;
        }
        const std::uint32_t process_id = system.process_id(window);
        if (process_id == 0 || process_id == own_process) {
            continue;
        }
        // The process is recorded before the path check. A process whose path could not be read
        // therefore keeps its empty entry through the pruning, and is not looked up again in the
        // next listing.
        seen.insert(process_id);
        const std::string& exe = cached_path(system, cache, process_id);
        if (exe.empty()) {
            continue;
        }
        TopWindow listed;
        listed.exe = exe;
        const video::ScreenRect rect = system.rectangle(window);
        // Without a nearest monitor, `fullscreen` and `monitor` keep the values TopWindow starts
        // with.
        if (const std::optional<video::MonitorRef> monitor = system.nearest_monitor(window)) {
            listed.fullscreen = covers(rect, monitor->rect);
            listed.monitor = monitor->device_name;
        }
        listed.title = listed_title(system.title(window));
        listed.maximized = system.is_maximized(window);
        listed.hwnd = window;
        snapshot.windows.push_back(std::move(listed));
    }
    std::erase_if(cache.paths, [&](const auto& entry) { return !seen.contains(entry.first); });
    snapshot.exclusive_fullscreen = system.exclusive_fullscreen();
    return snapshot;
}

}  // namespace nurvo::desktop
