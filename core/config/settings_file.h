#pragma once
// The settings file, config.toml in the data folder: loading turns whatever is there into a
// usable, validated record; saving replaces the file atomically and durably.

#include <filesystem>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/support/result.h"

namespace nurvo::config {

struct LoadedSettings {
    Config config;
    // What was repaired or set aside, in the order it arose; empty when nothing is to report.
    std::vector<std::string> warnings;
};

// Never fails: a missing file gives the defaults silently; an unreadable one (non-UTF-8
// included) the defaults with a warning, the file left in place until the next save sets it
// aside as the ".toml.bad" sibling; one that does not parse is moved to that sibling at once.
// Then the revision migration and the validator run. The file itself is never rewritten here.
LoadedSettings load_settings(const std::filesystem::path& path);

// Writes the record (not validated here) to the ".toml.tmp" sibling, flushes it to the disk and
// renames it over `path`. On failure the file at `path` is the one that was there before.
// Saves are serialised process-wide, so overlapping callers cannot mix their temporary files.
Result<void> save_settings(const Config& config, const std::filesystem::path& path);

// The sibling of `path` whose extension is replaced by `extension` ("toml.bad", "toml.tmp");
// appended when the file name has none (a leading dot does not start one).
std::filesystem::path settings_sibling(const std::filesystem::path& path,
                                       std::string_view extension);

}  // namespace nurvo::config
