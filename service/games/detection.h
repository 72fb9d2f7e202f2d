#pragma once
// Game detection: which top-level window of the desktop, if any, is a game to capture. Pure:
// it reads a window snapshot, the game table and one setting.

#include <optional>
#include <string_view>

#include "core/games/game_table.h"
#include "core/records/detected_game.h"
#include "media/desktop/desktop_types.h"

namespace nurvo::service::games {

// Three rules, the first that gives a window wins:
//   1. the foreground window, when its executable is a known game (KnownForeground);
//   2. the known games' windows, full-screen ones first, then the topmost (KnownWindow);
//   3. with `detect_fullscreen`, an unknown foreground window that fills its monitor, or any
//      foreground window while a full-screen Direct3D program runs, unless its executable is
//      excluded; named after its title or its executable (Fullscreen).
// The caller holds the table's lock for the whole call.
std::optional<records::DetectedGame> detect(const nurvo::games::GameTable& table,
                                            const desktop::WindowSnapshot& snapshot,
                                            bool detect_fullscreen);

// Executables that are never taken for a game (the program itself, launchers and stores,
// browsers, chat, media players, capture tools, parts of the Windows shell), by matching key.
bool is_excluded_exe(std::string_view exe);

}  // namespace nurvo::service::games
