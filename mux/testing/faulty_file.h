#pragma once
// Test support: files on disk that run out of space where a test wants it. The first write
// that would take a file past `room_bytes` writes what fits and fails with "No space left on
// device", as a full disk does; later writes go through (space was freed), or with `stays_full`
// every such write fails the same way (the disk stays full: only cutting the file back makes
// room). Each file can also call a hook once it is closed, to change the folder just before the
// writer's next step.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/os/writable_file.h"

namespace nurvo::mux_testing {

struct FaultPlan {
    std::optional<std::uint64_t> room_bytes;  // none: no write fails
    std::function<void(const std::filesystem::path&)> after_close;
    bool stays_full = false;
};

// Files made by the returned creator follow `plan`.
os::FileCreator faulty_files(FaultPlan plan);

}  // namespace nurvo::mux_testing
