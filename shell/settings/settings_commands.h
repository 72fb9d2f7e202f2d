#pragma once
// The settings page's commands: the stored record, and a new record applied through the
// service, where the clips folder may move only to the folder the user picked in the folder
// dialog (and that still passes the folder check).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/support/result.h"
#include "service/rooms.h"
#include "shell/grants/grants.h"

namespace nurvo::settings_commands {

inline constexpr std::string_view log_target = "Nurvo::commands";
inline constexpr std::string_view not_picked_text = "Pick the clips folder with the Change button.";
inline constexpr std::string_view not_picked_log =
    "settings: a clips folder the dialog didn't return was refused";

// The clips-folder check: success, or "This folder can't hold your clips: {}".
using FolderCheck = std::function<Result<void>(const std::filesystem::path&)>;

// The stored record's JSON.
Result<std::string> get_settings(service::settings::InForce& settings);

// [the record as stored, [warnings]] or the failure text. Paths compare by the grants' rules.
Result<std::string> set_settings(const service::Rooms& service, const grants::Grants& grants,
                                 const config::Config& next, const FolderCheck& check);

// Whether two clips-folder settings name the same folder by `rules`.
bool same_clips_dir(const std::optional<std::string>& a, const std::optional<std::string>& b,
                    grants::PathRules rules);

}  // namespace nurvo::settings_commands
