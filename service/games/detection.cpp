/*
 * Picks the window to capture as a game from a desktop snapshot, trying three rules in order: a
 * known game in the foreground, then any known game's window with full-screen ones preferred, then
 * an unknown foreground window that qualifies as full-screen. Every result is built by one helper.
 * It records the window's handle, monitor and full-screen state, its executable key, whether
 * exclusive full-screen applies and which rule chose it. Unknown windows are named by their
 * trimmed title, cut to a fixed number of scalars, or by the executable stem when the title is
 * blank. They are rejected when their key is on a fixed exclusion list.
 */
#include "service/games/detection.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/games/exe_name.h"
#include "core/support/unicode.h"

namespace nurvo::service::games {

using nurvo::games::exe_key;
using nurvo::games::exe_stem;

namespace {

// Entries are written in exe_key form because is_excluded_exe compares keys, not raw names; the
// lookup is a linear exact match.
constexpr std::array<std::string_view, 59> excluded_keys = {
    "vlc.exe",
    "upc.exe",
    "zoom.exe",
    "code.exe",
    "nurvo.exe",
    "opera.exe",
    "brave.exe",
    "steam.exe",
    "obs64.exe",
    "teams.exe",
    "slack.exe",
    "medal.exe",
    "davive.exe",
    "chrome.exe",
    "msedge.exe",
    "photos.exe",
    "claude.exe",
    "firefox.exe",
    "vivaldi.exe",
    "discord.exe",
    "spotify.exe",
    "acrobat.exe",
    "notepad.exe",
    "mspaint.exe",
    "gamebar.exe",
    "lockapp.exe",
    "explorer.exe",
    "mpc-hc64.exe",
    "mpc-be64.exe",
    "wmplayer.exe",
    "video.ui.exe",
    "powerpnt.exe",
    "ms-teams.exe",
    "acrord32.exe",
    "whatsapp.exe",
    "telegram.exe",
    "xboxpcapp.exe",
    "eadesktop.exe",
    "battle.net.exe",
    "searchhost.exe",
    "nvcontainer.exe",
    "riotclientux.exe",
    "snippingtool.exe",
    "nvidia share.exe",
    "galaxyclient.exe",
    "textinputhost.exe",
    "steamwebhelper.exe",
    "streamlabs obs.exe",
    "ubisoftconnect.exe",
    "leagueclientux.exe",
    "msedgewebview2.exe",
    "potplayermini64.exe",
    "microsoft.photos.exe",
    "epicgameslauncher.exe",
    "screenclippinghost.exe",
    "shellexperiencehost.exe",
    "applicationframehost.exe",
    "microsoft.media.player.exe",
    "startmenuexperiencehost.exe",
};

// Counted in Unicode scalars, not bytes, because it goes through prefix_of_scalars.
constexpr std::size_t max_title_scalars = 60;

// The handle is widened to a signed 64-bit integer for the record, and the executable is stored as
// its exe_key.
records::DetectedGame detected(const desktop::TopWindow& window, std::string name, bool exclusive,
                               records::DetectionReason reason) {
    return records::DetectedGame{
        std::move(name), exe_key(window.exe), static_cast<std::int64_t>(window.hwnd),
        window.monitor,  window.fullscreen,   exclusive,
        reason};
}

std::string fullscreen_name(const desktop::TopWindow& window) {
    const std::string_view title = unicode::trim(window.title);
    // A blank or whitespace-only title falls back to the executable stem, so an untitled window is
    // still named.
    if (title.empty()) {
        return exe_stem(window.exe);
    }
    return std::string(unicode::prefix_of_scalars(title, max_title_scalars));
}

}  // namespace

// Matches only when the exe_key of `exe` equals a listed entry exactly.
bool is_excluded_exe(std::string_view exe) {
    const std::string key = exe_key(exe);
    return std::find(excluded_keys.begin(), excluded_keys.end(), key) != excluded_keys.end();
}

std::optional<records::DetectedGame> detect(const nurvo::games::GameTable& table,
                                            const desktop::WindowSnapshot& snapshot,
                                            bool detect_fullscreen) {
    const bool exclusive_fullscreen = snapshot.exclusive_fullscreen;

    // A known game in the foreground; otherwise the foreground window is the candidate for the
    // last rule.
    const desktop::TopWindow* foreground = nullptr;
    // Without a foreground handle, or when that handle is not in the window list, rule 1 is
    // skipped and rule 3 has no candidate.
    if (snapshot.foreground) {
        const auto found = std::find_if(
            snapshot.windows.begin(), snapshot.windows.end(),
            [&](const desktop::TopWindow& w) { return w.hwnd == *snapshot.foreground; });
        if (found != snapshot.windows.end()) {
            // Exclusive is set only when this window fills its monitor and the snapshot reports
            // exclusive full-screen.
            if (const auto name = table.lookup(found->exe)) {
                return detected(*found, std::string(*name),
                                found->fullscreen && exclusive_fullscreen,
                                records::DetectionReason::known_foreground);
            }
            // Kept only when the foreground window is not a known game, as the candidate for rule
            // 3.
            foreground = &*found;
        }
    }

    // Known games' windows, full-screen first, ties in list order.
    struct Known {
        const desktop::TopWindow* window;
        std::string_view name;
    };
    std::vector<Known> known;
    for (const desktop::TopWindow& window : snapshot.windows) {
        if (const auto name = table.lookup(window.exe)) {
            known.push_back({&window, *name});
        }
    }
    if (!known.empty()) {
        // The comparator only puts full-screen before windowed, so stable_sort keeps snapshot
        // order within each group; e.g. [A windowed, B full, C full] sorts to B, C, A and B wins.
        std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) {
            return a.window->fullscreen && !b.window->fullscreen;
        });
        const desktop::TopWindow& window = *known.front().window;
        // Here exclusive also requires the chosen window to be the foreground window.
        const bool exclusive = snapshot.foreground && exclusive_fullscreen && window.fullscreen &&
                               window.hwnd == *snapshot.foreground;
        return detected(window, std::string(known.front().name), exclusive,
                        records::DetectionReason::known_window);
    }

    // An unknown foreground window that looks like a game.
    if (!detect_fullscreen || foreground == nullptr) {
        // With the setting off, or no unknown foreground window, detection ends without a game.
        return std::nullopt;
    }
    // A full-screen window qualifies unless it is maximized, in which case it needs exclusive
    // full-screen; a windowed one qualifies only under exclusive full-screen. E.g. full-screen and
    // maximized without exclusive gives no game.
    const bool qualifies = foreground->fullscreen ? !foreground->maximized || exclusive_fullscreen
                                                  : exclusive_fullscreen;
    if (!qualifies || is_excluded_exe(foreground->exe)) {
        return std::nullopt;
    }
    // The name comes from the window, not the table, since the executable is unknown.
    return detected(*foreground, fullscreen_name(*foreground),
                    foreground->fullscreen && exclusive_fullscreen,
                    records::DetectionReason::fullscreen);
}

}  // namespace nurvo::service::games
