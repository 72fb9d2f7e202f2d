#pragma once
// Process id → executable path, kept across window listings so that each process is looked up
// once while it shows a window. An empty path remembers that the path cannot be read.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace nurvo::desktop {

struct ImagePathCache {
    std::mutex mutex;  // held for a whole listing
    std::map<std::uint32_t, std::string> paths;
};

}  // namespace nurvo::desktop
