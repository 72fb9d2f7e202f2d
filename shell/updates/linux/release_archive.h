#pragma once
// The Linux release: one tar archive holding every program of the build (program_files.h), each
// once, by its bare name. It is signed as a whole, so it is read only after its signature held.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/support/result.h"

namespace nurvo::updates {

struct ReleaseProgram {
    std::string name;  // "nurvo", "nurvo-recorder", …
    std::vector<std::uint8_t> bytes;
};

// The programs of the release, in the order of `program_names`. Fails when the archive cannot be
// read, holds anything but those regular files, holds one twice or lacks one.
Result<std::vector<ReleaseProgram>> read_release_archive(std::span<const std::uint8_t> archive);

// Every program a release replaces, in the order they are put in place (the recorder, which is
// started afterwards, last).
std::span<const std::string_view> program_names() noexcept;

}  // namespace nurvo::updates
