/*
 * Serves the settings page. get_settings writes a copy of the record in force as JSON.
 * set_settings refuses a clips-folder change that the grants do not match or that the folder check
 * rejects, then applies the record through the service. same_clips_dir decides what counts as a
 * change by comparing path keys under the grants' rules.
 */
#include "shell/settings/settings_commands.h"

#include "core/json/writer.h"
#include "core/log/log.h"
#include "core/os/file.h"
#include "service/settings/settings.h"
#include "shell/grants/path_key.h"

namespace nurvo::settings_commands {

Result<std::string> get_settings(service::settings::InForce& settings) {
    std::string out;
    const Result<void> written = settings.copy().to_json(out);
    if (!written) {
        return fail(written.error().message);
    }
    return out;
}

bool same_clips_dir(const std::optional<std::string>& a, const std::optional<std::string>& b,
                    grants::PathRules rules) {
    // Two absent folders are the same; an absent folder and a present one differ.
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return grants::PathKey::of(*a, rules) == grants::PathKey::of(*b, rules);
}

Result<std::string> set_settings(const service::Rooms& service, const grants::Grants& grants,
                                 const config::Config& next, const FolderCheck& check) {
    const config::Config stored = service.settings.copy();
    const std::optional<std::string>& folder = next.storage.clips_dir;
    // Only a move to another present folder needs the user's pick; the way back to the
    // default folder needs none.
    if (folder && !same_clips_dir(stored.storage.clips_dir, folder, grants.rules())) {
        if (!grants.matches_clips_folder(*folder)) {
            NURVO_LOG_WARN(log_target, "{}", not_picked_log);
            return fail(std::string(not_picked_text));
        }
        const Result<void> usable = check(os::path_from_utf8(*folder));
        if (!usable) {
            return fail(usable.error().message);
        }
    }
    const Result<service::settings::Applied> applied = service.service->apply_settings(next);
    if (!applied) {
        return fail(applied.error().message);
    }
    std::string out;
    // The answer is a two-element array of the record and its warnings, as in
    // [{...},["buffer.seconds 7 → 15"]].
    json::Writer writer(out, json::Layout::compact);
    writer.begin_array();
    const Result<void> written = applied->settings.to_json(writer);
    if (!written) {
        return fail(written.error().message);
    }
    writer.begin_array();
    for (const std::string& warning : applied->warnings) {
        writer.string(warning);
    }
    writer.end_array();
    writer.end_array();
    return out;
}

}  // namespace nurvo::settings_commands
