/*
 * Lists the desktop's titled top-level windows as programs a user may pick as games. Windows of
 * excluded executables and windows with blank titles are dropped. The rest are stably sorted by
 * lower-cased title. A window is then skipped when its executable key equals that of the window
 * kept just before it, so only neighbours in title order are merged.
 */
#include "service/games/running_apps.h"

#include <algorithm>
#include <string>

#include "core/games/exe_name.h"
#include "core/support/lower_case.h"
#include "core/support/white_space.h"
#include "service/games/detection.h"

namespace nurvo::service::games {
namespace {

// One kept window with its two derived keys, computed once before sorting so that neither the
// comparator nor the merge pass recomputes them.
struct Candidate {
    std::string sort_key;  // the lower-cased title
    std::string exe_key;
    records::WindowInfo window;
};

// Copies a desktop window into the record type, widening the handle to a signed 64-bit integer.
records::WindowInfo window_info(const desktop::TopWindow& window) {
    return records::WindowInfo{static_cast<std::int64_t>(window.hwnd),
                               window.exe,
                               window.title,
                               window.fullscreen,
                               window.maximized,
                               window.monitor};
}

}  // namespace

std::vector<records::WindowInfo> running_apps(const desktop::WindowSnapshot& snapshot) {
    std::vector<Candidate> candidates;
    for (const desktop::TopWindow& window : snapshot.windows) {
        if (is_excluded_exe(window.exe) || unicode::is_blank(window.title)) {
            continue;
        }
        candidates.push_back(Candidate{unicode::to_lower(window.title),
                                       nurvo::games::exe_key(window.exe), window_info(window)});
    }
    // std::string compares as unsigned bytes: UTF-8 byte order is scalar-value order.
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const Candidate& a, const Candidate& b) { return a.sort_key < b.sort_key; });
    std::vector<records::WindowInfo> apps;
    // Points into candidates, which is not resized after the sort, so the pointer stays valid.
    // Only the window is moved out, so exe_key stays intact. Example: titles "a" (x.exe), "b"
    // (y.exe), "c" (x.exe) keep all three, because the two x.exe windows are not neighbours.
    const std::string* previous_key = nullptr;
    for (Candidate& candidate : candidates) {
        if (previous_key != nullptr && *previous_key == candidate.exe_key) {
            continue;
        }
        previous_key = &candidate.exe_key;
        apps.push_back(std::move(candidate.window));
    }
    return apps;
}

std::vector<records::WindowInfo> running_apps(const media::Platform& platform) {
    return running_apps(platform.top_windows());
}

}  // namespace nurvo::service::games
