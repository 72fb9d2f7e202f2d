#include "service/leftovers.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/log/log.h"
#include "core/os/file.h"
#include "core/os/file_info.h"

namespace nurvo::service::leftovers {

namespace {

constexpr std::string_view clip_prefix = "Nurvo ";
constexpr std::string_view session_prefix = "Nurvo Session ";
constexpr std::string_view part_suffix = ".mp4.part";

// "YYYY-MM-DD HH-MM-SS" at the start of `text`.
bool starts_with_stamp(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00 00-00-00";
    if (text.size() < shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == '0' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

PartKind part_kind(std::string_view name) {
    if (!name.ends_with(part_suffix)) {
        return PartKind::none;
    }
    if (name.starts_with(session_prefix) && starts_with_stamp(name.substr(session_prefix.size()))) {
        return PartKind::session;
    }
    if (name.starts_with(clip_prefix) && starts_with_stamp(name.substr(clip_prefix.size()))) {
        return PartKind::clip;
    }
    return PartKind::none;
}

Leftovers find(const std::filesystem::path& clips_dir) {
    Leftovers found;
    Result<std::vector<os::DirectoryEntry>> entries = os::list_directory(clips_dir);
    if (!entries) {
        return found;
    }
    for (const os::DirectoryEntry& entry : *entries) {
        if (entry.info.type != os::FileType::file) {
            continue;
        }
        switch (part_kind(entry.name)) {
            case PartKind::session:
                found.session_parts.push_back(clips_dir / os::path_from_utf8(entry.name));
                break;
            case PartKind::clip:
                found.clip_parts.push_back(clips_dir / os::path_from_utf8(entry.name));
                break;
            case PartKind::none:
                break;
        }
    }
    std::sort(found.session_parts.begin(), found.session_parts.end());
    std::sort(found.clip_parts.begin(), found.clip_parts.end());
    return found;
}

std::string session_part_text(const std::filesystem::path& part) {
    return fmt::format("an unfinished full-session recording was left: {}", os::path_to_utf8(part));
}

void tidy(const Leftovers& found) {
    for (const std::filesystem::path& part : found.session_parts) {
        NURVO_LOG_WARN(log_target, "{}", session_part_text(part));
    }
    for (const std::filesystem::path& part : found.clip_parts) {
        if (Result<void> removed = os::remove_file(part); removed) {
            NURVO_LOG_INFO(log_target, "removed an unfinished clip file of an earlier run: {}",
                           os::path_to_utf8(part));
        } else {
            NURVO_LOG_WARN(log_target, "cannot remove an unfinished clip file {}: {}",
                           os::path_to_utf8(part), removed.error().message);
        }
    }
}

}  // namespace nurvo::service::leftovers
